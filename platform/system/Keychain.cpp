/*
 * Keeps secrets by service and account in one file sealed with AES-256-GCM. Items are not cached:
 * under the mutex, load() reads, opens and parses the whole file, and a change is made in that map
 * before save() seals and writes all of it again. storeID_ links the two: load() takes it from the
 * file's header, and save() finds the key by it or, when it is empty, makes a new identifier and
 * key. A file that does not open as genuine is set aside; one that cannot be read, or whose key is
 * missing, stays in place.
 */
#include "system/Keychain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>

#include "foundation/Assert.h"
#include "foundation/Container.h"
#include "foundation/DataIO.h"
#include "foundation/Date.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/Perform.h"
#include "foundation/PropertyList.h"
#include "foundation/Singletons.h"
#include "system/KeychainKeyStore.h"

namespace sys {

namespace {

// "TKC2" stores name their key by a random identifier kept in the clear beside the
// sealed body; the key itself is elsewhere (KeychainKeyStore). "TKC1" stores of
// older versions had their key in the container beside them and move on first use.
constexpr char kMagic[4] = {'T', 'K', 'C', '2'};
constexpr char kOldMagic[4] = {'T', 'K', 'C', '1'};
// 32 bytes is the AES-256 key size; 12 and 16 are the usual GCM nonce and tag. Apart from the key
// size these are the file's layout, so changing one makes existing stores unreadable.
constexpr std::size_t kKeySize = 32, kIDSize = 16, kNonceSize = 12, kTagSize = 16;
// 4 + 12 + 16 = 32 bytes before the body in an old store; the identifier makes it 48 in a current
// one.
constexpr std::size_t kOldHeader = sizeof kMagic + kNonceSize + kTagSize;
constexpr std::size_t kHeader = kOldHeader + kIDSize;

ns::Error keychainError(std::int64_t code, const std::string& what) {
    return ns::Error(KeychainErrorDomain, code, what);
}

// Wipes a buffer that held a key or secrets before it is freed.
struct Wiped {
    ns::Bytes bytes;
    ~Wiped() {
        // OPENSSL_cleanse rather than memset, which a compiler may drop for memory about to be
        // freed.
        if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
    }
};

// Two lower-case digits a byte, so 16 bytes give 32 characters and 0x0f gives "0f". The key store
// files keys under this text, so its form must not change.
std::string hexID(const std::uint8_t* id) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < kIDSize; ++i) {
        out += digits[id[i] >> 4];
        out += digits[id[i] & 15];
    }
    return out;
}

// The authenticated header is everything before the nonce: the magic and, in a
// current store, the identifier, so neither can be swapped.
bool seal(const ns::Bytes& key, const std::uint8_t* id, const ns::Bytes& plain, ns::Bytes& out) {
    // Layout: magic at 0, identifier at 4, nonce at 20, tag at 32, body from 48. GCM adds no
    // padding, so 100 bytes of plain text make a file of 148.
    out.assign(kHeader + plain.size(), 0);
    std::memcpy(out.data(), kMagic, sizeof kMagic);
    std::memcpy(out.data() + sizeof kMagic, id, kIDSize);
    std::uint8_t* nonce = out.data() + sizeof kMagic + kIDSize;
    std::uint8_t* tag = nonce + kNonceSize;
    std::uint8_t* body = tag + kTagSize;
    // A new nonce for each sealing, because successive saves share one key and GCM loses its
    // protection when a nonce repeats under the same key.
    if (RAND_bytes(nonce, kNonceSize) != 1) return false;
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    if (!c) return false;
    int len = 0;
    // The order is fixed: key and nonce, then the 20 header bytes with no output, which
    // authenticates without encrypting them, then the body. The tag exists only after the final
    // step.
    bool ok = EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
              EVP_EncryptUpdate(c, nullptr, &len, out.data(), static_cast<int>(sizeof kMagic + kIDSize)) == 1 &&
              (plain.empty() || EVP_EncryptUpdate(c, body, &len, plain.data(), static_cast<int>(plain.size())) == 1) &&
              EVP_EncryptFinal_ex(c, body + plain.size(), &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, kTagSize, tag) == 1;
    EVP_CIPHER_CTX_free(c);
    return ok;
}

// aadSize is the length of the authenticated header: 20 for a current store, 4 for an old one. The
// nonce, tag and body follow it in both.
bool unseal(const ns::Bytes& key, const ns::Bytes& sealed, std::size_t aadSize, ns::Bytes& plain) {
    const std::size_t header = aadSize + kNonceSize + kTagSize;
    // Also keeps the subtraction below from wrapping round on a short file.
    if (sealed.size() < header) return false;
    const std::uint8_t* nonce = sealed.data() + aadSize;
    const std::uint8_t* tag = nonce + kNonceSize;
    const std::uint8_t* body = tag + kTagSize;
    std::size_t n = sealed.size() - header;
    plain.assign(n, 0);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    if (!c) return false;
    int len = 0;
    // The final step compares the tag, so the tag must be set before it; success up to there
    // proves nothing about the bytes.
    bool ok = EVP_DecryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key.data(), nonce) == 1 &&
              EVP_DecryptUpdate(c, nullptr, &len, sealed.data(), static_cast<int>(aadSize)) == 1 &&
              (n == 0 || EVP_DecryptUpdate(c, plain.data(), &len, body, static_cast<int>(n)) == 1) &&
              EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<std::uint8_t*>(tag)) == 1 &&
              EVP_DecryptFinal_ex(c, plain.data() + n, &len) == 1;
    EVP_CIPHER_CTX_free(c);
    // Decryption has already written plain text before the tag is checked; on a mismatch it must
    // not reach the caller.
    if (!ok) OPENSSL_cleanse(plain.data(), plain.size());
    return ok;
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat, so a symbolic link counts as existing even when its target does not.
    return ::lstat(path.c_str(), &st) == 0;
}

// The key of an older store, read from beside it.
bool oldKey(const std::string& path, ns::Bytes& out) {
    // O_NOFOLLOW makes the open fail when the key's path is a symbolic link.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // One byte more than a key, to notice a file that is too long: it reads as 33 bytes and is
    // refused, as is one shorter than 32.
    out.assign(kKeySize + 1, 0);
    ssize_t n = ::read(fd, out.data(), out.size());
    ::close(fd);
    out.resize(n == static_cast<ssize_t>(kKeySize) ? kKeySize : 0);
    return !out.empty();
}

} // namespace

namespace {
// A store that cannot be read is kept aside, never overwritten, before a write starts afresh.
std::string setAside(const std::string& store) {
    std::string stamp = std::to_string(static_cast<long long>(ns::Date::now().timeIntervalSince1970()));
    // With a stamp of 100 the name ends in ".damaged-100", then ".damaged-100-1", "-2" and so on
    // while those are taken.
    std::string kept = store + ".damaged-" + stamp;
    // rename() would replace one set aside earlier in the same second.
    for (int i = 1; exists(kept) && i < 1000; ++i) kept = store + ".damaged-" + stamp + "-" + std::to_string(i);
    // Empty when there is no store, no free name was found or the rename failed; the store then
    // stays where it was.
    if (exists(store) && !exists(kept) && ::rename(store.c_str(), kept.c_str()) == 0) return kept;
    return "";
}
} // namespace

ns::Ref<Keychain> Keychain::defaultKeychain() {
    return ns::Singleton<Keychain>::get([] { return ns::make<Keychain>(ns::Container::libraryDirectory() + "/Keychains"); });
}

// Touches no file: the folder is made when something is first saved.
Keychain::Keychain(std::string folder)
    : folder_(std::move(folder)), storePath_(folder_ + "/keychain.db"), oldKeyPath_(folder_ + "/keychain.key") {}

std::string Keychain::description() const { return "<Keychain " + storePath_ + ">"; }

// Called with mutex_ held. False with damaged_ set means the store failed its checks and was to be
// set aside; false without it means the store was left in place and may be readable later.
bool Keychain::load(Items& items, ns::Error* error) {
    items.clear();
    damaged_ = false;
    // No file is an empty keychain, not an error, so the first password can be stored.
    if (!exists(storePath_)) return true;
    Wiped k, plain;
    auto sealed = ns::DataIO::readFile(storePath_);
    if (!sealed) {
        // A read that fails says nothing about the store's bytes: it stays as it is.
        ns::log("Keychain: {} cannot be read now", storePath_);
        ns::setError(error, keychainError(IOError, "the keychain cannot be read"));
        return false;
    }
    // The size is tested before the magic, so the comparison stays within a short file. A file
    // that is too short or has another magic is neither current nor old and counts as damaged
    // below.
    bool current = sealed && sealed->size() >= kHeader && std::memcmp(sealed->data(), kMagic, sizeof kMagic) == 0;
    bool old = sealed && !current && sealed->size() >= kOldHeader &&
               std::memcmp(sealed->data(), kOldMagic, sizeof kOldMagic) == 0;
    if (current) {
        ns::Error keyErr;
        if (!KeychainKeyStore::read(hexID(sealed->data() + sizeof kMagic), k.bytes, &keyErr)) {
            // The store is intact: it waits for its key and is never replaced meanwhile.
            ns::log("Keychain: {} ({})", keyErr.localizedDescription(), storePath_);
            ns::setError(error, keychainError(IOError, keyErr.localizedDescription()));
            return false;
        }
        // Remembered so that save() seals under the same identifier and key.
        storeID_.assign(sealed->begin() + sizeof kMagic, sealed->begin() + sizeof kMagic + kIDSize);
    } else if (old && !oldKey(oldKeyPath_, k.bytes)) {
        ns::log("Keychain: the key of {} is missing; saved passwords cannot be read", storePath_);
        ns::setError(error, keychainError(IOError, "the keychain key is missing: saved passwords cannot be read"));
        return false;
    }
    // A wrong key fails here just as altered bytes do.
    if ((!current && !old) || !unseal(k.bytes, *sealed, current ? sizeof kMagic + kIDSize : sizeof kOldMagic, plain.bytes))
        return reportDamage(error);
    ns::Error perr;
    ns::Value v = ns::PropertyList::read(plain.bytes, &perr);
    // The bytes were genuine but do not hold a dictionary, which is treated as damage too.
    if (!v.isDict()) return reportDamage(error);
    for (const auto& [service, accounts] : v.asDict()) {
        // Entries of another type are passed over, so they are not in the map that a later save()
        // writes.
        if (!accounts.isDict()) continue;
        for (const auto& [account, secret] : accounts.asDict())
            if (secret.isData()) items[service][account] = secret.asData();
    }
    if (old) {
        // The key leaves the container: the store is sealed anew under a key kept outside.
        storeID_.clear();
        // The old key file goes only after the new store is written. If saving fails the items are
        // still returned, and the next load() of the old store tries the move again.
        if (save(items, error)) {
            ::unlink(oldKeyPath_.c_str());
            ns::log("Keychain: {} now has its key outside the container", storePath_);
        }
    }
    return true;
}

bool Keychain::reportDamage(ns::Error* error) {
    damaged_ = true;
    // The next save() must make a new identifier and key instead of going on with those of the
    // damaged store.
    storeID_.clear();
    // Set aside at once, so that nothing written later replaces it, and told
    // once: the next read finds no store rather than the same damage.
    std::string kept = setAside(storePath_);
    std::string message = kept.empty() ? "The keychain " + storePath_ + " is damaged and could not be set aside"
                                       : "The keychain " + storePath_ + " is damaged; it is kept as " + kept;
    ns::log("Keychain: {}: the saved passwords and tokens in it cannot be read", message);
    if (!kept.empty()) damagedStoreKeptAt_ = kept;
    ns::Value info = ns::Value::dict({{KeychainStorePathKey, storePath_}, {KeychainDamagedStoreKeptAtKey, kept}});
    // Captured by the block below, so the keychain lives until the notification has been posted.
    ns::Ref<ns::Object> self = weak_from_this().lock();
    auto post = [self, info] {
        ns::NotificationCenter::defaultCenter().post(KeychainStoreWasDamagedNotification, ns::Value(self), info);
    };
    // On the main thread the observers run right here, before the caller of load() has let go of
    // mutex_; from other threads the post is passed to the main thread.
    if (ns::isMainThread()) post();
    else ns::performOnMainThread(post, false);
    ns::setError(error, keychainError(IOError, message));
    return false;
}

// Called with mutex_ held. Writes the whole map, so it must be given everything load() returned,
// not just the changed item.
bool Keychain::save(const Items& items, ns::Error* error) {
    Wiped k, plain;
    if (storeID_.size() == kIDSize) {
        // The key is fetched again for each save instead of being kept in memory. If it is
        // missing, the save fails with the store untouched.
        if (!KeychainKeyStore::read(hexID(storeID_.data()), k.bytes, error)) return false;
    } else {
        // A new store: a new identifier and key, the key kept before anything is sealed with it.
        ns::Bytes id(kIDSize, 0);
        k.bytes.assign(kKeySize, 0);
        if (RAND_bytes(id.data(), static_cast<int>(kIDSize)) != 1 ||
            RAND_bytes(k.bytes.data(), static_cast<int>(kKeySize)) != 1) {
            ns::setError(error, keychainError(IOError, "no random key"));
            return false;
        }
        // An interruption after this leaves at worst a key without a store, not a store without
        // its key. storeID_ is set afterwards, so a failed write leaves it empty and the next
        // save() starts with a new pair.
        if (!KeychainKeyStore::write(hexID(id.data()), k.bytes, error)) return false;
        storeID_ = id;
    }
    ns::Value::Dictionary d;
    for (const auto& [service, accounts] : items) {
        // A service whose last account was deleted leaves no trace in the file.
        if (accounts.empty()) continue;
        ns::Value::Dictionary a;
        for (const auto& [account, secret] : accounts) a[account] = ns::Value(secret);
        d[service] = ns::Value(std::move(a));
    }
    plain.bytes = ns::PropertyList::write(ns::Value(std::move(d)), ns::PropertyList::Format::Binary);
    ns::Bytes sealed;
    // Even an empty dictionary is written as some bytes, so an empty result means that writing the
    // list failed.
    if (plain.bytes.empty() || !seal(k.bytes, storeID_.data(), plain.bytes, sealed)) {
        ns::setError(error, keychainError(IOError, "the keychain cannot be sealed"));
        return false;
    }
    if (!ns::FileManager::defaultManager().createDirectoryAtPath(folder_, true)) {
        ns::setError(error, keychainError(IOError, "the keychain folder cannot be made"));
        return false;
    }
    ::chmod(folder_.c_str(), 0700);
    // The folder is closed to other users before this, so the new file is out of their reach even
    // before its own mode is set.
    if (!ns::DataIO::writeFile(storePath_, sealed, true)) {
        ns::setError(error, keychainError(IOError, "the keychain cannot be written"));
        return false;
    }
    ::chmod(storePath_.c_str(), 0600);
    return true;
}

// Empty until a load() or save() has set the identifier.
std::string Keychain::keyLocation() const {
    return storeID_.size() == kIDSize ? KeychainKeyStore::describe(hexID(storeID_.data())) : std::string();
}


bool Keychain::setPassword(const std::string& service, const std::string& account, const ns::Bytes& secret,
                           ns::Error* error) {
    std::lock_guard lock(mutex_);
    if (service.empty() || account.empty()) {
        ns::setError(error, keychainError(BadParameter, "a keychain item needs a service and an account"));
        return false;
    }
    Items items;
    // Kept apart from the caller's error, so a damaged store that is replaced successfully does
    // not look like a failed call.
    ns::Error loadError;
    if (!load(items, &loadError)) {
        // Only a damaged store is set aside; one whose key is missing stays as it is.
        if (!damaged_) {
            ns::setError(error, loadError);
            return false;
        }
        // The damaged store was set aside as it was read: this one starts afresh.
        items.clear();
        storeID_.clear();
    }
    // Adds the item or replaces the secret already kept for this service and account.
    items[service][account] = secret;
    bool ok = save(items, error);
    // Changing one item decrypted the whole store, so all the secrets in the map are wiped,
    // whether or not the save worked.
    for (auto& [s, accounts] : items)
        for (auto& [a, bytes] : accounts) OPENSSL_cleanse(bytes.data(), bytes.size());
    return ok;
}

bool Keychain::setPassword(const std::string& service, const std::string& account, const std::string& secret,
                           ns::Error* error) {
    Wiped b;
    // The bytes are copied into a buffer that wipes itself; the caller's string is left as it is.
    b.bytes.assign(secret.begin(), secret.end());
    return setPassword(service, account, b.bytes, error);
}

// An empty result has two causes, told apart by the error: ItemNotFound when the store was read
// and lacks the item, IOError when it could not be read.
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
    // erase() returns 0 when the account is not there; the store is then not written.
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
    // An empty list comes back for a failed read as well as for an unknown service; the error
    // tells them apart.
    if (!load(items, error)) return out;
    auto s = items.find(service);
    if (s != items.end())
        for (const auto& [a, _] : s->second) out.push_back(a);
    return out;
}

bool Keychain::deleteAll(const std::string& service, ns::Error* error) {
    std::lock_guard lock(mutex_);
    Items items;
    // A damaged store makes the deletion fail, unlike setPassword(), which starts afresh.
    if (!load(items, error)) return false;
    // An empty service name means all services. An unknown one is no error: the store is written
    // again with the same items. The file and its key stay even when nothing is left in it.
    if (service.empty()) items.clear();
    else items.erase(service);
    return save(items, error);
}

} // namespace sys
