#pragma once
// One user's saved site logins: the sites with saving on and off, their logins,
// and the user's own switch. A site is its origin ("scheme://host[:port]"), as the
// browser captures and fills logins; every host given to the store is taken as
// its origin, a bare host as https. Kept as a keyed archive in Library/"Private
// Documents/Browser/History/PasswordManager"/"passwords<user>.plist"; the
// passwords themselves are in the keychain, never in the file. One store per
// user for the whole process; every change is saved at once. Main thread only.
#include <optional>
#include <string>
#include <vector>

#include "bookmarks/HostStorage.h"
#include "foundation/Coding.h"
#include "foundation/Object.h"
#include "foundation/URL.h"

class PasswordManager : public ns::Object, public hostStorageDelegate, public ns::Coding {
public:
    // The registry's store of the user (nil = ""), made and loaded on first use.
    static ns::Ref<PasswordManager> instanceWithID(const std::optional<std::string>& userID);
    static ns::Ref<PasswordManager> instance() { return instanceWithID(""); }
    // False when the file cannot be decoded; true also when there is none.
    static bool isValidInstanceAtPath(const std::string& path);
    static void registerClasses();
    static std::string pathForUser(const std::string& userID);
    // "scheme://host[:port]" of an address or typed text (lower case, no default
    // port, no path); a bare host is https. "" when the text names no host.
    static std::string originForText(const std::string& text);
    static std::string originOfURL(const ns::Ref<ns::URL>& url);
    // What the store files a host under: its origin, or the text itself when it has none.
    static std::string keyForHost(const std::string& host);

    // An empty store for the unarchiver; use instanceWithID.
    PasswordManager() = default;
    // initWithID:: sets the user and loads; a missing or unreadable file gives an
    // empty store with saving on, written at once.
    void initWithID(const std::string& userID);

    const std::string& ID() const { return ID_; }
    std::string path() const { return pathForUser(ID_); }
    bool load();
    bool save();

    bool isCaching() const { return isCaching_; }
    void setIsCaching(bool caching);
    bool isCachingForHost(const std::string& host) const;
    void setIsCaching(bool caching, const std::string& host);

    // Nothing while the user's switch is off or any argument is nil.
    void setPassword(const std::optional<std::string>& password, const std::optional<std::string>& login,
                     const std::optional<std::string>& host);
    std::optional<std::string> passwordForLogin(const std::string& login, const std::string& host) const;
    std::optional<std::string> lastLoginForHost(const std::string& host) const;
    std::optional<std::vector<std::string>> loginListForHost(const std::string& host) const;
    ns::Ref<HostStorage> storageForHost(const std::string& host) const;
    std::vector<std::string> cachingHostList() const;
    std::vector<std::string> noCachingHostList() const;

    void removeHost(const std::string& host);
    // Every host with its logins; the user's switch stays.
    void clear();

    void hostStorageChanged(const ns::Ref<HostStorage>& storage) override;

    void encodeWithCoder(ns::KeyedArchiver& coder) const override;
    void initWithCoder(ns::KeyedUnarchiver& coder) override;

private:
    using Hosts = std::map<std::string, ns::Ref<HostStorage>>;
    void adopt(const ns::Ref<HostStorage>& storage);
    // Files the entries of older versions, kept under a bare host, under its origin.
    bool migrateBareHosts();
    ns::Ref<HostStorage> exactStorage(const std::string& key) const;

    bool isCaching_ = false;
    std::string ID_;
    Hosts dictionary_;
    Hosts noCachingHosts_;
};
