#pragma once
// Where the keychain's key lives: outside the application container, so that a
// copy of the container alone gives no saved secret. In the Secret Service when
// a session bus offers one, else in a file of the user's own (mode 0600) under
// the user's configuration folder. Each store's key is named by the store's
// random identifier.
#include <string>

#include "foundation/Error.h"
#include "foundation/Value.h"

namespace sys {

class KeychainKeyStore {
public:
    enum class Kind { Automatic, SecretService, File };

    // "TROVANE_KEY_STORE" = "secret-service" or "file" picks one; otherwise the
    // Secret Service is used when a session bus is there, else the file.
    static Kind kind();
    // $TROVANE_KEY_FOLDER, else $XDG_CONFIG_HOME/trovane/keychain, else ~/.config/trovane/keychain.
    static std::string folder();

    // The key of a store; false with ItemNotFound when no location holds it.
    static bool read(const std::string& storeID, ns::Bytes& key, ns::Error* error);
    // Keeps a new key; false when no location took it.
    static bool write(const std::string& storeID, const ns::Bytes& key, ns::Error* error);
    // Where the key of the store is or would be kept (for messages: never the key).
    static std::string describe(const std::string& storeID);
};

} // namespace sys
