#pragma once
// Credentials by protection space (the platform's NSURLCredentialStorage). Only
// memory holds them: session and permanent credentials alike are gone when the
// process ends (nothing is ever written in the clear). Thread-safe.
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Object.h"
#include "foundation/URLCredential.h"
#include "foundation/URLProtectionSpace.h"

namespace ns {

class URLCredentialStorage : public Object {
public:
    static Ref<URLCredentialStorage> sharedCredentialStorage();

    // By user name.
    std::map<std::string, Ref<URLCredential>> credentialsForProtectionSpace(const Ref<URLProtectionSpace>& space) const;
    std::vector<std::pair<Ref<URLProtectionSpace>, std::map<std::string, Ref<URLCredential>>>> allCredentials() const;
    // Replaces the user's credential in the space; the first one becomes the default.
    // A credential with persistence none is not kept.
    void setCredential(const Ref<URLCredential>& credential, const Ref<URLProtectionSpace>& space);
    void removeCredential(const Ref<URLCredential>& credential, const Ref<URLProtectionSpace>& space);
    Ref<URLCredential> defaultCredentialForProtectionSpace(const Ref<URLProtectionSpace>& space) const;
    void setDefaultCredential(const Ref<URLCredential>& credential, const Ref<URLProtectionSpace>& space);

private:
    struct Entry {
        Ref<URLProtectionSpace> space;
        std::map<std::string, Ref<URLCredential>> byUser;
        std::string defaultUser;
    };
    mutable std::mutex mutex_;
    std::map<std::string, Entry> spaces_;
};

} // namespace ns
