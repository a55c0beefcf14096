#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "bookmarks/PasswordManager.h"
#include "foundation/FileManager.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/PropertyList.h"
#include "foundation/Singletons.h"
#include "system/Keychain.h"

namespace {

// A missing file reads as empty text. A check that a word is absent therefore also needs some sign
// that the file is there.
std::string fileText(const std::string& user) {
    auto bytes = ns::FileManager::defaultManager().contentsAtPath(PasswordManager::pathForUser(user));
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The stored archive as plain values: {"$objects": ...} resolved is overkill here;
// the decoded store is what the next process would see.
ns::Ref<PasswordManager> relaunch(const std::string& user) {
    // Without the reset, instanceWithID would hand back the instance in memory and the file would
    // not be read. The reset covers all users, and references taken earlier still point to the old
    // instance, so go on with the returned one.
    ns::Singletons::resetAll();
    return PasswordManager::instanceWithID(user);
}

// Takes a copy, so the caller's list keeps its order. The tests compare sorted lists because they
// do not rely on the order in which hosts and logins come out.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Writes the archive of an older version, which kept passwords in "Storage".
class LegacyHostStorage : public ns::Object, public ns::Coding {
public:
    std::string host;
    // Maps each login to its password in plain text.
    ns::Value::Dictionary storage;
    // The key strings are the file format and must stay as they are for the store to find the
    // values. The last login is "bob" whatever the storage holds, so only a host with a bob entry
    // can be checked for it.
    void encodeWithCoder(ns::KeyedArchiver& c) const override {
        c.encodeObject(host, "Host name");
        c.encodeBool(true, "Is caching");
        c.encodeObject("bob", "Last login");
        c.encodeObject(ns::Value(storage), "Storage");
    }
    // Left empty because these classes are only written; after the names are swapped, the store's
    // own classes do the reading.
    void initWithCoder(ns::KeyedUnarchiver&) override {}
};
class LegacyPasswordManager : public ns::Object, public ns::Coding {
public:
    // Maps the host name, as the old file spelled it, to an archived LegacyHostStorage.
    ns::Value::Dictionary hosts;
    void encodeWithCoder(ns::KeyedArchiver& c) const override {
        c.encodeObject(ns::Value(hosts), "Dictionary");
        c.encodeBool(true, "Is caching");
    }
    void initWithCoder(ns::KeyedUnarchiver&) override {}
};

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again: "aa" with "a" turned into "aaaa"-style pairs ends after two steps. The
// searched text must not be empty, since an empty match is found at every position.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

} // namespace

TEST(PasswordManagerTest, FirstRequestWritesAnEmptyStoreWithSavingOn) {
    auto store = PasswordManager::instanceWithID("Admin");
    // Both requests must give the same object, or two copies of one user's store could overwrite
    // each other's file.
    EXPECT_EQ(store, PasswordManager::instanceWithID("Admin"));
    EXPECT_TRUE(store->isCaching());
    EXPECT_TRUE(store->cachingHostList().empty());
    // No setter has been called: asking for the store is enough to create the file.
    ASSERT_TRUE(ns::FileManager::defaultManager().fileExistsAtPath(PasswordManager::pathForUser("Admin")));
    EXPECT_EQ(PasswordManager::pathForUser("Admin").substr(PasswordManager::pathForUser("Admin").rfind('/') + 1),
              "passwordsAdmin.plist");
    EXPECT_TRUE(PasswordManager::isValidInstanceAtPath(PasswordManager::pathForUser("Admin")));
    EXPECT_TRUE(relaunch("Admin")->isCaching());
}

TEST(PasswordManagerTest, SavesFindsAndReplacesLoginsPerHost) {
    auto store = PasswordManager::instanceWithID("Admin");
    store->setPassword(std::string("s3cret-one"), std::string("alice"), std::string("mail.example"));
    store->setPassword(std::string("s3cret-two"), std::string("bob"), std::string("mail.example"));
    store->setPassword(std::string("other"), std::string("alice"), std::string("shop.example"));
    // Saving again for alice replaces her password and makes her the last login once more, after
    // bob.
    store->setPassword(std::string("s3cret-new"), std::string("alice"), std::string("mail.example"));
    // A missing password or login stores nothing, and carol does not become the last login either.
    // Empty strings are real values and are kept, as the next call shows.
    store->setPassword(std::nullopt, std::string("carol"), std::string("mail.example"));
    store->setPassword(std::string("x"), std::nullopt, std::string("mail.example"));
    store->setPassword(std::string(""), std::string(""), std::string("empty.example"));

    auto again = relaunch("Admin");
    // A host given without a scheme is filed under https, and the lookups below find it by its
    // bare name all the same.
    EXPECT_EQ(sorted(again->cachingHostList()),
              (std::vector<std::string>{"https://empty.example", "https://mail.example", "https://shop.example"}));
    EXPECT_EQ(sorted(*again->loginListForHost("mail.example")), (std::vector<std::string>{"alice", "bob"}));
    EXPECT_EQ(again->passwordForLogin("alice", "mail.example"), "s3cret-new");
    EXPECT_EQ(again->passwordForLogin("bob", "mail.example"), "s3cret-two");
    EXPECT_EQ(again->passwordForLogin("alice", "shop.example"), "other");
    EXPECT_EQ(again->passwordForLogin("", "empty.example"), "");
    EXPECT_EQ(again->lastLoginForHost("mail.example"), "alice");
    EXPECT_EQ(again->passwordForLogin("carol", "mail.example"), std::nullopt);
    EXPECT_EQ(again->passwordForLogin("alice", "unknown.example"), std::nullopt);
    // An unknown host gives no list at all, while a known host without logins gives an empty one.
    // Callers have to tell the two apart before they dereference.
    EXPECT_EQ(again->loginListForHost("unknown.example"), std::nullopt);
    EXPECT_EQ(again->lastLoginForHost("unknown.example"), std::nullopt);

    // The file names hosts and logins but never a password.
    const std::string text = fileText("Admin");
    // Finding the host first proves that the file was read. The prefix below then covers all three
    // passwords that were saved for mail.example.
    EXPECT_NE(text.find("mail.example"), std::string::npos);
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(text.find("other"), std::string::npos);
}

TEST(PasswordManagerTest, RemovingLoginsKeepsOrClearsTheLastLogin) {
    auto store = PasswordManager::instanceWithID("Admin");
    store->setPassword(std::string("p1"), std::string("alice"), std::string("h"));
    store->setPassword(std::string("p2"), std::string("bob"), std::string("h"));
    // The removals are made on the host's own object, not through the store, and still have to
    // reach the file, as the relaunch below shows.
    auto host = store->storageForHost("h");
    host->removeAuthForLogin(std::string("alice"));
    // Bob was saved last, so removing alice leaves the last login alone. Removing bob himself
    // clears it.
    EXPECT_EQ(store->lastLoginForHost("h"), "bob");
    host->removeAuthForLogin(std::nullopt);
    host->removeAuthForLogin(std::string("bob"));
    EXPECT_EQ(store->lastLoginForHost("h"), std::nullopt);
    auto again = relaunch("Admin");
    // The host stays in the file after its last login is gone, so the list is there but empty.
    EXPECT_TRUE(again->loginListForHost("h")->empty());
    EXPECT_EQ(again->lastLoginForHost("h"), std::nullopt);
    EXPECT_TRUE(sys::Keychain::defaultKeychain()->accounts(HostStorage::keychainService("Admin")).empty());
}

TEST(PasswordManagerTest, NeverForThisWebsiteAndBackOn) {
    auto store = PasswordManager::instanceWithID("Guest");
    // Switching off a host the store has not seen creates an entry for it, because the refusal has
    // to be remembered.
    store->setIsCaching(false, "unknown.example");
    EXPECT_EQ(store->noCachingHostList(), std::vector<std::string>{"https://unknown.example"});
    EXPECT_FALSE(store->isCachingForHost("unknown.example"));
    EXPECT_TRUE(store->isCachingForHost("never-seen.example"));
    store->setPassword(std::string("p"), std::string("u"), std::string("unknown.example"));
    // The password was dropped, but the host has an entry from the switch, so the list is empty
    // and not missing.
    EXPECT_TRUE(store->loginListForHost("unknown.example")->empty());
    store->setIsCaching(true, "never-seen.example");
    // On is already the default for an unseen host, so switching it on adds no entry.
    EXPECT_EQ(store->storageForHost("never-seen.example"), nullptr);

    // A host with logins keeps them while off and takes them back into "Dictionary".
    store->setPassword(std::string("pw"), std::string("me"), std::string("site.example"));
    store->setIsCaching(false, "site.example");
    // This login comes while the host is off and must not be stored; after the relaunch only "me"
    // is listed.
    store->setPassword(std::string("pw2"), std::string("me2"), std::string("site.example"));
    auto off = relaunch("Guest");
    EXPECT_EQ(sorted(off->noCachingHostList()), (std::vector<std::string>{"https://site.example", "https://unknown.example"}));
    // A host is in one of the two lists at a time: site.example has left this one although it
    // still has a login.
    EXPECT_TRUE(off->cachingHostList().empty());
    EXPECT_EQ(*off->loginListForHost("https://site.example"), std::vector<std::string>{"me"});
    off->setIsCaching(true, "site.example");
    auto on = relaunch("Guest");
    EXPECT_EQ(on->cachingHostList(), std::vector<std::string>{"https://site.example"});
    EXPECT_EQ(on->noCachingHostList(), std::vector<std::string>{"https://unknown.example"});
    // The password from before the switch is found again after off, relaunch, on and another
    // relaunch.
    EXPECT_EQ(on->passwordForLogin("me", "site.example"), "pw");
}

TEST(PasswordManagerTest, UserSwitchOffKeepsTheFileButHostSwitchesWork) {
    auto store = PasswordManager::instanceWithID("Admin");
    store->setIsCaching(false);
    // Taken after the switch, because the switch itself is saved and changes the file. From here
    // on a refused password must leave the text exactly the same.
    const std::string before = fileText("Admin");
    store->setPassword(std::string("p"), std::string("u"), std::string("h.example"));
    EXPECT_EQ(fileText("Admin"), before);
    EXPECT_EQ(store->storageForHost("h.example"), nullptr);
    // A refusal for one host is still recorded and saved while the user's own switch is off.
    store->setIsCaching(false, "h.example");
    auto again = relaunch("Admin");
    EXPECT_FALSE(again->isCaching());
    EXPECT_EQ(again->noCachingHostList(), std::vector<std::string>{"https://h.example"});
}

TEST(PasswordManagerTest, RemoveHostAndClearDropCredentials) {
    auto store = PasswordManager::instanceWithID("Admin");
    auto keychain = sys::Keychain::defaultKeychain();
    const std::string service = HostStorage::keychainService("Admin");
    store->setPassword(std::string("p"), std::string("u"), std::string("a.example"));
    store->setPassword(std::string("p"), std::string("v"), std::string("a.example"));
    store->setPassword(std::string("q"), std::string("u"), std::string("b.example"));
    store->setIsCaching(false, "c.example");
    // Two logins at a.example and one at b.example make three; c.example is only switched off and
    // has no password. Removing a.example then leaves 3 - 2 = 1.
    EXPECT_EQ(keychain->accounts(service).size(), 3u);
    store->removeHost("a.example");
    EXPECT_EQ(store->storageForHost("a.example"), nullptr);
    EXPECT_EQ(keychain->accounts(service).size(), 1u);
    EXPECT_EQ(relaunch("Admin")->cachingHostList(), std::vector<std::string>{"https://b.example"});

    // The relaunch above replaced the instance, so the store is fetched again; otherwise the calls
    // below would go to the old object.
    store = PasswordManager::instanceWithID("Admin");
    // Switched off before clearing to show that clear empties both host lists and the keychain but
    // leaves this setting alone.
    store->setIsCaching(false);
    store->clear();
    EXPECT_TRUE(keychain->accounts(service).empty());
    auto again = relaunch("Admin");
    EXPECT_TRUE(again->cachingHostList().empty());
    EXPECT_TRUE(again->noCachingHostList().empty());
    EXPECT_FALSE(again->isCaching());
}

TEST(PasswordManagerTest, UsersAreIndependent) {
    // Login and host are the same for both users and only the passwords differ, so a keychain
    // entry shared between users would show up as the wrong password.
    PasswordManager::instanceWithID("Admin")->setPassword(std::string("a"), std::string("u"), std::string("h"));
    PasswordManager::instanceWithID("Guest")->setPassword(std::string("g"), std::string("u"), std::string("h"));
    PasswordManager::instanceWithID("Guest")->setPassword(std::string("g"), std::string("x"), std::string("g-only"));
    // The relaunch drops Guest's instance as well, so the checks on Guest below also read from its
    // file.
    EXPECT_EQ(relaunch("Admin")->passwordForLogin("u", "h"), "a");
    EXPECT_EQ(PasswordManager::instanceWithID("Admin")->storageForHost("g-only"), nullptr);
    EXPECT_EQ(PasswordManager::instanceWithID("Guest")->passwordForLogin("u", "h"), "g");
    PasswordManager::instanceWithID("Guest")->removeHost("h");
    EXPECT_EQ(PasswordManager::instanceWithID("Admin")->passwordForLogin("u", "h"), "a");
    // No user at all means the shared instance, and an empty user name gives a file name with
    // nothing between "passwords" and the extension.
    EXPECT_EQ(PasswordManager::instanceWithID(std::nullopt), PasswordManager::instance());
    EXPECT_NE(PasswordManager::pathForUser("").find("/passwords.plist"), std::string::npos);
}

TEST(PasswordManagerTest, ADamagedFileIsKeptAsideWithItsPasswordsInTheKeychain) {
    const std::string path = PasswordManager::pathForUser("Admin");
    auto& fm = ns::FileManager::defaultManager();
    struct Case {
        const char* what;
        ns::Bytes bytes;
        // Tells whether the file decodes as an archive, whatever object is in it. The last case
        // decodes to a string, so it passes this test and still must not be taken for a store.
        bool decodes;
    } cases[] = {
        {"garbage", {'b', 'p', 'l', 'i', 's', 't', '0', '0', 1, 2, 3}, false},
        {"a plain property list", ns::PropertyList::write(ns::Value::array({1, 2}), ns::PropertyList::Format::Binary),
         false},
        {"an archive of another class", ns::KeyedArchiver::archivedData(ns::Value("text")), true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts a password in the keychain first, so that the round can show it outlives the
        // damaged file.
        PasswordManager::instanceWithID("Admin")->setPassword(std::string("p"), std::string("u"), std::string("h"));
        // The instance in memory has to go before the file is overwritten, or the next request
        // would not look at the new bytes.
        ns::Singletons::resetAll();
        // Removes the copy set aside in the round before, so that the comparison below can only
        // see this round's file.
        for (const auto& name : fm.contentsOfDirectoryAtPath(path.substr(0, path.rfind('/'))))
            if (name.find(".damaged") != std::string::npos) fm.removeItemAtPath(path.substr(0, path.rfind('/') + 1) + name);
        ASSERT_TRUE(fm.createFileAtPath(path, c.bytes));
        // Has to be asked before the store is requested, because that request puts a fresh, valid
        // file in this place.
        EXPECT_EQ(PasswordManager::isValidInstanceAtPath(path), c.decodes);
        auto store = PasswordManager::instanceWithID("Admin");
        EXPECT_TRUE(store->isCaching());
        EXPECT_TRUE(store->cachingHostList().empty());
        EXPECT_EQ(fm.contentsAtPath(path + ".damaged").value_or(ns::Bytes{}), c.bytes) << "kept aside as it was";
        EXPECT_EQ(sys::Keychain::defaultKeychain()->password(HostStorage::keychainService("Admin"),
                                                            HostStorage::keychainAccount("https://h", "u")),
                  "p")
            << "the password stays for the kept file";
        EXPECT_TRUE(PasswordManager::isValidInstanceAtPath(path));
        EXPECT_TRUE(relaunch("Admin")->isCaching());
    }
}

TEST(PasswordManagerTest, PasswordsOfAnOlderFileMoveToTheKeychain) {
    ns::Coding::registerClass<LegacyPasswordManager>("LegacyPasswordManager");
    ns::Coding::registerClass<LegacyHostStorage>("LegacyHostStorage");
    auto legacy = ns::make<LegacyPasswordManager>();
    auto host = ns::make<LegacyHostStorage>();
    host->host = "old.example";
    // The empty password checks that a login with nothing to move is kept too: eve is still listed
    // after the relaunch.
    host->storage = {{"bob", ns::Value("plain-pass")}, {"eve", ns::Value("")}};
    legacy->hosts["old.example"] = ns::Value(host);
    // XML keeps the class names as plain text that can be swapped for names of another length. In
    // a binary property list that would upset the stored lengths and offsets.
    ns::Bytes xml = ns::KeyedArchiver::archivedData(ns::Value(legacy), nullptr, ns::PropertyList::Format::XML);
    std::string text(xml.begin(), xml.end());
    // The tags around the name limit the swap to whole strings, so a longer text that merely
    // contains the name stays as it is.
    replaceAll(text, "<string>LegacyPasswordManager</string>", "<string>PasswordManager</string>");
    replaceAll(text, "<string>LegacyHostStorage</string>", "<string>HostStorage</string>");
    const std::string path = PasswordManager::pathForUser("Admin");
    auto& fm = ns::FileManager::defaultManager();
    // No store has been requested yet in this test, so the directory is created here before the
    // file is written.
    fm.createDirectoryAtPath(path.substr(0, path.rfind('/')), true);
    ASSERT_TRUE(fm.createFileAtPath(path, ns::Bytes(text.begin(), text.end())));

    auto store = PasswordManager::instanceWithID("Admin");
    EXPECT_EQ(store->passwordForLogin("bob", "old.example"), "plain-pass");
    EXPECT_EQ(store->lastLoginForHost("old.example"), "bob");
    // No setter has run: loading the old file is enough to move the password and save the file
    // without it.
    EXPECT_EQ(fileText("Admin").find("plain-pass"), std::string::npos);
    auto again = relaunch("Admin");
    EXPECT_EQ(again->passwordForLogin("bob", "old.example"), "plain-pass");
    EXPECT_EQ(sorted(*again->loginListForHost("old.example")), (std::vector<std::string>{"bob", "eve"}));
    // The login stays in the storage as a key, with its password blanked, which is how the host
    // can still list it.
    EXPECT_EQ(again->storageForHost("old.example")->storage().at("bob"), "");
}

TEST(PasswordManagerTest, APasswordTheKeychainCannotTakeStaysInTheFile) {
    // A keychain whose key is away refuses every write.
    auto keychain = sys::Keychain::defaultKeychain();
    // This first write makes sure that there is a key file to move away.
    ASSERT_TRUE(keychain->setPassword("other", "x", "y"));
    const std::string key = keychain->keyLocation();
    // The key is moved and not deleted, since the same key has to come back further down.
    ASSERT_EQ(::rename(key.c_str(), (key + ".away").c_str()), 0);

    ns::Coding::registerClass<LegacyPasswordManager>("LegacyPasswordManager");
    ns::Coding::registerClass<LegacyHostStorage>("LegacyHostStorage");
    auto legacy = ns::make<LegacyPasswordManager>();
    auto host = ns::make<LegacyHostStorage>();
    host->host = "old.example";
    host->storage = {{"bob", ns::Value("plain-pass")}};
    legacy->hosts["old.example"] = ns::Value(host);
    ns::Bytes xml = ns::KeyedArchiver::archivedData(ns::Value(legacy), nullptr, ns::PropertyList::Format::XML);
    std::string text(xml.begin(), xml.end());
    replaceAll(text, "<string>LegacyPasswordManager</string>", "<string>PasswordManager</string>");
    replaceAll(text, "<string>LegacyHostStorage</string>", "<string>HostStorage</string>");
    const std::string path = PasswordManager::pathForUser("Admin");
    auto& fm = ns::FileManager::defaultManager();
    fm.createDirectoryAtPath(path.substr(0, path.rfind('/')), true);
    ASSERT_TRUE(fm.createFileAtPath(path, ns::Bytes(text.begin(), text.end())));

    auto store = PasswordManager::instanceWithID("Admin");
    // The keychain refused the password, so it can only be answered from what the old file held.
    EXPECT_EQ(store->passwordForLogin("bob", "old.example"), "plain-pass");
    // Another change saves the file: the password is still in it.
    store->setIsCaching(false, "old.example");
    // A save that blanked the password before the keychain had accepted it would lose it for good.
    EXPECT_NE(fileText("Admin").find("plain-pass"), std::string::npos);

    // With the key back, the next launch moves it.
    ASSERT_EQ(::rename((key + ".away").c_str(), key.c_str()), 0);
    auto again = relaunch("Admin");
    // The host was switched off above, so this also shows that hosts in the switched-off list have
    // their passwords moved.
    EXPECT_EQ(again->passwordForLogin("bob", "old.example"), "plain-pass");
    EXPECT_EQ(fileText("Admin").find("plain-pass"), std::string::npos);
}

TEST(PasswordManagerTest, DescriptionsShowNoSecrets) {
    auto store = PasswordManager::instanceWithID("Admin");
    store->setPassword(std::string("hunter2"), std::string("alice"), std::string("h.example"));
    EXPECT_EQ(store->storageForHost("h.example")->description().find("hunter2"), std::string::npos);
}

TEST(PasswordManagerTest, SitesAreTheOriginsOfWhatIsTyped) {
    struct Case {
        const char* text;
        const char* origin;
    } cases[] = {
        {"mail.example", "https://mail.example"},
        {"  Mail.Example/login?x=1 ", "https://mail.example"},
        {"HTTP://Mail.Example:80/login", "http://mail.example"},
        {"https://a.example:443/", "https://a.example"},
        {"https://a.example:8443/p", "https://a.example:8443"},
        {"127.0.0.1:8080", "https://127.0.0.1:8080"},
        {"http://127.0.0.1:8080/form.html", "http://127.0.0.1:8080"},
        {"", ""},
        {"two words", ""},
        {"about:blank", ""},
    };
    for (auto& c : cases) EXPECT_EQ(PasswordManager::originForText(c.text), c.origin) << c.text;
    // The store files every host it is given under that origin.
    auto store = PasswordManager::instanceWithID("Admin");
    // A typed http scheme is kept and not raised to https, so this login belongs to the http site
    // alone.
    store->setPassword(std::string("pw"), std::string("ann"), std::string("HTTP://Shop.Example/cart"));
    EXPECT_EQ(store->cachingHostList(), std::vector<std::string>{"http://shop.example"});
    EXPECT_EQ(store->passwordForLogin("ann", "http://shop.example"), "pw");
    EXPECT_EQ(store->passwordForLogin("ann", "https://shop.example"), std::nullopt) << "another site";
}

TEST(PasswordManagerTest, BareHostsOfAnOlderFileBecomeTheirHttpsSiteThenTheirHttpSite) {
    ns::Coding::registerClass<LegacyPasswordManager>("LegacyPasswordManager");
    ns::Coding::registerClass<LegacyHostStorage>("LegacyHostStorage");
    auto legacy = ns::make<LegacyPasswordManager>();
    // Adds one host with a single login to the old store, using the host's spelling both as the
    // key and as the name inside the entry.
    auto entry = [&](const std::string& host, const std::string& login, const std::string& password) {
        auto h = ns::make<LegacyHostStorage>();
        h->host = host;
        h->storage = {{login, ns::Value(password)}};
        legacy->hosts[host] = ns::Value(h);
    };
    entry("old.example", "bob", "pw-old");
    entry("https://dup.example", "ann", "pw-https");
    entry("dup.example", "carl", "pw-bare");
    ns::Bytes xml = ns::KeyedArchiver::archivedData(ns::Value(legacy), nullptr, ns::PropertyList::Format::XML);
    std::string text(xml.begin(), xml.end());
    replaceAll(text, "<string>LegacyPasswordManager</string>", "<string>PasswordManager</string>");
    replaceAll(text, "<string>LegacyHostStorage</string>", "<string>HostStorage</string>");
    const std::string path = PasswordManager::pathForUser("Admin");
    auto& fm = ns::FileManager::defaultManager();
    fm.createDirectoryAtPath(path.substr(0, path.rfind('/')), true);
    ASSERT_TRUE(fm.createFileAtPath(path, ns::Bytes(text.begin(), text.end())));

    auto store = PasswordManager::instanceWithID("Admin");
    // Already in sorted order: after "http" the colon comes before the "s".
    const std::vector<std::string> sites{"http://dup.example", "https://dup.example", "https://old.example"};
    EXPECT_EQ(sorted(store->cachingHostList()), sites);
    EXPECT_EQ(store->passwordForLogin("bob", "https://old.example"), "pw-old");
    EXPECT_EQ(store->lastLoginForHost("https://old.example"), "bob");
    EXPECT_EQ(store->passwordForLogin("ann", "https://dup.example"), "pw-https");
    EXPECT_EQ(store->passwordForLogin("carl", "http://dup.example"), "pw-bare");
    EXPECT_EQ(store->passwordForLogin("bob", "http://old.example"), std::nullopt) << "not sent over plain http";
    // Nothing stays under the bare names, in the file or the keychain.
    for (auto& account : sys::Keychain::defaultKeychain()->accounts(HostStorage::keychainService("Admin")))
        EXPECT_NE(account.find("://"), std::string::npos) << account;
    // A second launch must find the names settled and not move them again.
    auto again = relaunch("Admin");
    EXPECT_EQ(sorted(again->cachingHostList()), sites);
    EXPECT_EQ(again->passwordForLogin("carl", "http://dup.example"), "pw-bare");
}
