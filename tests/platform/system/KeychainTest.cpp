/*
 * Exercises the keychain through its public calls and through the files it leaves: the sealed
 * store, and the key kept apart from it. Tests write items, then move, damage or replace those
 * files and check which error comes back and what is left on disk. A second Keychain opened over
 * the same folder stands for the next launch, so what it returns has to come from the store and
 * not from the first object. The last part swaps the key file for a Secret Service on a private
 * session bus, then watches the notification and the log line that damage gives rise to.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>

#include "foundation/Container.h"
#include "foundation/DataIO.h"
#include "foundation/PropertyList.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "system/Keychain.h"
#include "support/TempDir.h"

namespace {

using sys::Keychain;

// Gives the nine permission bits only. The struct starts zeroed, so a path that cannot be read
// gives 0 and fails the comparisons with 0600 and 0700.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// A file that cannot be opened reads as an empty string, just like an empty file, so tests that
// care about the difference check for existence separately.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Keychain, StoresReplacesListsAndDeletesSecrets) {
    auto kc = Keychain::defaultKeychain();
    ns::Error err;
    EXPECT_FALSE(kc->password("site", "ann", &err));
    EXPECT_EQ(err.code(), Keychain::ItemNotFound);

    ASSERT_TRUE(kc->setPassword("site", "ann", "s3cret-Ω"));
    ASSERT_TRUE(kc->setPassword("site", "bob", "hunter2"));
    ASSERT_TRUE(kc->setPassword("other", "ann", "x"));
    EXPECT_EQ(kc->password("site", "ann").value_or(""), "s3cret-Ω");
    ASSERT_TRUE(kc->setPassword("site", "ann", "changed"));
    EXPECT_EQ(kc->password("site", "ann").value_or(""), "changed");
    // Setting ann a second time replaced the item, so she is listed once, and the account under
    // "other" does not show up here.
    EXPECT_EQ(kc->accounts("site"), (std::vector<std::string>{"ann", "bob"}));

    // Binary secrets and an empty one survive as they are.
    ns::Bytes bin = {0, 1, 2, 0xff, 0};
    // Zero bytes inside and at the end would be lost if the secret were handled as a C string
    // anywhere on the way.
    ASSERT_TRUE(kc->setPassword("bin", "k", bin));
    EXPECT_EQ(kc->passwordData("bin", "k").value_or(ns::Bytes{}), bin);
    ASSERT_TRUE(kc->setPassword("bin", "empty", std::string()));
    // The fallback is "?" and not "", so a missing item cannot pass for a stored empty secret.
    EXPECT_EQ(kc->password("bin", "empty").value_or("?"), "");

    EXPECT_TRUE(kc->deletePassword("site", "bob"));
    EXPECT_FALSE(kc->deletePassword("site", "bob", &err));
    EXPECT_EQ(err.code(), Keychain::ItemNotFound);
    EXPECT_TRUE(kc->deleteAll("other"));
    EXPECT_FALSE(kc->password("other", "ann"));
    EXPECT_TRUE(kc->password("site", "ann"));

    // An empty service name is refused as a bad parameter, not stored under "".
    EXPECT_FALSE(kc->setPassword("", "a", "x", &err));
    EXPECT_EQ(err.code(), Keychain::BadParameter);

    // A second store over the same folder (the next launch) reads the same items.
    Keychain again(kc->storePath().substr(0, kc->storePath().rfind('/')));
    EXPECT_EQ(again.password("site", "ann").value_or(""), "changed");
}

TEST(Keychain, NothingIsInTheClearAndTheKeyIsTheUsersOnly) {
    auto kc = Keychain::defaultKeychain();
    ASSERT_TRUE(kc->setPassword("mail.example", "ann@example.com", "correct horse battery"));
    std::string store = contents(kc->storePath());
    EXPECT_FALSE(store.empty());
    // The service and account names have to be sealed as well as the password.
    for (const char* plain : {"correct horse", "ann@example.com", "mail.example"})
        EXPECT_EQ(store.find(plain), std::string::npos) << plain;
    const std::string key = kc->keyLocation();
    // Searching backwards from position 0 can only match at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(key.rfind(std::string(std::getenv("TROVANE_KEY_FOLDER")) + "/", 0), 0u) << key;
    EXPECT_EQ(modeOf(key), 0600u);
    EXPECT_EQ(modeOf(std::getenv("TROVANE_KEY_FOLDER")), 0700u);
    EXPECT_EQ(modeOf(kc->storePath()), 0600u);
    // The key file is 32 raw bytes, the length of an AES-256 key, with no header or encoding
    // around it.
    EXPECT_EQ(contents(key).size(), 32u);
    EXPECT_EQ(kc->description().find("correct"), std::string::npos);

    // Nothing of the key is in the container: a copy of it gives no secret.
    std::string keyBytes = contents(key);
    auto& fm = ns::FileManager::defaultManager();
    // Reads each file under the container whole and looks for the raw key bytes. Folders are
    // passed over.
    for (const auto& rel : fm.subpathsOfDirectoryAtPath(ns::Container::homeDirectory())) {
        bool folder = false;
        if (!fm.fileExistsAtPath(ns::Container::homeDirectory() + "/" + rel, &folder) || folder) continue;
        std::string body = contents(ns::Container::homeDirectory() + "/" + rel);
        EXPECT_EQ(body.find(keyBytes), std::string::npos) << rel;
    }

    // Widened permissions are taken back on the next use.
    ::chmod(key.c_str(), 0644);
    // The read has to come before the mode is checked, since using the key is what narrows 0644
    // back to 0600.
    EXPECT_TRUE(kc->password("mail.example", "ann@example.com"));
    EXPECT_EQ(modeOf(key), 0600u);
}

TEST(Keychain, AMissingKeyIsReportedAndTheStoreIsLeftAsItIs) {
    auto kc = Keychain::defaultKeychain();
    ASSERT_TRUE(kc->setPassword("site", "ann", "kept"));
    const std::string key = kc->keyLocation(), store = contents(kc->storePath());
    // Renamed and not deleted, because the end of the test puts the same key back.
    ASSERT_EQ(::rename(key.c_str(), (key + ".away").c_str()), 0);

    // A fresh object has to find the key for itself, whereas the first one has already used it.
    Keychain next(kc->storePath().substr(0, kc->storePath().rfind('/')));
    ns::Error err;
    EXPECT_FALSE(next.password("site", "ann", &err));
    EXPECT_EQ(err.code(), Keychain::IOError);
    EXPECT_NE(err.localizedDescription().find("key is missing"), std::string::npos) << err.localizedDescription();
    ns::Error writeErr;
    EXPECT_FALSE(next.setPassword("site", "bob", "new", &writeErr));
    EXPECT_EQ(writeErr.code(), Keychain::IOError);
    EXPECT_FALSE(next.deleteAll("", nullptr));
    EXPECT_EQ(contents(kc->storePath()), store) << "never replaced while its key is away";
    // No new key may be made in place of the missing one: it could not open the existing store.
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(key));

    // The key back, the passwords are back.
    ASSERT_EQ(::rename((key + ".away").c_str(), key.c_str()), 0);
    // The same object that failed now succeeds, so a missing key is not remembered as a lasting
    // failure.
    EXPECT_EQ(next.password("site", "ann").value_or(""), "kept");
}

// A store of an older version: sealed under "TKC1" with the key beside it.
void writeOldStore(const std::string& folder, const ns::Bytes& key, const ns::Bytes& plain) {
    // Layout: 4 bytes of magic, a 12-byte nonce at 4, the 16-byte tag at 16, and the ciphertext
    // from 32 on. GCM does not pad, so 50 bytes of plain text make a file of 82.
    ns::Bytes out(4 + 12 + 16 + plain.size());
    std::memcpy(out.data(), "TKC1", 4);
    RAND_bytes(out.data() + 4, 12);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int len = 0;
    // No nonce length is set because 12 bytes is the default for GCM.
    EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key.data(), out.data() + 4);
    // With no output buffer the input is only authenticated: the magic stays readable, but
    // changing it breaks the tag.
    EVP_EncryptUpdate(c, nullptr, &len, out.data(), 4);
    EVP_EncryptUpdate(c, out.data() + 32, &len, plain.data(), static_cast<int>(plain.size()));
    // For GCM this adds no bytes, but it completes the tag, which can be fetched only afterwards.
    EVP_EncryptFinal_ex(c, out.data() + 32 + plain.size(), &len);
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, out.data() + 16);
    EVP_CIPHER_CTX_free(c);
    ns::FileManager::defaultManager().createDirectoryAtPath(folder, true);
    // ASSERT needs a function returning void, and a failure here leaves only this helper: the
    // calling test goes on.
    ASSERT_TRUE(ns::DataIO::writeFile(folder + "/keychain.db", out, true));
    ASSERT_TRUE(ns::DataIO::writeFile(folder + "/keychain.key", key, true));
}

TEST(Keychain, AnOlderStoreKeepsItsSecretsAndItsKeyLeavesTheContainer) {
    const std::string folder = ns::Container::libraryDirectory() + "/Keychains";
    ns::Bytes key(32, 7);
    // The plain text is a property list of dictionaries, service to account to secret bytes: here
    // "site" holds "ann", who holds "old".
    ns::Value::Dictionary accounts{{"ann", ns::Value(ns::Bytes{'o', 'l', 'd'})}};
    writeOldStore(folder, key, ns::PropertyList::write(ns::Value(ns::Value::Dictionary{{"site", ns::Value(accounts)}}),
                                                       ns::PropertyList::Format::Binary));
    auto kc = Keychain::defaultKeychain();
    EXPECT_EQ(kc->password("site", "ann").value_or(""), "old");
    // Nothing has been written through the keychain yet, so the read alone moved the key out and
    // resealed the store under the new magic.
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(folder + "/keychain.key"));
    EXPECT_EQ(contents(kc->storePath()).substr(0, 4), "TKC2");
    // With the old key file gone, this object can open the store only with the key from its new
    // place.
    Keychain next(folder);
    EXPECT_EQ(next.password("site", "ann").value_or(""), "old");
}

TEST(Keychain, ADamagedStoreReadsAsAnErrorAndIsKeptAsideOnTheNextWrite) {
    auto kc = Keychain::defaultKeychain();
    ASSERT_TRUE(kc->setPassword("s", "a", "one"));
    // Each case edits the bytes of a good store: the flip keeps its length, the cut and the
    // clearing do not, and the last changes only the first byte of the magic.
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"a flipped byte", [](std::string& s) { s[s.size() / 2] ^= 1; }},
        {"cut short", [](std::string& s) { s.resize(10); }},
        {"empty", [](std::string& s) { s.clear(); }},
        {"another magic", [](std::string& s) { s[0] = 'X'; }},
    };
    for (const auto& c : cases) {
        // Puts a readable store back, since the case before left it damaged.
        ASSERT_TRUE(kc->setPassword("s", "a", "one"));
        std::string bytes = contents(kc->storePath());
        c.damage(bytes);
        ns::DataIO::writeText(kc->storePath(), bytes);
        ns::Error err;
        // This has to be the first call after the damage: it reports the IOError and moves the
        // store aside, after which the calls below find no items at all.
        EXPECT_FALSE(kc->password("s", "a", &err)) << c.what;
        EXPECT_EQ(err.code(), Keychain::IOError) << c.what;
        EXPECT_TRUE(kc->accounts("s").empty()) << c.what;
        EXPECT_FALSE(kc->deletePassword("s", "a")) << c.what;
    }
    // Writing starts a fresh store and leaves the damaged one beside it.
    ASSERT_TRUE(kc->setPassword("s", "b", "two"));
    EXPECT_EQ(kc->password("s", "b").value_or(""), "two");
    std::string folder = kc->storePath().substr(0, kc->storePath().rfind('/'));
    bool aside = false;
    // The rest of the name is not fixed, so only the prefix is compared.
    for (const auto& name : ns::FileManager::defaultManager().contentsOfDirectoryAtPath(folder))
        aside = aside || name.rfind("keychain.db.damaged-", 0) == 0;
    EXPECT_TRUE(aside);

    // Without its key the store cannot be read.
    ::unlink(kc->keyLocation().c_str());
    // The same object read an item with this key a moment ago, so the failure shows that it looks
    // for the key again on use.
    ns::Error err;
    EXPECT_FALSE(kc->password("s", "b", &err));
    EXPECT_EQ(err.code(), Keychain::IOError);
}

} // namespace

namespace {

// A session bus and a Secret Service of the test's own (gnome-keyring with a
// fresh, unlocked login keyring), so the user's own are never touched.
class PrivateSecretService {
public:
    // If either daemon is absent it returns early with both pids still -1, which running() reports
    // as false. The order matters otherwise: the bus must be listening before the keyring is
    // started on it.
    PrivateSecretService() : dir_("trovane-secrets") {
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0 || ::access("/usr/bin/gnome-keyring-daemon", X_OK) != 0) return;
        const std::string bus = dir_.path() + "/bus", run = dir_.path() + "/run";
        ::mkdir(run.c_str(), 0700);
        // Set before the first start(), which copies it into the environment of each daemon.
        address_ = "unix:path=" + bus;
        dbus_ = start({"/usr/bin/dbus-daemon", "--session", "--nofork", "--address=" + address_}, "");
        // Waits for the socket to appear, at most 500 sleeps of 10 ms, about 5 seconds.
        for (int i = 0; i < 500 && ::access(bus.c_str(), F_OK) != 0; ++i) ::usleep(10000);
        // With --unlock the daemon reads the password of the login keyring from its standard
        // input, so "test" is piped in.
        keyring_ = start({"/usr/bin/gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, "test");
        // The unlocked login keyring is there once its file is.
        const std::string login = dir_.path() + "/data/keyrings/login.keyring";
        for (int i = 0; i < 500 && ::access(login.c_str(), F_OK) != 0; ++i) ::usleep(10000);
    }
    ~PrivateSecretService() {
        // The keyring goes before the bus it is connected to. Waiting reaps each child and makes
        // sure it has ended before dir_ is destroyed, which happens after this body.
        for (pid_t pid : {keyring_, dbus_}) {
            if (pid <= 0) continue;
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // Tells that both were forked, not that the service answers yet, so callers have to retry
    // their first request.
    bool running() const { return dbus_ > 0 && keyring_ > 0; }
    const std::string& address() const { return address_; }
    const std::string& home() const { return dir_.path(); }

private:
    // Runs a program with the given text as its whole standard input and its output discarded.
    // Returns the child's pid, or -1 if the pipe or the fork fails.
    pid_t start(const std::vector<std::string>& argv, const std::string& input) {
        int in[2];
        if (::pipe(in) != 0) return -1;
        // This replaces the inherited environment entirely, so the daemons learn nothing of the
        // user's session. XDG_DATA_HOME is what puts the login keyring under data/keyrings, where
        // the constructor waits for it.
        std::vector<std::string> envs = {"HOME=" + dir_.path(), "XDG_DATA_HOME=" + dir_.path() + "/data",
                                         "XDG_RUNTIME_DIR=" + dir_.path() + "/run",
                                         "DBUS_SESSION_BUS_ADDRESS=" + address_, "PATH=/usr/bin:/bin"};
        // The pointers refer into argv and envs, which outlive the fork, and both arrays end in a
        // null as execve requires. Building them beforehand leaves the child only system calls to
        // make.
        std::vector<char*> args, env;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (auto& e : envs) env.push_back(const_cast<char*>(e.c_str()));
        env.push_back(nullptr);
        pid_t pid = ::fork();
        // The child leaves through _exit if execve fails, so it never runs the test program's exit
        // handlers or returns into the tests.
        if (pid == 0) {
            ::dup2(in[0], 0);
            ::close(in[0]);
            ::close(in[1]);  // else the password never ends
            int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execve(args[0], args.data(), env.data());
            ::_exit(127);
        }
        ::close(in[0]);
        // A few bytes fit in the pipe's buffer, so this does not wait for the child to read.
        // Closing the end afterwards gives the child its end of input.
        if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {}
        ::close(in[1]);
        return pid;
    }

    support::TempDir dir_;
    std::string address_;
    pid_t dbus_ = -1, keyring_ = -1;
};

TEST(Keychain, TheKeyGoesIntoTheSecretServiceWhereTheSessionBusOffersOne) {
    PrivateSecretService service;
    if (!service.running()) GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon is not installed";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", service.address().c_str(), 1);
    ::unsetenv("TROVANE_KEY_STORE");
    // A destructor puts the environment back even when an ASSERT leaves early. Being declared
    // after the service, it runs before the daemons are stopped, and later tests are back on the
    // key file.
    struct Restore {
        ~Restore() {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
            ::setenv("TROVANE_KEY_STORE", "file", 1);
        }
    } restore;

    auto kc = Keychain::defaultKeychain();
    ns::Error err;
    // Set inside the loop condition, so the loop ends at the first success or after 200 sleeps of
    // 20 ms, about 4 seconds. The error then holds the outcome of the last failed try.
    bool stored = false;
    // The service takes its name on the bus shortly after it starts.
    for (int i = 0; i < 200 && !(stored = kc->setPassword("site", "ann", "in-the-service", &err)); ++i) ::usleep(20000);
    ASSERT_TRUE(stored) << err.localizedDescription();
    EXPECT_EQ(kc->keyLocation().find("Secret Service"), 0u) << kc->keyLocation();
    // This covers the failed tries above too: none of them may have left a key file as a fallback.
    EXPECT_TRUE(ns::FileManager::defaultManager().contentsOfDirectoryAtPath(std::getenv("TROVANE_KEY_FOLDER")).empty())
        << "no key file beside the service";

    Keychain next(kc->storePath().substr(0, kc->storePath().rfind('/')));
    EXPECT_EQ(next.password("site", "ann").value_or(""), "in-the-service");
}

} // namespace

// A damaged store is told of once, with its place, and the damaged bytes are
// kept aside at once, before anything could write over them.
TEST(Keychain, ADamagedStoreIsToldOfOnceAndKeptAsideAsItWas) {
    auto kc = Keychain::defaultKeychain();
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"a flipped byte", [](std::string& s) { s[s.size() / 2] ^= 1; }},
        {"cut short", [](std::string& s) { s.resize(10); }},
        {"empty", [](std::string& s) { s.clear(); }},
        {"random bytes", [](std::string& s) { s = std::string(200, '\x5a'); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(kc->setPassword("site", "ann", "secret"));
        // An item under another service, to show below that the whole store is gone after the
        // damage and not just the item first asked for.
        ASSERT_TRUE(kc->setPassword("dropbox", "token", "t0k3n"));
        std::string bytes = contents(kc->storePath());
        c.damage(bytes);
        ns::DataIO::writeText(kc->storePath(), bytes);

        std::vector<ns::Value> told;
        // The observer and the log sink capture locals of this pass by reference, so both are
        // taken off before it ends. Only EXPECT is used in between, since an ASSERT would return
        // with them still installed.
        auto token = ns::NotificationCenter::defaultCenter().addObserver(
            sys::KeychainStoreWasDamagedNotification, ns::Value(),
            [&](const ns::Notification& n) { told.push_back(n.userInfo); });
        std::vector<std::string> logs;
        ns::setLogSink([&](const std::string& line) { logs.push_back(line); });
        ns::Error err;
        EXPECT_FALSE(kc->password("site", "ann", &err));
        EXPECT_EQ(err.code(), Keychain::IOError);
        EXPECT_NE(err.localizedDescription().find(kc->storePath()), std::string::npos) << err.localizedDescription();
        // Once: the next reads find no store.
        ns::Error again;
        EXPECT_FALSE(kc->password("dropbox", "token", &again));
        EXPECT_EQ(again.code(), Keychain::ItemNotFound);
        ns::setLogSink({});
        ns::NotificationCenter::defaultCenter().removeObserver(token);

        // Fatal, because the lines below index the first entry.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0][sys::KeychainStorePathKey].asString(), kc->storePath());
        std::string kept = told[0][sys::KeychainDamagedStoreKeptAtKey].asString();
        EXPECT_EQ(kept, kc->damagedStoreKeptAt());
        ASSERT_FALSE(kept.empty());
        // Compared as a bool so that a failure does not print the binary contents.
        EXPECT_TRUE(contents(kept) == bytes) << "kept as it was";
        EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(kc->storePath()));
        int lines = 0;
        // Each comparison adds 0 or 1. A line counts only if it names both the store and the place
        // of the copy, so unrelated log lines do no harm.
        for (const auto& l : logs) lines += l.find(kc->storePath()) != std::string::npos && l.find(kept) != std::string::npos;
        EXPECT_EQ(lines, 1);
        ::unlink(kept.c_str());
    }
}
