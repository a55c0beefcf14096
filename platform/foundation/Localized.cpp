#include "foundation/Localized.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>

#include "foundation/Bundle.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "foundation/Singletons.h"

namespace ns {

namespace {

using Table = std::map<std::string, std::string>;

struct Tables {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<const Table>> byPath;
    bool resetRegistered = false;
};

Tables& tables() {
    static Tables t;
    return t;
}

bool isFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::shared_ptr<const Table> load(const std::string& path) {
    auto table = std::make_shared<Table>();
    if (!isFile(path)) return table;
    Error error;
    Value v = PropertyList::readStringsFile(path, &error);
    if (error.code() != 0) {
        // A broken table shows its keys; the file stays as it is.
        log("Localized: cannot read {}: {}", path, error.localizedDescription());
        return table;
    }
    for (const auto& [key, value] : v.asDict())
        if (value.isString()) (*table)[key] = value.asString();
    return table;
}

// The table file of the user's language, else the English one.
std::string tablePath(const std::string& resources, const std::string& table) {
    std::string language = Locale::currentLocale().languageCode();
    if (!language.empty() && language != "en") {
        std::string localizedPath = resources + "/" + language + ".lproj/" + table + ".strings";
        if (isFile(localizedPath)) return localizedPath;
    }
    return resources + "/en.lproj/" + table + ".strings";
}

} // namespace

std::string localizationResourcesPath() {
    Ref<Bundle> bundle = Bundle::mainBundle();
    return bundle ? bundle->resourcePath() : std::string();
}

std::string localized(const std::string& key, const std::string& table) {
    std::string resources = localizationResourcesPath();
    if (resources.empty()) return key;
    std::string path = tablePath(resources, table.empty() ? "Localizable" : table);
    Tables& t = tables();
    std::shared_ptr<const Table> found;
    {
        std::lock_guard l(t.mutex);
        auto it = t.byPath.find(path);
        if (it != t.byPath.end()) found = it->second;
    }
    if (!found) {
        found = load(path);
        bool registerReset = false;
        {
            std::lock_guard l(t.mutex);
            t.byPath.emplace(path, found);
            registerReset = !t.resetRegistered;
            t.resetRegistered = true;
        }
        if (registerReset) Singletons::registerReset([] { resetLocalizedTables(); });
    }
    auto it = found->find(key);
    return it == found->end() ? key : it->second;
}

void resetLocalizedTables() {
    Tables& t = tables();
    std::lock_guard l(t.mutex);
    t.byPath.clear();
}

} // namespace ns
