#pragma once
// Objects that archive themselves by key, and the registry that maps archived
// class names to the classes that decode them.
#include <functional>
#include <string>
#include <typeindex>
#include <vector>

#include "foundation/Object.h"

namespace ns {

class KeyedArchiver;
class KeyedUnarchiver;

// Adopted next to ns::Object: class Bookmark : public ns::Object, public ns::Coding.
// Decoding is two-phase: the registered factory makes an empty object, which is
// known to the unarchiver before initWithCoder runs, so objects that refer to each
// other (a parent and its children) decode to the same objects again.
class Coding {
public:
    virtual ~Coding() = default;
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
    // Reads the fields back; call coder.failWithError() when they make no sense.
    virtual void initWithCoder(KeyedUnarchiver& coder) = 0;

    using Factory = std::function<Ref<Object>()>;

    // Registers T (an ns::Object and a Coding, default-constructible) under its
    // archived class name. superclass names the next class of the "$classes" chain
    // that archives carry ("NSObject" ends every chain). Registering a name again
    // replaces the earlier entry. Thread-safe; entries live for the process.
    template <class T> static void registerClass(const std::string& name, const std::string& superclass = "NSObject") {
        registerClass(name, [] { return std::static_pointer_cast<Object>(make<T>()); }, superclass,
                      std::type_index(typeid(T)));
    }
    static void registerClass(const std::string& name, Factory factory, const std::string& superclass,
                              std::type_index type);
    // Registers at start-up from the class's own source file:
    //   static const ns::Coding::Registration<Bookmark> registration("Bookmark");
    template <class T> struct Registration {
        explicit Registration(const std::string& name, const std::string& superclass = "NSObject") {
            registerClass<T>(name, superclass);
        }
    };
    // Decodes archives that name oldName with the class registered as name
    // (the platform's setClass:forClassName:).
    static void registerClassAlias(const std::string& oldName, const std::string& name);

    // The name an object is archived under: its registered name, else className().
    static std::string archivedClassName(const Object& object);
    // name, its registered superclasses, then "NSObject".
    static std::vector<std::string> classChain(const std::string& name);
    // The factory for an archived name (aliases resolved); empty when unknown.
    static Factory factoryForClassName(const std::string& name);
};

} // namespace ns
