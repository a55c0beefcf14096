#include "bookmarks/HostStorage.h"

#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/Log.h"
#include "system/Keychain.h"

HostStorage::HostStorage(std::string hostName, bool caching) : isCaching_(caching), hostName_(std::move(hostName)) {}

void HostStorage::setDelegate(const ns::Weak<hostStorageDelegate>& delegate, const std::string& userID) {
    delegate_ = delegate;
    userID_ = userID;
}

std::string HostStorage::keychainService(const std::string& userID) { return "BrowserPasswordManager." + userID; }

std::string HostStorage::keychainAccount(const std::string& hostName, const std::string& login) {
    // The host's length keeps "a" + "bc" apart from "ab" + "c".
    return std::to_string(hostName.size()) + ":" + hostName + login;
}

void HostStorage::setPassword(const std::string& password, const std::string& login) {
    if (!isCaching_) return;
    ns::Error error;
    if (!sys::Keychain::defaultKeychain()->setPassword(keychainService(userID_), keychainAccount(hostName_, login),
                                                       password, &error)) {
        // Listing the login without its password would offer a login that cannot be filled in.
        ns::log("PasswordManager: the password of a login on {} could not be saved ({})", hostName_,
                error.localizedDescription());
        return;
    }
    storage_[login] = "";
    lastLogin_ = login;
    delegateMessage();
}

std::optional<std::string> HostStorage::passwordForLogin(const std::string& login) const {
    auto it = storage_.find(login);
    if (it == storage_.end()) return std::nullopt;
    // A password the keychain could not take yet.
    if (!it->second.empty()) return it->second;
    return sys::Keychain::defaultKeychain()->password(keychainService(userID_), keychainAccount(hostName_, login));
}

std::vector<std::string> HostStorage::loginList() const {
    std::vector<std::string> out;
    out.reserve(storage_.size());
    for (auto& [login, value] : storage_) out.push_back(login);
    return out;
}

void HostStorage::setIsCaching(bool caching) {
    if (caching == isCaching_) return;
    isCaching_ = caching;
    delegateMessage();
}

void HostStorage::removeAuthForLogin(const std::optional<std::string>& login) {
    if (!login) return;
    storage_.erase(*login);
    sys::Keychain::defaultKeychain()->deletePassword(keychainService(userID_), keychainAccount(hostName_, *login));
    if (lastLogin_ == *login) lastLogin_.reset();
    delegateMessage();
}

void HostStorage::clear() {
    deleteCredentials();
    storage_.clear();
    lastLogin_.reset();
    delegateMessage();
}

void HostStorage::delegateMessage() {
    if (auto d = delegate()) d->hostStorageChanged(self<HostStorage>());
}

bool HostStorage::movePasswordsToKeychain() {
    bool moved = false;
    auto keychain = sys::Keychain::defaultKeychain();
    for (auto& [login, value] : storage_) {
        if (value.empty()) continue;
        ns::Error error;
        if (keychain->setPassword(keychainService(userID_), keychainAccount(hostName_, login), value, &error)) {
            value.clear();
            moved = true;
        } else {
            ns::log("PasswordManager: a password of {} could not be moved to the keychain ({})", hostName_,
                    error.localizedDescription());
        }
    }
    return moved;
}

bool HostStorage::takeLoginsFrom(const HostStorage& other) {
    auto keychain = sys::Keychain::defaultKeychain();
    std::map<std::string, std::string> taken;
    std::vector<std::string> written;
    bool ok = true;
    for (auto& [login, value] : other.storage_) {
        if (storage_.count(login)) continue;  // this site's own login wins
        if (!value.empty()) {
            taken[login] = value;  // still in the file, as it was
            continue;
        }
        ns::Error error;
        auto password = keychain->password(keychainService(other.userID_), keychainAccount(other.hostName_, login), &error);
        if (!password && error.code() == sys::Keychain::ItemNotFound) {
            taken[login] = "";  // listed without a password, as it was
            continue;
        }
        if (!password || !keychain->setPassword(keychainService(userID_), keychainAccount(hostName_, login), *password,
                                                &error)) {
            ok = false;
            break;
        }
        written.push_back(login);
        taken[login] = "";
    }
    if (!ok) {
        for (auto& login : written) keychain->deletePassword(keychainService(userID_), keychainAccount(hostName_, login));
        return false;
    }
    for (auto& [login, value] : taken) storage_[login] = value;
    if (!lastLogin_ && other.lastLogin_ && storage_.count(*other.lastLogin_)) lastLogin_ = other.lastLogin_;
    return true;
}

void HostStorage::deleteCredentials() {
    auto keychain = sys::Keychain::defaultKeychain();
    const std::string service = keychainService(userID_);
    for (auto& [login, value] : storage_) keychain->deletePassword(service, keychainAccount(hostName_, login));
    const std::string prefix = keychainAccount(hostName_, "");
    for (auto& account : keychain->accounts(service))
        if (account.compare(0, prefix.size(), prefix) == 0) keychain->deletePassword(service, account);
}

void HostStorage::encodeWithCoder(ns::KeyedArchiver& coder) const {
    coder.encodeObject(hostName_, "Host name");
    coder.encodeBool(isCaching_, "Is caching");
    if (lastLogin_) coder.encodeObject(*lastLogin_, "Last login");
    ns::Value::Dictionary logins;
    // The file carries no password the keychain took; one it could not take stays
    // where it was rather than being lost.
    for (auto& [login, value] : storage_) logins[login] = ns::Value(value);
    coder.encodeObject(ns::Value(std::move(logins)), "Storage");
}

void HostStorage::initWithCoder(ns::KeyedUnarchiver& coder) {
    hostName_ = coder.decodeString("Host name");
    isCaching_ = coder.decodeBool("Is caching");
    ns::Value last = coder.decodeObject("Last login");
    if (last.isString()) lastLogin_ = last.asString();
    else lastLogin_.reset();
    storage_.clear();
    ns::Value logins = coder.decodeObject("Storage");
    if (logins.isDict()) {
        for (auto& [login, value] : logins.asDict()) storage_[login] = value.isString() ? value.asString() : "";
    } else if (!logins.isNull()) {
        coder.failWithError(ns::Error(ns::CocoaErrorDomain, ns::CoderReadCorruptError, "A host's logins are not a map."));
    }
}

std::string HostStorage::description() const {
    return ns::Object::description() + " host:" + hostName_ + " logins:" + std::to_string(storage_.size()) +
           (isCaching_ ? "" : " (not saving)");
}
