#pragma once
// Key-value coding and calls by name. Each class registers its keys and selectors
// in these tables; there is no other reflection.
#include <functional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace ns {

class Properties {
public:
    using Getter = std::function<Value(const Object&)>;
    using Setter = std::function<void(Object&, const Value&)>;

    // Registers key for class T (and its subclasses). A later registration for a
    // more derived class wins for objects of that class.
    template <class T>
    static void add(const std::string& key, std::function<Value(const T&)> get,
                    std::function<void(T&, const Value&)> set = nullptr) {
        Entry e;
        e.key = key;
        e.matches = [](const Object& o) { return dynamic_cast<const T*>(&o) != nullptr; };
        e.get = [get](const Object& o) { return get(static_cast<const T&>(dynamic_cast<const T&>(o))); };
        if (set) e.set = [set](Object& o, const Value& v) { set(dynamic_cast<T&>(o), v); };
        addEntry(std::move(e));
    }

    static bool has(const Object& o, const std::string& key);
    // Null when the object has no such key.
    static Value valueForKey(const Object& o, const std::string& key);
    // Dotted key paths through objects and dictionaries ("internal.title"). An array
    // on the way maps the rest of the path over its elements.
    static Value valueForKeyPath(const Value& root, const std::string& keyPath);
    static Value valueForKeyPath(const Object& o, const std::string& keyPath);
    // False when the key is unknown or read-only.
    static bool setValueForKey(Object& o, const std::string& key, const Value& v);
    static bool setValueForKeyPath(Object& o, const std::string& keyPath, const Value& v);

private:
    struct Entry {
        std::string key;
        std::function<bool(const Object&)> matches;
        Getter get;
        Setter set;
    };
    static void addEntry(Entry e);
};

class Selectors {
public:
    using Method = std::function<Value(Object&, const std::vector<Value>&)>;

    template <class T>
    static void add(const std::string& selector, std::function<Value(T&, const std::vector<Value>&)> m) {
        addEntry(selector, [](const Object& o) { return dynamic_cast<const T*>(&o) != nullptr; },
                 [m](Object& o, const std::vector<Value>& args) { return m(dynamic_cast<T&>(o), args); });
    }
    // Convenience for selectors without arguments or result.
    template <class T> static void add(const std::string& selector, std::function<void(T&)> m) {
        add<T>(selector, std::function<Value(T&, const std::vector<Value>&)>(
                             [m](T& o, const std::vector<Value>&) {
                                 m(o);
                                 return Value();
                             }));
    }

    static bool respondsTo(const Object& o, const std::string& selector);
    // Calls the selector; null when the object does not respond to it.
    static Value perform(Object& o, const std::string& selector, const std::vector<Value>& args = {});

private:
    static void addEntry(const std::string& selector, std::function<bool(const Object&)> matches, Method m);
};

} // namespace ns
