#include "system/Keychain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>

#include "foundation/Container.h"
#include "foundation/DataIO.h"
#include "foundation/Date.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/PropertyList.h"
#include "foundation/Singletons.h"

namespace sys {

namespace {

constexpr char kMagic[4] = {'T', 'K', 'C', '1'};
constexpr std::size_t kKeySize = 32, kNonceSize = 12, kTagSize = 16;
constexpr std::size_t kHeader = sizeof kMagic + kNonceSize + kTagSize;

ns::Error keychainError(std::int64_t code, const std::string& what) {
    return ns::Error(KeychainErrorDomain, code, what);
}

// Wipes a buffer that held a key or secrets before it is freed.
struct Wiped {
    ns::Bytes bytes;
    ~Wiped() {
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

bool seal(const ns::Bytes& key, const ns::Bytes& plain, ns::Bytes& out) {
    out.assign(kHeader + plain.size(), 0);
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    std::uint8_t* nonce = out.data() + sizeof kMagic;
    std::uint8_t* tag = nonce + kNonceSize;
    std::uint8_t* body = tag + kTagSize;
    if (RAND_bytes(nonce, kNonceSize) != 1) return false;
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    if (!c) return false;
    int len = 0;
    bool ok = EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
              EVP_EncryptUpdate(c, nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic), sizeof kMagic) == 1 &&
              (plain.empty() || EVP_EncryptUpdate(c, body, &len, plain.data(), static_cast<int>(plain.size())) == 1) &&
              EVP_EncryptFinal_ex(c, body + plain.size(), &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    EVP_CIPHER_CTX_free(c);
    return ok;
}

bool unseal(const ns::Bytes& key, const ns::Bytes& sealed, ns::Bytes& plain) {
    if (sealed.size() < kHeader || std::memcmp(sealed.data(), kMagic, sizeof kMagic) != 0) return false;
    const std::uint8_t* nonce = sealed.data() + sizeof kMagic;
    const std::uint8_t* tag = nonce + kNonceSize;
    const std::uint8_t* body = tag + kTagSize;
    std::size_t n = sealed.size() - kHeader;
    plain.assign(n, 0);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    if (!c) return false;
    int len = 0;
    bool ok = EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
              EVP_DecryptUpdate(c, nullptr, &len, reinterpret_cast<const unsigned char*>(kMagic), sizeof kMagic) == 1 &&
              (n == 0 || EVP_DecryptUpdate(c, plain.data(), &len, body, static_cast<int>(n)) == 1) &&
              EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<std::uint8_t*>(tag)) == 1 &&
              EVP_DecryptFinal_ex(c, plain.data() + n, &len) == 1;
    EVP_CIPHER_CTX_free(c);
    if (!ok) OPENSSL_cleanse(plain.data(), plain.size());
    return ok;
}

bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

ns::Ref<Keychain> Keychain::defaultKeychain() {
    return ns::Singleton<Keychain>::get([] { return ns::make<Keychain>(ns::Container::libraryDirectory() + "/Keychains"); });
}

Keychain::Keychain(std::string folder)
    : folder_(std::move(folder)), storePath_(folder_ + "/keychain.db"), keyPath_(folder_ + "/keychain.key") {}

std::string Keychain::description() const { return "<Keychain " + storePath_ + ">"; }

bool Keychain::key(ns::Bytes& out, bool create, ns::Error* error) {
    int fd = ::open(keyPath_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
        struct stat st;
        // Someone widened the key's permissions: take them back.
        if (::fstat(fd, &st) == 0 && (st.st_mode & 077)) ::fchmod(fd, 0600);
        out.assign(kKeySize + 1, 0);
        ssize_t n = ::read(fd, out.data(), out.size());
        ::close(fd);
        if (n != static_cast<ssize_t>(kKeySize)) {
            OPENSSL_cleanse(out.data(), out.size());
            out.clear();
            ns::setError(error, keychainError(IOError, "the keychain key is damaged"));
            return false;
        }
        out.resize(kKeySize);
        return true;
    }
    if (errno != ENOENT || !create) {
        ns::setError(error, keychainError(errno == ENOENT ? ItemNotFound : IOError, "the keychain key cannot be read"));
        return false;
    }
    if (!ns::FileManager::defaultManager().createDirectoryAtPath(folder_, true)) {
        ns::setError(error, keychainError(IOError, "the keychain folder cannot be made"));
        return false;
    }
    ::chmod(folder_.c_str(), 0700);
    out.assign(kKeySize, 0);
    if (RAND_bytes(out.data(), static_cast<int>(kKeySize)) != 1) {
        ns::setError(error, keychainError(IOError, "no random key"));
        return false;
    }
    fd = ::open(keyPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    bool ok = fd >= 0 && ::write(fd, out.data(), kKeySize) == static_cast<ssize_t>(kKeySize) && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!ok) {
        ::unlink(keyPath_.c_str());
        OPENSSL_cleanse(out.data(), out.size());
        ns::setError(error, keychainError(IOError, "the keychain key cannot be written"));
        return false;
    }
    return true;
}

bool Keychain::load(Items& items, ns::Error* error) {
    items.clear();
    if (!exists(storePath_)) return true;
    Wiped k, plain;
    if (!key(k.bytes, false, error)) {
        ns::setError(error, keychainError(IOError, "the keychain cannot be read without its key"));
        return false;
    }
    auto sealed = ns::DataIO::readFile(storePath_);
    if (!sealed || !unseal(k.bytes, *sealed, plain.bytes)) {
        ns::setError(error, keychainError(IOError, "the keychain is damaged"));
        return false;
    }
    ns::Error perr;
    ns::Value v = ns::PropertyList::read(plain.bytes, &perr);
    if (!v.isDict()) {
        ns::setError(error, keychainError(IOError, "the keychain is damaged"));
        return false;
    }
    for (const auto& [service, accounts] : v.asDict()) {
        if (!accounts.isDict()) continue;
        for (const auto& [account, secret] : accounts.asDict())
            if (secret.isData()) items[service][account] = secret.asData();
    }
    return true;
}

bool Keychain::save(const Items& items, ns::Error* error) {
    Wiped k, plain;
    if (!key(k.bytes, true, error)) return false;
    ns::Value::Dictionary d;
    for (const auto& [service, accounts] : items) {
        if (accounts.empty()) continue;
        ns::Value::Dictionary a;
        for (const auto& [account, secret] : accounts) a[account] = ns::Value(secret);
        d[service] = ns::Value(std::move(a));
    }
    plain.bytes = ns::PropertyList::write(ns::Value(std::move(d)), ns::PropertyList::Format::Binary);
    ns::Bytes sealed;
    if (plain.bytes.empty() || !seal(k.bytes, plain.bytes, sealed)) {
        ns::setError(error, keychainError(IOError, "the keychain cannot be sealed"));
        return false;
    }
    if (!ns::DataIO::writeFile(storePath_, sealed, true)) {
        ns::setError(error, keychainError(IOError, "the keychain cannot be written"));
        return false;
    }
    ::chmod(storePath_.c_str(), 0600);
    return true;
}

namespace {
// A store that cannot be read is kept aside, never overwritten, before a write starts afresh.
void setAside(const std::string& store, const std::string& keyPath) {
    std::string stamp = std::to_string(static_cast<long long>(ns::Date::now().timeIntervalSince1970()));
    if (exists(store)) ::rename(store.c_str(), (store + ".damaged-" + stamp).c_str());
    if (exists(keyPath)) ::rename(keyPath.c_str(), (keyPath + ".damaged-" + stamp).c_str());
    ns::log("Keychain: unreadable store set aside as {}.damaged-{}", store, stamp);
}
} // namespace

bool Keychain::setPassword(const std::string& service, const std::string& account, const ns::Bytes& secret,
                           ns::Error* error) {
    std::lock_guard lock(mutex_);
    if (service.empty() || account.empty()) {
        ns::setError(error, keychainError(BadParameter, "a keychain item needs a service and an account"));
        return false;
    }
    Items items;
    if (!load(items, nullptr)) {
        setAside(storePath_, keyPath_);
        items.clear();
    }
    items[service][account] = secret;
    bool ok = save(items, error);
    for (auto& [s, accounts] : items)
        for (auto& [a, bytes] : accounts) OPENSSL_cleanse(bytes.data(), bytes.size());
    return ok;
}

bool Keychain::setPassword(const std::string& service, const std::string& account, const std::string& secret,
                           ns::Error* error) {
    Wiped b;
    b.bytes.assign(secret.begin(), secret.end());
    return setPassword(service, account, b.bytes, error);
}

std::optional<ns::Bytes> Keychain::passwordData(const std::string& service, const std::string& account,
                                                ns::Error* error) {
    std::lock_guard lock(mutex_);
    Items items;
    if (!load(items, error)) return std::nullopt;
    auto s = items.find(service);
    if (s != items.end()) {
        auto a = s->second.find(account);
        if (a != s->second.end()) return a->second;
    }
    ns::setError(error, keychainError(ItemNotFound, "no such keychain item"));
    return std::nullopt;
}

std::optional<std::string> Keychain::password(const std::string& service, const std::string& account,
                                              ns::Error* error) {
    auto d = passwordData(service, account, error);
    if (!d) return std::nullopt;
    return std::string(d->begin(), d->end());
}

bool Keychain::deletePassword(const std::string& service, const std::string& account, ns::Error* error) {
    std::lock_guard lock(mutex_);
    Items items;
    if (!load(items, error)) return false;
    auto s = items.find(service);
    if (s == items.end() || !s->second.erase(account)) {
        ns::setError(error, keychainError(ItemNotFound, "no such keychain item"));
        return false;
    }
    return save(items, error);
}

std::vector<std::string> Keychain::accounts(const std::string& service, ns::Error* error) {
    std::lock_guard lock(mutex_);
    Items items;
    std::vector<std::string> out;
    if (!load(items, error)) return out;
    auto s = items.find(service);
    if (s != items.end())
        for (const auto& [a, _] : s->second) out.push_back(a);
    return out;
}

bool Keychain::deleteAll(const std::string& service, ns::Error* error) {
    std::lock_guard lock(mutex_);
    Items items;
    if (!load(items, error)) return false;
    if (service.empty()) items.clear();
    else items.erase(service);
    return save(items, error);
}

} // namespace sys
