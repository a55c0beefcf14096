#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <stdexcept>

#include "core/BPUtils.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/KeyDerivation.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "support/RunLoopHelpers.h"
#include "system/Keychain.h"
#include "system/LocalNotificationCenter.h"
#include "system/SystemInfo.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"

TEST(BPUtils, FoldersAreTheContainers) {
    EXPECT_EQ(BPUtils::documentsFolder(), ns::Container::documentsDirectory());
    EXPECT_EQ(BPUtils::libraryFolder(), ns::Container::libraryDirectory());
}

TEST(BPUtils, ContainerRelativePaths) {
    EXPECT_EQ(BPUtils::relativePathFromAbsolutePath(BPUtils::documentsFolder() + "/Music/a.mp3"),
              "Documents/Music/a.mp3");
    EXPECT_EQ(BPUtils::relativePathFromAbsolutePath("/tmp/elsewhere/a.mp3"), "");
    EXPECT_EQ(BPUtils::relativePathFromAbsolutePath(""), "");
    // A path stored under an older container folder comes back in today's one.
    std::string old = "/var/mobile/Applications/0A1B-OLD/Documents/Music/a.mp3";
    EXPECT_EQ(BPUtils::absolutePathFromRelativePath(BPUtils::relativePathFromAbsolutePath(old)),
              BPUtils::documentsFolder() + "/Music/a.mp3");
    EXPECT_EQ(BPUtils::absolutePathFromRelativePath(""), "");
}

TEST(BPUtils, DomainFromURL) {
    struct Case {
        const char* url;
        std::optional<std::string> domain;
    } cases[] = {
        {"http://a.b.c.d/x?y", "c.d"},
        {"https://www.my-site.example:8080/", "my-site.example"},
        {"http://localhost/", std::nullopt},
        {"not a url", std::nullopt},
        {"mailto:someone", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(BPUtils::domainFromURL(c.url), c.domain) << c.url;
}

TEST(BPUtils, VersionToDouble) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {{"1.2", 1.2}, {"1.2.3", 1.23}, {"10.2", 10.2}, {"1", 0}, {"", 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(BPUtils::versionToDouble(c.text), c.value) << c.text;
}

TEST(BPUtils, VersionFlagsCompareNumerically) {
    ui::Device::currentDevice()->setSystemVersion("10.1");
    EXPECT_TRUE(BPUtils::isIOS8AndLater());
    EXPECT_TRUE(BPUtils::isIOS7AndLater());
    // Taken once: a later change of the version does not move them.
    ui::Device::currentDevice()->setSystemVersion("6.1");
    EXPECT_TRUE(BPUtils::isIOS8AndLater());
    ns::Singletons::resetAll();
    ui::Device::currentDevice()->setSystemVersion("6.1");
    EXPECT_FALSE(BPUtils::isIOS7AndLater());
    EXPECT_TRUE(BPUtils::isIOS5AndNewer());
}

TEST(BPUtils, PasscodeDigestIsSaltedAndStable) {
    std::string a = BPUtils::hash("1234");
    EXPECT_EQ(a, BPUtils::hash("1234"));
    EXPECT_NE(a, BPUtils::hash("1235"));
    EXPECT_EQ(a.find("1234"), std::string::npos);
    // Another installation has another salt, so the same passcode gives another text.
    std::string saltFile = BPUtils::libraryFolder() + "/" + BPUtils::kPasscodeSaltFileName;
    ASSERT_TRUE(ns::FileManager::defaultManager().fileExistsAtPath(saltFile));
    ns::FileManager::defaultManager().removeItemAtPath(saltFile);
    EXPECT_NE(a, BPUtils::hash("1234"));
}

namespace {

// The digest an older version stored: keyed by the salt file alone.
std::string saltOnlyDigest(const std::string& code) {
    auto salt = ns::FileManager::defaultManager().contentsAtPath(BPUtils::libraryFolder() + "/" +
                                                                 BPUtils::kPasscodeSaltFileName);
    if (!salt) return "";
    auto key = ns::KeyDerivation::PBKDF2(code, *salt, ns::KeyDerivation::kDefaultIterations, 32);
    std::string hex;
    for (auto b : *key) hex += fmt::format("{:02x}", b);
    return fmt::format("pbkdf2-sha256${}${}", ns::KeyDerivation::kDefaultIterations, hex);
}

} // namespace

TEST(BPUtils, APasscodeCannotBeTestedWithTheContainerAlone) {
    const std::string stored = BPUtils::hash("1234");
    ASSERT_FALSE(stored.empty());
    EXPECT_TRUE(BPUtils::passcodeMatches("1234", stored));
    EXPECT_FALSE(BPUtils::passcodeMatches("1235", stored));
    // What the container holds (salt and digest) gives nothing: the salt alone
    // does not make the stored text for the right code...
    EXPECT_NE(saltOnlyDigest("1234"), stored);
    EXPECT_EQ(stored.find(saltOnlyDigest("1234").substr(std::string("pbkdf2-sha256$100000$").size())), std::string::npos);
    // ...and without the keychain's key, kept outside, the right code no longer matches.
    const std::string key = sys::Keychain::defaultKeychain()->keyLocation();
    ASSERT_FALSE(key.empty());
    ASSERT_EQ(::rename(key.c_str(), (key + ".away").c_str()), 0);
    EXPECT_FALSE(BPUtils::passcodeMatches("1234", stored));
    EXPECT_EQ(BPUtils::hash("1234"), "") << "no new key is made while the keychain cannot be read";
    ASSERT_EQ(::rename((key + ".away").c_str(), key.c_str()), 0);
    EXPECT_TRUE(BPUtils::passcodeMatches("1234", stored));
}

TEST(BPUtils, AnOlderSaltOnlyDigestStillMatchesAndAsksToBeReplaced) {
    BPUtils::hash("0000");  // makes the salt
    const std::string old = saltOnlyDigest("4321");
    bool outdated = false;
    EXPECT_TRUE(BPUtils::passcodeMatches("4321", old, &outdated));
    EXPECT_TRUE(outdated);
    EXPECT_FALSE(BPUtils::passcodeMatches("4322", old, &outdated));
    EXPECT_FALSE(outdated);
    EXPECT_TRUE(BPUtils::passcodeMatches("4321", BPUtils::hash("4321"), &outdated));
    EXPECT_FALSE(outdated);
    for (const char* bad : {"", "4321", "pbkdf2-sha256$", "pbkdf2-sha256$x$00", "pbkdf2-sha256-keyed$99999999999$00"})
        EXPECT_FALSE(BPUtils::passcodeMatches("4321", bad)) << bad;
}

TEST(BPUtils, AnExceptionDumpCarriesItsTextAndTheStackBetweenDashedLines) {
    std::string dump;
    try {
        throw std::runtime_error("the disk went away");
    } catch (const std::exception& e) {
        dump = BPUtils::dumpException(e);
    }
    EXPECT_EQ(dump.rfind("-----", 0), 0u);
    EXPECT_NE(dump.find("Exception: the disk went away\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("0x"), std::string::npos) << "return addresses";
    EXPECT_EQ(dump.substr(dump.size() - 5), "-----");
}

TEST(BPUtils, BackupExclusionMark) {
    std::string path = BPUtils::documentsFolder() + "/a.mp3";
    ASSERT_TRUE(ns::FileManager::defaultManager().createFileAtPath(path, {1, 2}));
    EXPECT_FALSE(BPUtils::iCloudIsSkipAttribute(path));
    // An old-style mark is cleared when the new one is set.
    ASSERT_TRUE(BPUtils::iCloudAddSkipAttributeOld(path));
    EXPECT_TRUE(BPUtils::iCloudIsSkipAttributeOld(path));
    ASSERT_TRUE(BPUtils::iCloudAddSkipAttribute(path));
    EXPECT_TRUE(BPUtils::iCloudIsSkipAttribute(path));
    EXPECT_FALSE(BPUtils::iCloudIsSkipAttributeOld(path));
    ASSERT_TRUE(BPUtils::iCloudRemoveSkipAttribute(path));
    EXPECT_FALSE(BPUtils::iCloudIsSkipAttribute(path));
    EXPECT_FALSE(BPUtils::iCloudAddSkipAttribute(BPUtils::documentsFolder() + "/missing"));
}

TEST(BPUtils, LocalNotificationAndBadge) {
    auto app = ui::Application::sharedApplication();
    app->setApplicationIconBadgeNumber(3);
    BPUtils::showLocalNotification("Done", "Open");
    EXPECT_EQ(app->applicationIconBadgeNumber(), 3);
    BPUtils::showLocalNotification("Done", "Open", 0);
    EXPECT_EQ(app->applicationIconBadgeNumber(), 0);
    ASSERT_EQ(app->scheduledLocalNotifications().size(), 2u);
    auto n = app->scheduledLocalNotifications().back();
    EXPECT_EQ(n->alertBody(), "Done");
    EXPECT_EQ(n->alertAction(), "Open");
    EXPECT_EQ(n->userInfo()["someKey"].asString(), "someValue");
}

namespace {
struct NotificationReceiver : ui::ApplicationDelegate {
    std::vector<std::string> received;
    void didReceiveLocalNotification(ui::Application&, const ns::Ref<ui::LocalNotification>& n) override {
        received.push_back(n->alertBody());
    }
};
} // namespace

TEST(BPUtils, LocalNotificationIsDelivered) {
    ns::Clock::setVirtual(true);
    auto app = ui::Application::sharedApplication();
    auto receiver = std::make_shared<NotificationReceiver>();
    app->setDelegate(receiver);
    app->launch();
    app->becomeActive();
    BPUtils::showLocalNotification("Download complete", "Open");
    EXPECT_TRUE(receiver->received.empty());
    support::spin();
    EXPECT_EQ(receiver->received, std::vector<std::string>{"Download complete"});
    EXPECT_TRUE(app->scheduledLocalNotifications().empty());

    // In the background it is kept as shown instead.
    app->resignActive();
    app->enterBackground();
    BPUtils::showLocalNotification("Download error", "Open");
    support::spin();
    EXPECT_EQ(receiver->received.size(), 1u);
    auto shown = sys::LocalNotificationCenter::defaultCenter()->shownNotifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]->alertBody(), "Download error");
    app->setDelegate(nullptr);
}

TEST(BPUtils, CPUModelIsTheSystemsHardwareModel) {
    EXPECT_EQ(BPUtils::getCPUModel(), sys::SystemInfo::stringForName("hw.model"));
    sys::SystemInfo::setStringForName("hw.model", "N45AP");
    EXPECT_EQ(BPUtils::getCPUModel(), "N45AP");
    EXPECT_TRUE(BPUtils::isOldCPU());
    sys::SystemInfo::setStringForName("hw.model", "N94AP");
    EXPECT_FALSE(BPUtils::isOldCPU());
}

TEST(BPUtils, ApplicationStatisticsUnderTheShortVersion) {
    EXPECT_EQ(BPUtils::applicationStatisticsKey(), "APP_STATS_" + ns::Bundle::mainBundle()->shortVersion());
    BPUtils::setApplicationStatistics(ns::Value());
    EXPECT_TRUE(BPUtils::applicationStatistics().empty());
    BPUtils::setApplicationStatistics(ns::Value::dict({{"APP_LAUNCH_COUNT", 2}}));
    EXPECT_EQ(ns::Value(BPUtils::applicationStatistics())["APP_LAUNCH_COUNT"].asInt(), 2);
}

TEST(BPUtils, DaysDifference) {
    auto d = ns::Date::fromUnix(86400.0 * 100 + 5);
    EXPECT_EQ(BPUtils::daysDifferenceBetween(d, d.byAdding(86400 * 3)), 3);
    EXPECT_EQ(BPUtils::daysDifferenceBetween(d.byAdding(86400 * 3), d), 3);
    EXPECT_EQ(BPUtils::daysDifferenceBetween(d, std::nullopt), -1);
}

TEST(BPUtils, PresentedViewControllerFollowsTheChain) {
    EXPECT_EQ(BPUtils::presentedViewController(), nullptr);
    auto window = ns::make<ui::Window>(ui::Rect(0, 0, 320, 480));
    auto root = ns::make<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    EXPECT_EQ(BPUtils::presentedViewController(), root);
    auto modal = ns::make<ui::ViewController>();
    root->presentViewController(modal, false);
    EXPECT_EQ(BPUtils::presentedViewController(), modal);
}

TEST(BPUtils, DiskSpace) {
    EXPECT_GT(BPUtils::getDiskSpace(), 0);
    EXPECT_GE(BPUtils::getDiskSpace(), BPUtils::getFreeDiskSpace());
}
