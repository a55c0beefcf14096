#pragma once
// The protected credential store: generic passwords named by a service and an
// account. The store is one file of the container, encrypted and authenticated
// (AES-256-GCM) with a random key kept outside the container (KeychainKeyStore);
// secrets are never written, logged or described in the clear. Without its key
// the store reads as an error and is left as it is, never replaced. A damaged
// store (one that does not unseal) is reported once, with its place, and kept
// aside; the keychain then starts empty.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/Value.h"

namespace sys {

inline constexpr const char* KeychainErrorDomain = "TrovaneKeychainErrorDomain";
// Posted on the main thread (object: the keychain) once for a store found
// damaged, which is then set aside; user info: the store's path and where the
// damaged file is kept ("" when it could not be moved).
inline constexpr const char* KeychainStoreWasDamagedNotification = "TrovaneKeychainStoreWasDamagedNotification";
inline constexpr const char* KeychainStorePathKey = "KeychainStorePath";
inline constexpr const char* KeychainDamagedStoreKeptAtKey = "KeychainDamagedStoreKeptAt";

class Keychain : public ns::Object {
public:
    enum ErrorCode : std::int64_t {
        ItemNotFound = -25300,  // the platform's errSecItemNotFound
        IOError = -36,          // errSecIO: the store could not be read or written
        BadParameter = -50,     // errSecParam: an empty service or account
    };

    // The container's store (Library/Keychains); fresh for every test.
    static ns::Ref<Keychain> defaultKeychain();
    // A store in the given folder (made when missing).
    explicit Keychain(std::string folder);

    // Adds or replaces the secret.
    bool setPassword(const std::string& service, const std::string& account, const ns::Bytes& secret,
                     ns::Error* error = nullptr);
    bool setPassword(const std::string& service, const std::string& account, const std::string& secret,
                     ns::Error* error = nullptr);
    // nullopt (ItemNotFound or IOError) when there is none or the store cannot be read.
    std::optional<ns::Bytes> passwordData(const std::string& service, const std::string& account,
                                          ns::Error* error = nullptr);
    std::optional<std::string> password(const std::string& service, const std::string& account,
                                        ns::Error* error = nullptr);
    // False (ItemNotFound) when there was none.
    bool deletePassword(const std::string& service, const std::string& account, ns::Error* error = nullptr);
    // The accounts of a service, sorted.
    std::vector<std::string> accounts(const std::string& service, ns::Error* error = nullptr);
    // Every item of a service, or of all services for an empty one.
    bool deleteAll(const std::string& service = "", ns::Error* error = nullptr);

    const std::string& storePath() const { return storePath_; }
    // Where the store's key is kept ("" before the store was first read or written).
    std::string keyLocation() const;
    // Where the last damaged store was set aside; "" when none was.
    std::string damagedStoreKeptAt() const { return damagedStoreKeptAt_; }

    // Never the secrets.
    std::string description() const override;

private:
    using Items = std::map<std::string, std::map<std::string, ns::Bytes>>;
    bool load(Items& items, ns::Error* error);
    bool save(const Items& items, ns::Error* error);
    // Sets the damaged store aside, tells of it, and answers false with the error.
    bool reportDamage(ns::Error* error);

    std::string folder_, storePath_, oldKeyPath_;
    ns::Bytes storeID_;
    bool damaged_ = false;
    std::string damagedStoreKeptAt_;
    // Calls may come from any thread.
    std::mutex mutex_;
};

} // namespace sys
