#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <unistd.h>

#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "system/Keychain.h"
#include "support/TempDir.h"

namespace {

using sys::Keychain;

mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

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
    EXPECT_EQ(kc->accounts("site"), (std::vector<std::string>{"ann", "bob"}));

    // Binary secrets and an empty one survive as they are.
    ns::Bytes bin = {0, 1, 2, 0xff, 0};
    ASSERT_TRUE(kc->setPassword("bin", "k", bin));
    EXPECT_EQ(kc->passwordData("bin", "k").value_or(ns::Bytes{}), bin);
    ASSERT_TRUE(kc->setPassword("bin", "empty", std::string()));
    EXPECT_EQ(kc->password("bin", "empty").value_or("?"), "");

    EXPECT_TRUE(kc->deletePassword("site", "bob"));
    EXPECT_FALSE(kc->deletePassword("site", "bob", &err));
    EXPECT_EQ(err.code(), Keychain::ItemNotFound);
    EXPECT_TRUE(kc->deleteAll("other"));
    EXPECT_FALSE(kc->password("other", "ann"));
    EXPECT_TRUE(kc->password("site", "ann"));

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
    for (const char* plain : {"correct horse", "ann@example.com", "mail.example"})
        EXPECT_EQ(store.find(plain), std::string::npos) << plain;
    EXPECT_EQ(modeOf(kc->keyPath()), 0600u);
    EXPECT_EQ(modeOf(kc->storePath()), 0600u);
    EXPECT_EQ(contents(kc->keyPath()).size(), 32u);
    EXPECT_EQ(kc->description().find("correct"), std::string::npos);

    // Widened permissions are taken back on the next use.
    ::chmod(kc->keyPath().c_str(), 0644);
    EXPECT_TRUE(kc->password("mail.example", "ann@example.com"));
    EXPECT_EQ(modeOf(kc->keyPath()), 0600u);
}

TEST(Keychain, ADamagedStoreReadsAsAnErrorAndIsKeptAsideOnTheNextWrite) {
    auto kc = Keychain::defaultKeychain();
    ASSERT_TRUE(kc->setPassword("s", "a", "one"));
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
        ASSERT_TRUE(kc->setPassword("s", "a", "one"));
        std::string bytes = contents(kc->storePath());
        c.damage(bytes);
        ns::DataIO::writeText(kc->storePath(), bytes);
        ns::Error err;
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
    for (const auto& name : ns::FileManager::defaultManager().contentsOfDirectoryAtPath(folder))
        aside = aside || name.rfind("keychain.db.damaged-", 0) == 0;
    EXPECT_TRUE(aside);

    // Without its key the store cannot be read.
    ::unlink(kc->keyPath().c_str());
    ns::Error err;
    EXPECT_FALSE(kc->password("s", "b", &err));
    EXPECT_EQ(err.code(), Keychain::IOError);
}

} // namespace
