#include "foundation/Properties.h"

#include <map>
#include <mutex>
#include <typeindex>

#include "foundation/Strings.h"

namespace ns {
namespace {
std::mutex& tableMutex() {
    static std::mutex m;
    return m;
}

Value valueStep(const Value& v, const std::string& key) {
    if (v.isDict()) return v[key];
    if (v.isObject()) {
        auto o = v.asObject();
        return Properties::valueForKey(*o, key);
    }
    if (v.isArray()) {
        if (key == "@count") return Value(static_cast<std::int64_t>(v.size()));
        Value::Array out;
        for (const auto& e : v.asArray()) {
            Value r = valueStep(e, key);
            if (r.isArray()) {
                for (auto& x : r.asArray()) out.push_back(x);
            } else if (!r.isNull()) {
                out.push_back(r);
            }
        }
        return Value(out);
    }
    return Value();
}
} // namespace

namespace detail {
struct PropertyEntry {
    std::function<bool(const Object&)> matches;
    Properties::Getter get;
    Properties::Setter set;
};
std::map<std::string, std::vector<PropertyEntry>>& propertyTable() {
    static std::map<std::string, std::vector<PropertyEntry>> t;
    return t;
}
struct SelectorEntry {
    std::function<bool(const Object&)> matches;
    Selectors::Method method;
};
std::map<std::string, std::vector<SelectorEntry>>& selectorTable() {
    static std::map<std::string, std::vector<SelectorEntry>> t;
    return t;
}
} // namespace detail

void Properties::addEntry(Entry e) {
    std::lock_guard l(tableMutex());
    auto& list = detail::propertyTable()[e.key];
    // Latest registration first: subclasses register after their bases.
    list.insert(list.begin(), detail::PropertyEntry{e.matches, e.get, e.set});
}

bool Properties::has(const Object& o, const std::string& key) {
    Value out;
    if (o.kvcGet(key, out)) return true;
    std::lock_guard l(tableMutex());
    auto it = detail::propertyTable().find(key);
    if (it == detail::propertyTable().end()) return false;
    for (auto& e : it->second)
        if (e.matches(o)) return true;
    return false;
}

Value Properties::valueForKey(const Object& o, const std::string& key) {
    Value out;
    if (o.kvcGet(key, out)) return out;
    Getter get;
    {
        std::lock_guard l(tableMutex());
        auto it = detail::propertyTable().find(key);
        if (it == detail::propertyTable().end()) return Value();
        for (auto& e : it->second) {
            if (e.matches(o)) {
                get = e.get;
                break;
            }
        }
    }
    return get ? get(o) : Value();
}

Value Properties::valueForKeyPath(const Value& root, const std::string& keyPath) {
    Value cur = root;
    for (const auto& key : strings::componentsSeparatedByString(keyPath, ".")) {
        if (cur.isNull()) return cur;
        cur = valueStep(cur, key);
    }
    return cur;
}

Value Properties::valueForKeyPath(const Object& o, const std::string& keyPath) {
    auto parts = strings::componentsSeparatedByString(keyPath, ".");
    Value cur = valueForKey(o, parts[0]);
    for (std::size_t i = 1; i < parts.size() && !cur.isNull(); ++i) cur = valueStep(cur, parts[i]);
    return cur;
}

bool Properties::setValueForKey(Object& o, const std::string& key, const Value& v) {
    if (o.kvcSet(key, v)) return true;
    Setter set;
    {
        std::lock_guard l(tableMutex());
        auto it = detail::propertyTable().find(key);
        if (it == detail::propertyTable().end()) return false;
        for (auto& e : it->second) {
            if (e.matches(o)) {
                set = e.set;
                break;
            }
        }
    }
    if (!set) return false;
    set(o, v);
    return true;
}

bool Properties::setValueForKeyPath(Object& o, const std::string& keyPath, const Value& v) {
    std::size_t dot = keyPath.rfind('.');
    if (dot == std::string::npos) return setValueForKey(o, keyPath, v);
    Value target = valueForKeyPath(o, keyPath.substr(0, dot));
    auto obj = target.asObject();
    return obj && setValueForKey(*obj, keyPath.substr(dot + 1), v);
}

void Selectors::addEntry(const std::string& selector, std::function<bool(const Object&)> matches, Method m) {
    std::lock_guard l(tableMutex());
    auto& list = detail::selectorTable()[selector];
    list.insert(list.begin(), detail::SelectorEntry{std::move(matches), std::move(m)});
}

bool Selectors::respondsTo(const Object& o, const std::string& selector) {
    std::lock_guard l(tableMutex());
    auto it = detail::selectorTable().find(selector);
    if (it == detail::selectorTable().end()) return false;
    for (auto& e : it->second)
        if (e.matches(o)) return true;
    return false;
}

Value Selectors::perform(Object& o, const std::string& selector, const std::vector<Value>& args) {
    Method m;
    {
        std::lock_guard l(tableMutex());
        auto it = detail::selectorTable().find(selector);
        if (it == detail::selectorTable().end()) return Value();
        for (auto& e : it->second) {
            if (e.matches(o)) {
                m = e.method;
                break;
            }
        }
    }
    return m ? m(o, args) : Value();
}

} // namespace ns
