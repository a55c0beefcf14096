#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/Bundle.h"
#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/Singletons.h"
#include "support/TempDir.h"

using ns::Bundle;
using ns::Container;
using ns::FileManager;

TEST(Container, HasThePlatformsShape) {
    auto& fm = FileManager::defaultManager();
    std::string home = Container::homeDirectory();
    std::string apps = Container::baseDirectory() + "/Applications/";
    ASSERT_EQ(home.compare(0, apps.size(), apps), 0) << home;
    EXPECT_EQ(home.size(), apps.size() + 36);
    for (const auto& sub : {Container::documentsDirectory(), Container::libraryDirectory(),
                            Container::cachesDirectory(), Container::preferencesDirectory()}) {
        bool isDir = false;
        EXPECT_TRUE(fm.fileExistsAtPath(sub, &isDir) && isDir) << sub;
    }
    EXPECT_EQ(Container::documentsDirectory(), home + "/Documents");
    EXPECT_EQ(Container::cachesDirectory(), home + "/Library/Caches");
    EXPECT_EQ(ns::TemporaryDirectory(), home + "/tmp/");
    EXPECT_EQ(ns::HomeDirectory(), home);
    EXPECT_TRUE(fm.fileExistsAtPath(ns::TemporaryDirectory()));

    EXPECT_EQ(ns::SearchPathForDirectoriesInDomains(ns::DocumentDirectory, ns::UserDomainMask, true),
              std::vector<std::string>{home + "/Documents"});
    EXPECT_EQ(ns::SearchPathForDirectoriesInDomains(ns::CachesDirectory, ns::UserDomainMask, true),
              std::vector<std::string>{home + "/Library/Caches"});
    EXPECT_EQ(ns::SearchPathForDirectoriesInDomains(ns::LibraryDirectory, ns::UserDomainMask, false),
              std::vector<std::string>{"~/Library"});
    EXPECT_TRUE(ns::SearchPathForDirectoriesInDomains(ns::DocumentDirectory, ns::SystemDomainMask, true).empty());

    EXPECT_EQ(Container::containerRelativePath(home + "/Documents/a.mp3"), "Documents/a.mp3");
    EXPECT_EQ(Container::containerRelativePath("/elsewhere/a.mp3"), "");
    EXPECT_EQ(Container::absolutePath("Library/Caches/x"), home + "/Library/Caches/x");
}

TEST(Container, TheUUIDFolderIsReused) {
    support::TempDir base;
    ASSERT_TRUE(Container::setUp(base.path()));
    std::string first = Container::homeDirectory();
    ASSERT_TRUE(Container::setUp(base.path() + "/"));
    EXPECT_EQ(Container::homeDirectory(), first);
    // With several, the first in name order wins.
    FileManager::defaultManager().createDirectoryAtPath(base.file("Applications/00000000-0000-4000-8000-000000000000"),
                                                        false);
    FileManager::defaultManager().createDirectoryAtPath(base.file("Applications/not-a-uuid"), false);
    ASSERT_TRUE(Container::setUp(base.path()));
    EXPECT_EQ(Container::homeDirectory(), base.file("Applications/00000000-0000-4000-8000-000000000000"));
    EXPECT_TRUE(FileManager::defaultManager().fileExistsAtPath(Container::documentsDirectory()));
}

TEST(Container, CommandLineAndDefaultBase) {
    support::TempDir base;
    std::string flag = "--container", dirArg = base.file("chosen");
    char* argv[] = {const_cast<char*>("trovane"), flag.data(), dirArg.data(), nullptr};
    ASSERT_TRUE(Container::setUpFromArguments(3, argv));
    EXPECT_EQ(Container::baseDirectory(), base.file("chosen"));
    std::string joined = "--container=" + base.file("joined");
    char* argv2[] = {const_cast<char*>("trovane"), joined.data(), nullptr};
    ASSERT_TRUE(Container::setUpFromArguments(2, argv2));
    EXPECT_EQ(Container::baseDirectory(), base.file("joined"));

    const char* saved = std::getenv("XDG_DATA_HOME");
    std::string keep = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", base.file("xdg").c_str(), 1);
    EXPECT_EQ(Container::defaultBase(), base.file("xdg") + "/trovane");
    if (saved) ::setenv("XDG_DATA_HOME", keep.c_str(), 1);
    else ::unsetenv("XDG_DATA_HOME");

    support::TempDir file;
    EXPECT_FALSE(Container::setUp(file.write("plain", "x") + "/below"));
}

TEST(Bundle, MainBundleReadsInfoPlist) {
    auto b = Bundle::mainBundle();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->shortVersion(), "1.0");
    EXPECT_EQ(b->buildVersion(), "1");
    EXPECT_EQ(b->objectForInfoDictionaryKey(ns::BundleDisplayNameKey).asString(), "Trovane");
    EXPECT_FALSE(b->bundleIdentifier().empty());
    EXPECT_EQ(b->pathForResource("Info", "plist"), b->resourcePath() + "/Info.plist");
    EXPECT_EQ(b->pathForResource("Info.plist", ""), b->resourcePath() + "/Info.plist");
    ASSERT_TRUE(b->URLForResource("Info", "plist"));
    EXPECT_EQ(b->URLForResource("Info", "plist")->scheme(), "file");
    EXPECT_FALSE(b->URLForResource("Nothing", "here"));
}

TEST(Bundle, ResourcesAndLocalizedFolders) {
    support::TempDir res;
    res.write("Info.plist", "{ CFBundleShortVersionString = \"2.5\"; CFBundleIdentifier = org.example.test; }");
    res.write("html/page.html", "<p/>");
    res.write("html/other.html", "<p/>");
    res.write("en.lproj/Root.strings", "\"a\" = \"b\";");
    res.write("Base.lproj/Only.base", "x");
    res.write("secret.txt", "s");
    auto b = Bundle::bundleWithPath(res.path());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->shortVersion(), "2.5");
    EXPECT_EQ(b->bundleIdentifier(), "org.example.test");
    EXPECT_EQ(b->pathForResource("page", "html", "html"), res.file("html/page.html"));
    EXPECT_EQ(b->pathForResource("Root", "strings"), res.file("en.lproj/Root.strings"));
    EXPECT_EQ(b->pathForResource("Only", ".base"), res.file("Base.lproj/Only.base"));
    EXPECT_EQ(b->pathForResource("missing", "html"), "");
    EXPECT_EQ(b->pathForResource("../secret", "txt", "html"), "");
    EXPECT_EQ(b->pathsForResourcesOfType("html", "html"),
              (std::vector<std::string>{res.file("html/other.html"), res.file("html/page.html")}));
    EXPECT_FALSE(Bundle::bundleWithPath(res.file("none")));

    auto empty = Bundle::bundleWithPath(res.file("html"));
    EXPECT_TRUE(empty->infoDictionary().isDict());
    EXPECT_EQ(empty->shortVersion(), "");
}

TEST(Bundle, EnvironmentPicksTheMainBundle) {
    support::TempDir res;
    res.write("Info.plist", "<plist><dict><key>CFBundleVersion</key><string>77</string></dict></plist>");
    const char* saved = std::getenv("TROVANE_RESOURCES");
    std::string keep = saved ? saved : "";
    ::setenv("TROVANE_RESOURCES", res.path().c_str(), 1);
    ns::Singletons::resetAll();
    EXPECT_EQ(Bundle::mainBundle()->buildVersion(), "77");
    if (saved) ::setenv("TROVANE_RESOURCES", keep.c_str(), 1);
    else ::unsetenv("TROVANE_RESOURCES");
    ns::Singletons::resetAll();
    EXPECT_EQ(Bundle::mainBundle()->buildVersion(), "1");
}
