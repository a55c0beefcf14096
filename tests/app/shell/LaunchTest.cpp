// Launches of the application in one container: statistics, version steps, the
// tab bar, the modules it starts, the crash handler.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

#include "ShellTestSupport.h"
#include "core/BPUtils.h"
#include "core/settings/MDSettings.h"
#include "foundation/Bundle.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "shell/TrovaneAppDelegate.h"
#include "shell/ZQAppEngineNuvalk.h"
#include "shell/ZQModuleServices.h"
#include "uikit/Application.h"
#include "uikit/TabBarItem.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

auto defaults() { return ns::UserDefaults::standardUserDefaults(); }
std::string statsKey() { return "APP_STATS_" + ns::Bundle::mainBundle()->shortVersion(); }

using shelltest::launch;

} // namespace

TEST(Launch, TwoLaunchesCountInTheStatisticsOfTheVersion) {
    launch();
    auto first = defaults()->dictionaryForKey(statsKey());
    EXPECT_EQ(first["APP_LAUNCH_COUNT"].asInt(), 1);
    ASSERT_TRUE(first["APP_FIRST_LAUNCH_DATE"].isDate());
    EXPECT_EQ(first["APP_LAST_LAUNCH_DATE"], first["APP_FIRST_LAUNCH_DATE"]);

    launch();
    auto second = defaults()->dictionaryForKey(statsKey());
    EXPECT_EQ(second["APP_LAUNCH_COUNT"].asInt(), 2);
    EXPECT_EQ(second["APP_FIRST_LAUNCH_DATE"], first["APP_FIRST_LAUNCH_DATE"]);
    EXPECT_GE(second["APP_LAST_LAUNCH_DATE"].asDate().timeIntervalSinceReferenceDate(),
              first["APP_LAST_LAUNCH_DATE"].asDate().timeIntervalSinceReferenceDate());

    // A return to the foreground counts apart.
    auto app = ui::Application::sharedApplication();
    app->enterBackground();
    app->enterForeground();
    EXPECT_EQ(defaults()->dictionaryForKey(statsKey())["APP_FOREGROUND_COUNT"].asInt(), 1);
    EXPECT_EQ(defaults()->dictionaryForKey(statsKey())["APP_LAUNCH_COUNT"].asInt(), 2);
}

TEST(Launch, VersionStepsByPreviousVersion) {
    struct Case {
        const char* name;
        std::optional<std::string> previous;
        bool update;       // rating prompt and release notes reset
        bool removes;      // the five user defaults go
        int playVideo;     // playVideoInBackground after the launch (stored 0 before)
    } cases[] = {
        {"fresh install", std::nullopt, false, true, 0},
        {"update from 1.1.5", std::string("1.1.5"), true, true, 1},
        {"update from 1.2", std::string("1.2"), true, true, 0},
        {"no dot", std::string("2"), false, true, 0},
        {"same version", ns::Bundle::mainBundle()->shortVersion(), false, false, 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ns::Singletons::resetAll();
        auto d = defaults();
        for (auto& [key, value] : d->dictionaryRepresentation())
            if (key != "ZQMakerServerURL") d->removeObjectForKey(key);
        if (c.previous) d->setObject(ns::Value(*c.previous), "APP_VERSION");
        for (auto* key : {"launchCount", "reviewSubmitted", "REVIEW_FIRST_LAUNCH_DATE", "REVIEW_LAST_DATE",
                          "IS_NOT_FIRST_LAUNCH_FOR_NEWS"})
            d->setInteger(7, key);
        d->setInteger(0, "PLAY_VIDEO_IN_BACKGROUND");
        ns::FileManager::defaultManager().removeItemAtPath(BPUtils::libraryFolder() + "/Private Documents");

        launch();
        d = defaults();
        EXPECT_EQ(d->stringForKey("APP_VERSION"), ns::Bundle::mainBundle()->shortVersion());
        EXPECT_EQ(d->objectForKey("launchCount").isNull(), c.removes);
        // Removed by the version step, then stored again by the launch's first news check.
        EXPECT_EQ(d->integerForKey("IS_NOT_FIRST_LAUNCH_FOR_NEWS"), c.removes ? 1 : 7);
        EXPECT_EQ(d->boolForKey(ZeltoReviewAlwaysUpdateKey), c.update);
        EXPECT_EQ(d->stringForKey(kZeltoReleaseNotesViewControllerVersionKey), c.update ? "1.0" : "");
        EXPECT_EQ(MDSettings::instance()->playVideoInBackground(), c.playVideo);
        bool folders = ns::FileManager::defaultManager().fileExistsAtPath(BPUtils::libraryFolder() +
                                                                          "/Private Documents/Browser/History");
        EXPECT_EQ(folders, c.removes);
        if (c.removes) {
            EXPECT_TRUE(BPUtils::iCloudIsSkipAttribute(BPUtils::libraryFolder()));
            EXPECT_TRUE(BPUtils::iCloudIsSkipAttribute(BPUtils::documentsFolder()));
        }
    }
}

TEST(Launch, TabBarHasItsFiveRootsTaggedInOrder) {
    launch();
    auto engine = ZQAppEngine::instance();
    ASSERT_TRUE(std::dynamic_pointer_cast<ZQAppEngineNuvalk>(engine));
    auto tabs = engine->tabBarController();
    ASSERT_TRUE(std::dynamic_pointer_cast<ZQTabBarNuvalk>(tabs));
    EXPECT_EQ(ui::Application::sharedApplication()->keyWindow()->rootViewController(), tabs);
    std::vector<std::string> titles;
    for (std::size_t i = 0; i < tabs->viewControllers().size(); ++i) {
        auto& vc = tabs->viewControllers()[i];
        titles.push_back(vc->tabBarItem()->title());
        EXPECT_EQ(vc->tabBarItem()->tag(), static_cast<int>(i));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Browser", "Downloads", "Files", "Playlists", "Settings"}));
    // The browser tab stays in place.
    EXPECT_EQ(tabs->customizableViewControllers().size(), 4u);
    ASSERT_TRUE(t::tapTab("Files"));
    EXPECT_EQ(t::visibleViewController()->title(), "Files");
    // The privacy mask waits hidden on the window.
    ASSERT_TRUE(engine->maskView());
    EXPECT_TRUE(engine->maskView()->isHidden());
    EXPECT_EQ(engine->maskView()->superview(), engine->window());
}

TEST(Launch, StartsTheMediaLibraryWithTheProductConfiguration) {
    auto settings = MDSettings::instance();
    settings->setLoadLyrics(1);
    settings->setEnableTopMostRatedPlaylists(1);
    settings->save();
    launch();
    auto engine = ZeltoMediaEngine::existingEngine();
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->supportedAudioExtensions().empty());
    EXPECT_EQ(engine->supportedVideoExtensions().size(), 28u);
    EXPECT_TRUE(engine->supportedOtherExtensions().count("cbz"));
    EXPECT_TRUE(engine->isLyricsLoadingEnabled());
    EXPECT_TRUE(engine->enableTopMostRatedPlaylists());
    EXPECT_FALSE(engine->enableTopMostPlayedPlaylists()); // 0 on a first launch
    // A switch changed in the engine comes back into the settings, saved.
    engine->setEnableTopMostPlayedPlaylists(true);
    EXPECT_EQ(defaults()->integerForKey("TAG_CELL_SMARTPLAYLIST_TOP_PLAYED"), 1);
    // Without the passcode lock the administrator is announced.
    EXPECT_EQ(MDSettings::instance()->isAdmin(), 1);
    EXPECT_EQ(ZQAppEngine::instance()->userName(), "Admin");
}

TEST(Launch, RemoteSettingsAddresses) {
    launch();
    auto engine = ZQAppEngine::instance();
    std::string v = ns::Bundle::mainBundle()->shortVersion();
    EXPECT_EQ(engine->remoteSettingsDirectory(), "http://127.0.0.1:9/Nuvalk/help/" + v);
    EXPECT_THAT(engine->remoteSettingsFilePath(), ::testing::EndsWith("/Nuvalk/help/" + v + "/tutorial.faq"));
    EXPECT_THAT(engine->remoteSettingsReviewPath(), ::testing::EndsWith("/Nuvalk/help/" + v + "/zeltoreview.plist"));
    EXPECT_TRUE(ZQAppEngine::canConnectToServer());
}

using LaunchDeathTest = ::testing::Test;

TEST(LaunchDeathTest, CrashSignalsEndWithStatusOneAndSigpipeIsIgnored) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ZQAppEngine::installCrashHandler(2);
            raise(SIGPIPE); // ignored
            raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(1), "signalHandler: 11 \\(SIGSEGV\\)");
}

TEST(Launch, AWebEngineCrashMarkReachesTheUserDefaultsAtTheNextLaunch) {
    ns::DataIO::writeText(ZQAppEngine::crashMarkPath(), "1");
    launch();
    EXPECT_EQ(defaults()->integerForKey("WEBCORE_CRASHED"), 1);
    EXPECT_EQ(ns::DataIO::readText(ZQAppEngine::crashMarkPath()).value_or("?"), "");
    defaults()->removeObjectForKey("WEBCORE_CRASHED");
    launch();
    EXPECT_TRUE(defaults()->objectForKey("WEBCORE_CRASHED").isNull());
}

TEST(Launch, TheBaseEngineLeavesOutTheRootsItLacks) {
    ns::Singletons::resetAll();
    defaults()->setObject(ns::Value("http://127.0.0.1:9"), "ZQMakerServerURL");
    auto app = ui::Application::sharedApplication();
    app->setDelegate(std::make_shared<TrovaneAppDelegate>());
    EXPECT_TRUE(app->launch());
    auto tabs = ZQAppEngine::instance()->tabBarController();
    ASSERT_TRUE(tabs);
    std::vector<std::string> titles;
    for (auto& vc : tabs->viewControllers()) titles.push_back(vc->tabBarItem()->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"Files", "Playlists", "Settings"}));
    // Its extension sets are the general ones.
    EXPECT_EQ(ZeltoMediaEngine::existingEngine()->supportedAudioExtensions().size(), 6u);
}
