#include "foundation/Coding.h"

#include <map>
#include <mutex>
#include <typeinfo>
#include <unordered_map>

namespace ns {
namespace {

struct Entry {
    Coding::Factory factory;
    std::string superclass;
};

// Filled at start-up by the classes themselves; deliberately outlives every
// singleton (archives may be read while singletons are torn down).
struct Registry {
    std::mutex mutex;
    std::map<std::string, Entry> classes;
    std::map<std::string, std::string> aliases;
    std::unordered_map<std::type_index, std::string> names;
};

Registry& registry() {
    static Registry* r = new Registry;
    return *r;
}

} // namespace

void Coding::registerClass(const std::string& name, Factory factory, const std::string& superclass,
                           std::type_index type) {
    Registry& r = registry();
    std::lock_guard l(r.mutex);
    r.classes[name] = Entry{std::move(factory), superclass.empty() ? "NSObject" : superclass};
    r.names[type] = name;
}

void Coding::registerClassAlias(const std::string& oldName, const std::string& name) {
    Registry& r = registry();
    std::lock_guard l(r.mutex);
    r.aliases[oldName] = name;
}

std::string Coding::archivedClassName(const Object& object) {
    Registry& r = registry();
    {
        std::lock_guard l(r.mutex);
        auto it = r.names.find(std::type_index(typeid(object)));
        if (it != r.names.end()) return it->second;
    }
    return object.className();
}

std::vector<std::string> Coding::classChain(const std::string& name) {
    std::vector<std::string> chain{name};
    Registry& r = registry();
    std::lock_guard l(r.mutex);
    std::string current = name;
    while (chain.size() < 64) {
        auto it = r.classes.find(current);
        if (it == r.classes.end() || it->second.superclass == "NSObject") break;
        current = it->second.superclass;
        bool seen = false;
        for (const auto& c : chain) seen = seen || c == current;
        if (seen) break;
        chain.push_back(current);
    }
    if (chain.back() != "NSObject") chain.push_back("NSObject");
    return chain;
}

Coding::Factory Coding::factoryForClassName(const std::string& name) {
    Registry& r = registry();
    std::lock_guard l(r.mutex);
    std::string resolved = name;
    auto alias = r.aliases.find(name);
    if (alias != r.aliases.end()) resolved = alias->second;
    auto it = r.classes.find(resolved);
    return it == r.classes.end() ? Factory() : it->second.factory;
}

} // namespace ns
