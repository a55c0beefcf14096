#pragma once
// The saved logins of one host: the login names (the passwords are in the
// keychain, one item per user, host and login), the login used last, and the
// host's own saving switch. Archived as "HostStorage". Main thread only.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Coding.h"
#include "foundation/Object.h"

class HostStorage;

class hostStorageDelegate {
public:
    virtual ~hostStorageDelegate() = default;
    virtual void hostStorageChanged(const ns::Ref<HostStorage>&) {}
};

class HostStorage : public ns::Object, public ns::Coding {
public:
    // initWithHostName:: saving on, no logins.
    explicit HostStorage(std::string hostName = {}, bool caching = true);

    bool isCaching() const { return isCaching_; }
    const std::string& hostName() const { return hostName_; }
    const std::optional<std::string>& lastLogin() const { return lastLogin_; }
    // login -> "" (the value of the file; passwords are in the keychain).
    const std::map<std::string, std::string>& storage() const { return storage_; }

    ns::Ref<hostStorageDelegate> delegate() const { return delegate_.lock(); }
    // The owning store and its user, whose keychain items this host addresses.
    void setDelegate(const ns::Weak<hostStorageDelegate>& delegate, const std::string& userID);
    const std::string& userID() const { return userID_; }

    // Only while saving is on: lists the login, writes its password (replacing an
    // older one), makes it the last login and tells the delegate.
    void setPassword(const std::string& password, const std::string& login);
    // nullopt for a login that is not listed or whose password cannot be read.
    std::optional<std::string> passwordForLogin(const std::string& login) const;
    std::vector<std::string> loginList() const;
    void setIsCaching(bool caching);
    void removeAuthForLogin(const std::optional<std::string>& login);
    void clear();
    void delegateMessage();

    // Moves passwords found in the file into the keychain; true when any was moved.
    bool movePasswordsToKeychain();
    // Copies the logins of another host's entry (passwords into this host's keychain
    // items) without telling the delegate; false, with nothing of it listed here,
    // when a password could not be read or written.
    bool takeLoginsFrom(const HostStorage& other);
    // Deletes the keychain items of every listed login (and strays of this host).
    void deleteCredentials();

    // The keychain service of a user and the account of a host's login.
    static std::string keychainService(const std::string& userID);
    static std::string keychainAccount(const std::string& hostName, const std::string& login);

    void encodeWithCoder(ns::KeyedArchiver& coder) const override;
    void initWithCoder(ns::KeyedUnarchiver& coder) override;

    // Never the passwords.
    std::string description() const override;

private:
    bool isCaching_ = true;
    std::string hostName_;
    std::optional<std::string> lastLogin_;
    std::map<std::string, std::string> storage_;
    ns::Weak<hostStorageDelegate> delegate_;
    std::string userID_;
};
