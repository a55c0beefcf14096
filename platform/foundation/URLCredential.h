#pragma once
// A user name and password for a protection space (the platform's NSURLCredential).
// The password never appears in descriptions or logs.
#include <string>

#include "foundation/Object.h"

namespace ns {

enum URLCredentialPersistence : int {
    URLCredentialPersistenceNone = 0,
    URLCredentialPersistenceForSession = 1,
    URLCredentialPersistencePermanent = 2,
    URLCredentialPersistenceSynchronizable = 3,
};

class URLCredential : public Object {
public:
    static Ref<URLCredential> credentialWithUser(const std::string& user, const std::string& password,
                                                 URLCredentialPersistence persistence);
    URLCredential(std::string user, std::string password, URLCredentialPersistence persistence);

    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    bool hasPassword() const { return !password_.empty(); }
    URLCredentialPersistence persistence() const { return persistence_; }

    bool isEqual(const URLCredential& other) const {
        return user_ == other.user_ && password_ == other.password_ && persistence_ == other.persistence_;
    }
    std::string description() const override;

private:
    std::string user_;
    std::string password_;
    URLCredentialPersistence persistence_;
};

} // namespace ns
