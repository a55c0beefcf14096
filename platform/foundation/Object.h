#pragma once
// Root of every object of the system: shared ownership, weak back links.
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

namespace ns {

template <class T> using Ref = std::shared_ptr<T>;
template <class T> using Weak = std::weak_ptr<T>;

class Object : public std::enable_shared_from_this<Object> {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    // Demangled C++ class name of the dynamic type ("ZQSettings", "ui::View").
    virtual std::string className() const;
    virtual std::string description() const;

    // Key-value coding hooks for classes whose keys are dynamic (managed objects).
    // Return true when the key was handled. Static keys go through ns::Properties.
    virtual bool kvcGet(const std::string& key, class Value& out) const;
    virtual bool kvcSet(const std::string& key, const class Value& value);

    // A Ref to this object (the object must already be owned by a Ref).
    template <class T = Object> Ref<T> self() {
        return std::dynamic_pointer_cast<T>(shared_from_this());
    }
    template <class T = Object> Ref<const T> self() const {
        return std::dynamic_pointer_cast<const T>(shared_from_this());
    }
    template <class T = Object> Weak<T> weakSelf() { return self<T>(); }
};

template <class T, class... Args> Ref<T> make(Args&&... args) {
    return std::make_shared<T>(std::forward<Args>(args)...);
}

template <class T, class U> Ref<T> cast(const Ref<U>& r) { return std::dynamic_pointer_cast<T>(r); }

template <class T, class U> bool isKindOf(const Ref<U>& r) { return dynamic_cast<T*>(r.get()) != nullptr; }

// Demangles a type name as typeid reports it.
std::string demangle(const char* mangled);

} // namespace ns
