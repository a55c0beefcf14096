#include "bookmarks/PasswordManager.h"

#include <mutex>

#include "bookmarks/DamagedStoreFile.h"
#include "core/BPUtils.h"
#include "foundation/FileManager.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/Singletons.h"
#include "foundation/Strings.h"
#include "system/Keychain.h"

namespace {

struct Registry : ns::Object {
    std::map<std::string, ns::Ref<PasswordManager>> stores;
};

std::vector<std::string> keysOf(const std::map<std::string, ns::Ref<HostStorage>>& hosts) {
    std::vector<std::string> out;
    out.reserve(hosts.size());
    for (auto& [host, storage] : hosts) out.push_back(host);
    return out;
}

// host -> HostStorage from a decoded map; false when an entry is of another kind.
bool decodeHosts(const ns::Value& value, std::map<std::string, ns::Ref<HostStorage>>& out) {
    out.clear();
    if (value.isNull()) return true;
    if (!value.isDict()) return false;
    for (auto& [host, v] : value.asDict()) {
        auto storage = v.as<HostStorage>();
        if (!storage) return false;
        out[host] = storage;
    }
    return true;
}

} // namespace

void PasswordManager::registerClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        ns::Coding::registerClass<PasswordManager>("PasswordManager");
        ns::Coding::registerClass<HostStorage>("HostStorage");
    });
}

ns::Ref<PasswordManager> PasswordManager::instanceWithID(const std::optional<std::string>& userID) {
    const std::string name = userID.value_or("");
    auto registry = ns::Singleton<Registry>::get();
    auto& slot = registry->stores[name];
    if (!slot) {
        auto store = ns::make<PasswordManager>();
        slot = store;
        store->initWithID(name);
    }
    return slot;
}

std::string PasswordManager::pathForUser(const std::string& userID) {
    return ns::strings::appendingPathComponent(BPUtils::libraryFolder(),
                                               "Private Documents/Browser/History/PasswordManager/passwords" +
                                                   userID + ".plist");
}

std::string PasswordManager::originOfURL(const ns::Ref<ns::URL>& url) {
    if (!url || url->host().empty()) return "";
    std::string scheme = ns::strings::lowercase(url->scheme()), host = ns::strings::lowercase(url->host());
    if (scheme.empty()) return "";
    std::string out = scheme + "://" + host;
    if (auto port = url->port()) {
        bool own = (scheme == "http" && *port == 80) || (scheme == "https" && *port == 443);
        if (!own) out += ":" + std::to_string(*port);
    }
    return out;
}

std::string PasswordManager::originForText(const std::string& text) {
    std::string t = ns::strings::trimmingWhitespaceAndNewlines(text);
    if (t.empty() || t.find_first_of(" \t") != std::string::npos) return "";
    if (t.find("://") == std::string::npos) t = "https://" + t;
    return originOfURL(ns::URL::URLWithString(t));
}

std::string PasswordManager::keyForHost(const std::string& host) {
    std::string origin = originForText(host);
    return origin.empty() ? host : origin;
}

bool PasswordManager::isValidInstanceAtPath(const std::string& path) {
    if (!ns::FileManager::defaultManager().fileExistsAtPath(path)) return true;
    registerClasses();
    ns::Error error;
    ns::Value root = ns::KeyedUnarchiver::unarchiveObjectWithFile(path, &error);
    return !root.isNull() || error.code() == 0;
}

void PasswordManager::initWithID(const std::string& userID) {
    ID_ = userID;
    if (load()) return;
    // A damaged file is kept aside with the keychain's passwords of its logins, so
    // both can still be recovered; the user starts with an empty store.
    if (ns::FileManager::defaultManager().fileExistsAtPath(path()))
        setAsideDamagedStoreFile(path(), "PasswordManager", "not a store of saved logins");
    dictionary_.clear();
    noCachingHosts_.clear();
    isCaching_ = false;
    setIsCaching(true);
}

void PasswordManager::adopt(const ns::Ref<HostStorage>& storage) {
    storage->setDelegate(std::static_pointer_cast<hostStorageDelegate>(self<PasswordManager>()), ID_);
}

bool PasswordManager::load() {
    const std::string file = path();
    if (!isValidInstanceAtPath(file)) return false;
    if (!ns::FileManager::defaultManager().fileExistsAtPath(file)) return false;
    registerClasses();
    auto decoded = ns::KeyedUnarchiver::unarchiveObjectWithFile(file).as<PasswordManager>();
    if (!decoded) return false;
    dictionary_ = decoded->dictionary_;
    noCachingHosts_ = decoded->noCachingHosts_;
    isCaching_ = decoded->isCaching_;
    // A host is in one map only; a file that lists it twice keeps the saving one.
    for (auto& [host, storage] : dictionary_) noCachingHosts_.erase(host);
    bool moved = false;
    for (auto* hosts : {&dictionary_, &noCachingHosts_}) {
        for (auto& [host, storage] : *hosts) {
            adopt(storage);
            if (storage->movePasswordsToKeychain()) moved = true;
        }
    }
    if (migrateBareHosts()) moved = true;
    if (moved) save();
    return true;
}

bool PasswordManager::migrateBareHosts() {
    bool changed = false;
    for (auto* hosts : {&dictionary_, &noCachingHosts_}) {
        std::vector<std::string> bare;
        for (auto& [host, storage] : *hosts)
            if (host.find("://") == std::string::npos && !originForText(host).empty()) bare.push_back(host);
        for (auto& host : bare) {
            auto old = (*hosts)[host];
            // The https site, or the http one when an https entry is there already.
            std::string https = originForText(host);
            std::string target = https;
            if (exactStorage(https)) {
                std::string http = "http" + https.substr(5);
                if (!exactStorage(http)) target = http;
            }
            auto into = exactStorage(target);
            const bool fresh = !into;
            if (fresh) {
                into = ns::make<HostStorage>(target, old->isCaching());
                adopt(into);
            }
            // The passwords are in place under the new name before the old entry goes.
            if (!into->takeLoginsFrom(*old)) {
                ns::log("PasswordManager: the logins of {} stay under its bare name", host);
                continue;
            }
            old->deleteCredentials();
            hosts->erase(host);
            if (fresh) (old->isCaching() ? dictionary_ : noCachingHosts_)[target] = into;
            changed = true;
        }
    }
    return changed;
}

bool PasswordManager::save() {
    registerClasses();
    const std::string file = path();
    ns::Error error;
    if (!ns::FileManager::defaultManager().createDirectoryAtPath(ns::strings::deletingLastPathComponent(file), true,
                                                                 &error))
        ns::log("PasswordManager: cannot create the folder of {}: {}", file, error.description());
    bool ok = ns::KeyedArchiver::archiveRootObject(ns::Value(self<PasswordManager>()), file, &error);
    if (!ok) ns::log("PasswordManager: {} could not be written ({})", file, error.localizedDescription());
    return ok;
}

void PasswordManager::setIsCaching(bool caching) {
    if (caching == isCaching_) return;
    isCaching_ = caching;
    save();
}

bool PasswordManager::isCachingForHost(const std::string& host) const {
    auto storage = storageForHost(host);
    return storage ? storage->isCaching() : true;
}

void PasswordManager::setIsCaching(bool caching, const std::string& host) {
    auto storage = storageForHost(host);
    if (!storage) {
        if (caching) return;
        storage = ns::make<HostStorage>(keyForHost(host));
        adopt(storage);
        storage->setIsCaching(false);  // tells us, and we file it under "No caching"
        return;
    }
    storage->setIsCaching(caching);
}

void PasswordManager::setPassword(const std::optional<std::string>& password, const std::optional<std::string>& login,
                                  const std::optional<std::string>& host) {
    if (!isCaching_ || !password || !login || !host) return;
    auto storage = storageForHost(*host);
    if (!storage) {
        const std::string key = keyForHost(*host);
        storage = ns::make<HostStorage>(key);
        adopt(storage);
        dictionary_[key] = storage;
    }
    storage->setPassword(*password, *login);
}

std::optional<std::string> PasswordManager::passwordForLogin(const std::string& login, const std::string& host) const {
    auto storage = storageForHost(host);
    return storage ? storage->passwordForLogin(login) : std::nullopt;
}

std::optional<std::string> PasswordManager::lastLoginForHost(const std::string& host) const {
    auto storage = storageForHost(host);
    return storage ? storage->lastLogin() : std::nullopt;
}

std::optional<std::vector<std::string>> PasswordManager::loginListForHost(const std::string& host) const {
    auto storage = storageForHost(host);
    if (!storage) return std::nullopt;
    return storage->loginList();
}

ns::Ref<HostStorage> PasswordManager::exactStorage(const std::string& key) const {
    if (auto it = dictionary_.find(key); it != dictionary_.end()) return it->second;
    if (auto it = noCachingHosts_.find(key); it != noCachingHosts_.end()) return it->second;
    return nullptr;
}

ns::Ref<HostStorage> PasswordManager::storageForHost(const std::string& host) const {
    const std::string key = keyForHost(host);
    if (auto s = exactStorage(key)) return s;
    // An older entry the keychain kept from moving still serves its site.
    if (auto url = ns::URL::URLWithString(key); url && (url->scheme() == "https" || url->scheme() == "http")) {
        std::string bare = url->host();
        if (auto port = url->port(); port && key.rfind(':') > key.find("://")) bare += ":" + std::to_string(*port);
        if (auto s = exactStorage(bare)) return s;
    }
    return nullptr;
}

std::vector<std::string> PasswordManager::cachingHostList() const { return keysOf(dictionary_); }
std::vector<std::string> PasswordManager::noCachingHostList() const { return keysOf(noCachingHosts_); }

void PasswordManager::removeHost(const std::string& host) {
    auto storage = storageForHost(host);
    const std::string key = storage ? storage->hostName() : host;
    for (auto* hosts : {&dictionary_, &noCachingHosts_}) {
        if (auto it = hosts->find(key); it != hosts->end()) {
            it->second->deleteCredentials();
            hosts->erase(it);
        }
    }
    save();
}

void PasswordManager::clear() {
    for (auto* hosts : {&dictionary_, &noCachingHosts_}) {
        for (auto& [host, storage] : *hosts) storage->deleteCredentials();
        hosts->clear();
    }
    save();
}

void PasswordManager::hostStorageChanged(const ns::Ref<HostStorage>& storage) {
    if (!storage) return;
    const std::string& host = storage->hostName();
    if (storage->isCaching()) {
        if (!dictionary_.count(host)) {
            dictionary_[host] = storage;
            noCachingHosts_.erase(host);
        }
    } else if (!noCachingHosts_.count(host)) {
        noCachingHosts_[host] = storage;
        dictionary_.erase(host);
    }
    save();
}

void PasswordManager::encodeWithCoder(ns::KeyedArchiver& coder) const {
    ns::Value::Dictionary saving, notSaving;
    for (auto& [host, storage] : dictionary_) saving[host] = ns::Value(storage);
    for (auto& [host, storage] : noCachingHosts_) notSaving[host] = ns::Value(storage);
    coder.encodeObject(ns::Value(std::move(saving)), "Dictionary");
    coder.encodeObject(ns::Value(std::move(notSaving)), "No caching");
    coder.encodeBool(isCaching_, "Is caching");
}

void PasswordManager::initWithCoder(ns::KeyedUnarchiver& coder) {
    if (!decodeHosts(coder.decodeObject("Dictionary"), dictionary_) ||
        !decodeHosts(coder.decodeObject("No caching"), noCachingHosts_)) {
        coder.failWithError(
            ns::Error(ns::CocoaErrorDomain, ns::CoderReadCorruptError, "The saved hosts are not a map of hosts."));
        return;
    }
    isCaching_ = coder.decodeBool("Is caching");
}
