#include "system/KeychainKeyStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libsecret/secret.h>
#include <openssl/crypto.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/Base64.h"
#include "foundation/FileManager.h"
#include "system/Keychain.h"

namespace sys {

namespace {

constexpr std::size_t kKeySize = 32;

ns::Error keyError(std::int64_t code, const std::string& what) { return ns::Error(KeychainErrorDomain, code, what); }

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

const SecretSchema* schema() {
    static const SecretSchema s = [] {
        SecretSchema x{};
        x.name = "org.trovane.KeychainKey";
        x.flags = SECRET_SCHEMA_NONE;
        x.attributes[0] = {"store", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return x;
    }();
    return &s;
}

// GDBus finds the session bus through the address or the runtime folder's socket;
// without either no connection is tried (nor an X11 autolaunch).
bool sessionBusOffered() {
    if (!env("DBUS_SESSION_BUS_ADDRESS").empty()) return true;
    std::string runtime = env("XDG_RUNTIME_DIR");
    struct stat st;
    return !runtime.empty() && ::stat((runtime + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

bool useSecretService() {
    switch (KeychainKeyStore::kind()) {
    case KeychainKeyStore::Kind::SecretService: return true;
    case KeychainKeyStore::Kind::File: return false;
    case KeychainKeyStore::Kind::Automatic: break;
    }
    if (!sessionBusOffered()) return false;
    GError* err = nullptr;
    // The shared bus connection would end the process when the bus goes away.
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err)) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);
    }
    if (err) {
        g_error_free(err);
        return false;
    }
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &err);
    if (err) g_error_free(err);
    if (!service) return false;
    g_object_unref(service);
    return true;
}

// 0: found, 1: none there, -1: the service failed.
int secretServiceRead(const std::string& id, ns::Bytes& key, std::string& why) {
    GError* err = nullptr;
    gchar* text = secret_password_lookup_sync(schema(), nullptr, &err, "store", id.c_str(), nullptr);
    if (err) {
        why = err->message;
        g_error_free(err);
        return -1;
    }
    if (!text) return 1;
    auto bytes = ns::Base64::decode(text);
    secret_password_free(text);
    if (!bytes || bytes->size() != kKeySize) {
        if (bytes) OPENSSL_cleanse(bytes->data(), bytes->size());
        why = "the key in the Secret Service is damaged";
        return -1;
    }
    key = std::move(*bytes);
    return 0;
}

bool secretServiceWrite(const std::string& id, const ns::Bytes& key, std::string& why) {
    std::string text = ns::Base64::encode(key);
    GError* err = nullptr;
    gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "trovane keychain key", text.c_str(),
                                             nullptr, &err, "store", id.c_str(), nullptr);
    OPENSSL_cleanse(text.data(), text.size());
    if (err) {
        why = err->message;
        g_error_free(err);
    }
    return ok;
}

std::string keyFile(const std::string& id) { return KeychainKeyStore::folder() + "/" + id + ".key"; }

int fileRead(const std::string& id, ns::Bytes& key, std::string& why) {
    const std::string path = keyFile(id);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return 1;
        why = std::string("the key file cannot be opened: ") + std::strerror(errno);
        return -1;
    }
    struct stat st;
    // Someone widened the key's permissions: take them back.
    if (::fstat(fd, &st) == 0 && (st.st_mode & 077)) ::fchmod(fd, 0600);
    key.assign(kKeySize + 1, 0);
    ssize_t n = ::read(fd, key.data(), key.size());
    ::close(fd);
    if (n != static_cast<ssize_t>(kKeySize)) {
        OPENSSL_cleanse(key.data(), key.size());
        key.clear();
        why = "the key file is damaged";
        return -1;
    }
    key.resize(kKeySize);
    return 0;
}

bool fileWrite(const std::string& id, const ns::Bytes& key, std::string& why) {
    const std::string folder = KeychainKeyStore::folder();
    if (!ns::FileManager::defaultManager().createDirectoryAtPath(folder, true)) {
        why = "the key folder cannot be made";
        return false;
    }
    ::chmod(folder.c_str(), 0700);
    const std::string path = keyFile(id);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0 && ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!ok) {
        why = "the key file cannot be written";
        ::unlink(path.c_str());
    }
    return ok;
}

} // namespace

KeychainKeyStore::Kind KeychainKeyStore::kind() {
    std::string v = env("TROVANE_KEY_STORE");
    if (v == "secret-service") return Kind::SecretService;
    if (v == "file") return Kind::File;
    return Kind::Automatic;
}

std::string KeychainKeyStore::folder() {
    std::string v = env("TROVANE_KEY_FOLDER");
    if (!v.empty()) return v;
    v = env("XDG_CONFIG_HOME");
    if (v.empty()) v = env("HOME").empty() ? std::string("/nonexistent/.config") : env("HOME") + "/.config";
    return v + "/trovane/keychain";
}

bool KeychainKeyStore::read(const std::string& storeID, ns::Bytes& key, ns::Error* error) {
    std::string why;
    // A key kept while no session bus was there stays in its file: both are looked at.
    if (useSecretService()) {
        int r = secretServiceRead(storeID, key, why);
        if (r == 0) return true;
        if (r < 0) {
            ns::setError(error, keyError(Keychain::IOError, "the keychain key cannot be read from the Secret Service (" + why + ")"));
            return false;
        }
    }
    int r = kind() == Kind::SecretService ? 1 : fileRead(storeID, key, why);
    if (r == 0) return true;
    if (r < 0) {
        ns::setError(error, keyError(Keychain::IOError, "the keychain key cannot be read (" + why + ")"));
        return false;
    }
    ns::setError(error, keyError(Keychain::ItemNotFound,
                                 "the keychain key is missing (" + describe(storeID) + "): saved passwords cannot be read"));
    return false;
}

bool KeychainKeyStore::write(const std::string& storeID, const ns::Bytes& key, ns::Error* error) {
    std::string why;
    bool ok = useSecretService() ? secretServiceWrite(storeID, key, why) : fileWrite(storeID, key, why);
    if (!ok) ns::setError(error, keyError(Keychain::IOError, "the keychain key cannot be kept (" + why + ")"));
    return ok;
}

std::string KeychainKeyStore::describe(const std::string& storeID) {
    return useSecretService() ? "Secret Service item store=" + storeID : keyFile(storeID);
}

} // namespace sys
