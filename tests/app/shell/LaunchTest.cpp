// Launches of the application in one container: statistics, version steps, the
// tab bar, the modules it starts, the crash handler and the web engine's deaths,
// the library tabs, the music-library prompts, the tablet's mask.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "ShellTestSupport.h"
#include "core/BPUtils.h"
#include "core/ZQDownloadManagerServices.h"
#include "core/ZQServiceHosts.h"
#include "core/settings/MDSettings.h"
#include "core/settings/panes/MDReportViewController.h"
#include "extras/review/ZeltoReview.h"
#include "extras/sharing/FBSettings.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"
#include "foundation/Bundle.h"
#include "foundation/Container.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/RunLoop.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "net/Reachability.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "shell/TrovaneAppDelegate.h"
#include "shell/ZQAppEngineNuvalk.h"
#include "shell/ZQModuleServices.h"
#include "system/Keychain.h"
#include "uikit/AlertView.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/Image.h"
#include "uikit/ScriptedWebViewEngine.h"
#include "uikit/WebViewEngine.h"
#include "uikit/TabBarItem.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

// Looks the store up at every call, so a check made after a launch or a resetAll reads the
// instance that is current then.
auto defaults() { return ns::UserDefaults::standardUserDefaults(); }
// The version is part of the key: at short version 1.2 the dictionary sits under APP_STATS_1.2,
// and a launch of another version counts in a dictionary of its own.
std::string statsKey() { return "APP_STATS_" + ns::Bundle::mainBundle()->shortVersion(); }

using shelltest::launch;

} // namespace

// Both launches run over the same stored defaults, so the second one has to find the first one's
// dictionary, raise its count from 1 to 2, move the last date and leave the first date alone.
TEST(Launch, TwoLaunchesCountInTheStatisticsOfTheVersion) {
    launch();
    auto first = defaults()->dictionaryForKey(statsKey());
    EXPECT_EQ(first["APP_LAUNCH_COUNT"].asInt(), 1);
    ASSERT_TRUE(first["APP_FIRST_LAUNCH_DATE"].isDate());
    // On the first launch the two dates must be the very same value, not two readings of the clock
    // taken one after the other.
    EXPECT_EQ(first["APP_LAST_LAUNCH_DATE"], first["APP_FIRST_LAUNCH_DATE"]);

    launch();
    auto second = defaults()->dictionaryForKey(statsKey());
    EXPECT_EQ(second["APP_LAUNCH_COUNT"].asInt(), 2);
    EXPECT_EQ(second["APP_FIRST_LAUNCH_DATE"], first["APP_FIRST_LAUNCH_DATE"]);
    // Greater or equal, because two quick launches may read the same time.
    EXPECT_GE(second["APP_LAST_LAUNCH_DATE"].asDate().timeIntervalSinceReferenceDate(),
              first["APP_LAST_LAUNCH_DATE"].asDate().timeIntervalSinceReferenceDate());

    // A return to the foreground counts apart.
    auto app = ui::Application::sharedApplication();
    app->enterBackground();
    app->enterForeground();
    EXPECT_EQ(defaults()->dictionaryForKey(statsKey())["APP_FOREGROUND_COUNT"].asInt(), 1);
    EXPECT_EQ(defaults()->dictionaryForKey(statsKey())["APP_LAUNCH_COUNT"].asInt(), 2);
}

// Each row builds the stored state an earlier run would have left, launches once and reads back
// what the version step removed, stored or left alone. The marker values set before the launch
// tell an untouched key from a rewritten one.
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
        // The wipe takes away what earlier rows stored but spares the maker server's address,
        // which makerServerReady needs to answer true.
        for (auto& [key, value] : d->dictionaryRepresentation())
            if (key != "ZQMakerServerURL") d->removeObjectForKey(key);
        // A fresh install is told by the missing key, so the row without a previous version stores
        // nothing here.
        if (c.previous) d->setObject(ns::Value(*c.previous), "APP_VERSION");
        // Seven is a marker. After the launch a null means the key was removed, a 1 that it was
        // removed and stored again, and a 7 that it was left alone, as in the row with the same
        // version.
        for (auto* key : {"launchCount", "reviewSubmitted", "REVIEW_FIRST_LAUNCH_DATE", "REVIEW_LAST_DATE",
                          "IS_NOT_FIRST_LAUNCH_FOR_NEWS"})
            d->setInteger(7, key);
        // Starts from 0, so the 1 expected after an update from 1.1.5 can come from the launch
        // alone; an update from 1.2 has to leave the 0.
        d->setInteger(0, "PLAY_VIDEO_IN_BACKGROUND");
        // Without this the folder an earlier row created would still be there, and the check for
        // it below would say nothing about this row's launch.
        ns::FileManager::defaultManager().removeItemAtPath(BPUtils::libraryFolder() + "/Private Documents");

        launch();
        d = defaults();
        EXPECT_EQ(d->stringForKey("APP_VERSION"), ns::Bundle::mainBundle()->shortVersion());
        EXPECT_EQ(d->objectForKey("launchCount").isNull(), c.removes);
        // Removed by the version step, then stored again by the launch's first news check.
        EXPECT_EQ(d->integerForKey("IS_NOT_FIRST_LAUNCH_FOR_NEWS"), c.removes ? 1 : 7);
        // The wipe cleared this key and the release notes key too, so a value found here was
        // stored during the launch. The previous version "2", which has no dot, gets the removals
        // but not this reset.
        EXPECT_EQ(d->boolForKey(ZeltoReviewAlwaysUpdateKey), c.update);
        EXPECT_EQ(d->stringForKey(kZeltoReleaseNotesViewControllerVersionKey), c.update ? "1.0" : "");
        EXPECT_EQ(MDSettings::instance()->playVideoInBackground(), c.playVideo);
        // The browser screen makes its own folders whenever it is created; the downloads folder is the step's.
        bool folders = ns::FileManager::defaultManager().fileExistsAtPath(BPUtils::libraryFolder() +
                                                                          "/Private Documents/Downloads");
        EXPECT_EQ(folders, c.removes);
        // The row with the same version skips the step, so nothing is claimed there about the
        // backup attribute of the two folders.
        if (c.removes) {
            EXPECT_TRUE(BPUtils::iCloudIsSkipAttribute(BPUtils::libraryFolder()));
            EXPECT_TRUE(BPUtils::iCloudIsSkipAttribute(BPUtils::documentsFolder()));
        }
    }
}

// Checks the tab bar as the launch leaves it, before anything is tapped. The tags have to follow
// the order of the roots.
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
        // The tag equals the position from zero: Browser has 0, Files 2 and Settings 4. A root
        // inserted in the middle has to shift the tags after it.
        EXPECT_EQ(vc->tabBarItem()->tag(), static_cast<int>(i));
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Browser", "Downloads", "Files", "Playlists", "Settings"}));
    // The browser tab stays in place.
    EXPECT_EQ(tabs->customizableViewControllers().size(), 4u);
    // Goes through the tab bar as a user would, so the title checked next belongs to the screen
    // really shown and not just to the selected index.
    ASSERT_TRUE(t::tapTab("Files"));
    EXPECT_EQ(t::visibleViewController()->title(), "Files");
    // The privacy mask waits hidden on the window.
    ASSERT_TRUE(engine->maskView());
    EXPECT_TRUE(engine->maskView()->isHidden());
    EXPECT_EQ(engine->maskView()->superview(), engine->window());
}

// Settings flow both ways here: values saved before the launch have to arrive in the media engine,
// and a switch changed in the engine has to come back into the stored settings.
TEST(Launch, StartsTheMediaLibraryWithTheProductConfiguration) {
    auto settings = MDSettings::instance();
    settings->setLoadLyrics(1);
    settings->setEnableTopMostRatedPlaylists(1);
    // Saved before the launch, so the values are in the store whichever settings instance the
    // launch works with.
    settings->save();
    // Set to the opposite of what the launch has to establish; otherwise a value left by an
    // earlier test could satisfy the check below.
    ZeltoMediaItem::setEnableTagsSynchronizationWithFiles(false);
    launch();
    auto engine = ZeltoMediaEngine::existingEngine();
    ASSERT_TRUE(engine);
    EXPECT_TRUE(ZeltoMediaItem::isTagsSynchronizationWithFilesEnabled());
    // This product hands the engine an empty audio set, whereas the base engine's launch further
    // down gives it six extensions.
    EXPECT_TRUE(engine->supportedAudioExtensions().empty());
    EXPECT_EQ(engine->supportedVideoExtensions().size(), 28u);
    EXPECT_TRUE(engine->supportedOtherExtensions().count("cbz"));
    EXPECT_TRUE(engine->isLyricsLoadingEnabled());
    EXPECT_TRUE(engine->enableTopMostRatedPlaylists());
    EXPECT_FALSE(engine->enableTopMostPlayedPlaylists()); // 0 on a first launch
    // A switch changed in the engine comes back into the settings, saved.
    engine->setEnableTopMostPlayedPlaylists(true);
    // The change travels from the engine to the settings and then to the store, so the run loop
    // gets its turn before the stored value is read.
    t::settle();
    EXPECT_EQ(defaults()->integerForKey("TAG_CELL_SMARTPLAYLIST_TOP_PLAYED"), 1);
    // Without the passcode lock the administrator is announced.
    EXPECT_EQ(MDSettings::instance()->isAdmin(), 1);
    EXPECT_EQ(ZQAppEngine::instance()->userName(), "Admin");
}

TEST(Launch, SmartPlaylistSwitchesTurnedOffStayOffAcrossRelaunches) {
    launch();
    // Two switches off, two on, as the settings screen leaves them.
    auto settings = MDSettings::instance();
    settings->setEnableTopMostPlayedPlaylists(0);
    settings->setEnableTopMostRatedPlaylists(0);
    settings->setEnableRecentlyPlayedPlaylists(1);
    settings->setEnableRecentlyAddedPlaylists(1);
    settings->save();
    // Two relaunches, because the first could read the switches correctly and still store other
    // values on its way; the second would then start from those.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        launch();
        auto engine = ZeltoMediaEngine::existingEngine();
        ASSERT_TRUE(engine);
        EXPECT_FALSE(engine->enableTopMostPlayedPlaylists());
        EXPECT_FALSE(engine->enableTopMostRatedPlaylists());
        EXPECT_TRUE(engine->enableRecentlyPlayedPlaylists());
        EXPECT_TRUE(engine->enableRecentlyAddedPlaylists());
        // The stored values are checked beside the engine's, since a launch that overwrote them
        // would do its harm one run later.
        EXPECT_EQ(defaults()->integerForKey("TAG_CELL_SMARTPLAYLIST_TOP_PLAYED"), 0);
        EXPECT_EQ(defaults()->integerForKey("TAG_CELL_SMARTPLAYLIST_TOP_RATED"), 0);
    }
}

TEST(Launch, RemoteSettingsAddresses) {
    launch();
    auto engine = ZQAppEngine::instance();
    // The addresses carry the version as a path component: at 1.2 the directory ends in
    // /Nuvalk/help/1.2 and the settings file in /Nuvalk/help/1.2/tutorial.faq.
    std::string v = ns::Bundle::mainBundle()->shortVersion();
    EXPECT_EQ(engine->remoteSettingsDirectory(), "http://127.0.0.1:9/Nuvalk/help/" + v);
    EXPECT_THAT(engine->remoteSettingsFilePath(), ::testing::EndsWith("/Nuvalk/help/" + v + "/tutorial.faq"));
    EXPECT_THAT(engine->remoteSettingsReviewPath(), ::testing::EndsWith("/Nuvalk/help/" + v + "/zeltoreview.plist"));
    EXPECT_TRUE(ZQAppEngine::canConnectToServer());
}

using LaunchDeathTest = ::testing::Test;

TEST(LaunchDeathTest, CrashSignalsEndWithStatusOneAndSigpipeIsIgnored) {
    // In this style the child starts the test binary anew and runs just this test, instead of
    // going on from a fork of a process that may have other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child has to live through SIGPIPE to reach SIGSEGV. Exit code 1 shows that the handler
    // ended the process itself, since a default death by signal would not count as an exit, and
    // the pattern is matched against what the child wrote to standard error.
    EXPECT_EXIT(
        {
            ZQAppEngine::installCrashHandler(2);
            raise(SIGPIPE); // ignored
            raise(SIGSEGV);
        },
        ::testing::ExitedWithCode(1), "signalHandler: 11 \\(SIGSEGV\\)");
}

// A frame is judged by the library file or the mangled class it names, not by the word WebView
// alone. CustomWebView, PagesWebViewManager and a folder called WebViewProjects contain the word
// and still must not count.
TEST(Launch, OnlyTheWebEnginesOwnFramesMakeACrashAWebEngineCrash) {
    struct Case {
        const char* frame;
        bool engine;
    } cases[] = {
        {"/usr/lib/libWebCore.so.1(+0x1a2b)[0x7f00]", true},
        {"trovane(_ZN2ui21ChromiumWebViewEngine8evaluateERKSs+0x40)[0x55]", true},
        {"trovane(_ZN2ui21ScriptedWebViewEngine4loadEv+0x10)[0x55]", true},
        {"trovane(_ZN2ui13WebViewEngine6notifyEv+0x8)[0x55]", true},
        {"trovane(_ZN2ui15DevToolsBrowser4sendEv+0x8)[0x55]", true},
        // The browser's own classes only carry the word.
        {"trovane(_ZN13CustomWebView10runCommandERKSsS1_+0x99)[0x55]", false},
        {"trovane(_ZN2ui7WebView11loadRequestEv+0x12)[0x55]", false},
        {"trovane(_ZN19PagesWebViewManager5closeEv+0x1)[0x55]", false},
        {"/home/u/WebViewProjects/trovane(+0x1234)[0x55]", false},
        {"trovane(+0x1234)[0x55]", false},
    };
    for (auto& c : cases) {
        // The frame under test stands between a frame of main and one of the C library. Neither
        // belongs to the web engine, so the middle line decides the answer.
        std::string stack = std::string("trovane(main+0x10)[0x1]\n") + c.frame + "\n/lib/libc.so.6(+0x2)[0x2]\n";
        EXPECT_EQ(ZQAppEngine::isWebEngineCrashStack(stack.data(), stack.size()), c.engine) << c.frame;
    }
}

// The mark is a file that outlives the crashed process. The next launch carries it over into the
// user defaults and empties the file, so one crash is reported once.
TEST(Launch, AWebEngineCrashMarkReachesTheUserDefaultsAtTheNextLaunch) {
    // Written directly, which gives the launch the same input as a crashed run without having to
    // crash one.
    ns::DataIO::writeText(ZQAppEngine::crashMarkPath(), "1");
    launch();
    EXPECT_EQ(defaults()->integerForKey("WEBCORE_CRASHED"), 1);
    // The question mark stands for a file that cannot be read, so a launch that deleted the mark
    // instead of emptying it would fail here.
    EXPECT_EQ(ns::DataIO::readText(ZQAppEngine::crashMarkPath()).value_or("?"), "");
    // With the key gone and the mark already consumed, the second launch has nothing to carry
    // over; finding the key again would mean the old mark was used twice.
    defaults()->removeObjectForKey("WEBCORE_CRASHED");
    launch();
    EXPECT_TRUE(defaults()->objectForKey("WEBCORE_CRASHED").isNull());
}

// Launches with the base delegate instead of the product's, so the base engine builds the tab bar.
// It has no Browser or Downloads root, and those places have to close up and not leave gaps.
TEST(Launch, TheBaseEngineLeavesOutTheRootsItLacks) {
    ns::Singletons::resetAll();
    // Stored after the reset and before the launch, so that the address is in place when the
    // engine starts.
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

// --- the pieces of the start-up that nothing in the tab list calls ---

TEST(Launch, LibraryTabBuildersGiveTheLibraryScreensTheirTabs) {
    // The launch supplies an engine with its tab bar; the four builders are then called by hand,
    // because none of the five launched tabs comes from them.
    launch();
    auto engine = ZQAppEngine::instance();
    std::vector<std::string> titles;
    for (auto vc : {engine->prepareSongsRootViewController(), engine->prepareArtistsRootViewController(),
                    engine->prepareAlbumsRootViewController(), engine->prepareVideosRootViewController()}) {
        ASSERT_TRUE(vc);
        titles.push_back(vc->tabBarItem()->title());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Songs", "Artists", "Albums", "Videos"}));
    // The albums opener finds the albums root by its class.
    auto albums = engine->prepareAlbumsRootViewController();
    auto tabs = engine->tabBarController();
    // A copy of the current roots. The albums root is appended and the whole list is set again,
    // because the opener can select only a controller that is in the bar.
    auto roots = tabs->viewControllers();
    roots.push_back(albums);
    tabs->setViewControllers(roots);
    // The notification is the only trigger here: the test selects no tab itself, so the selection
    // checked next is the observer's work.
    ns::NotificationCenter::defaultCenter().post("ZELTOMEDIA_OPEN_ALBUMS_TAB");
    EXPECT_EQ(tabs->selectedViewController(), albums);
}

namespace {

// The alert on screen, its title and buttons.
std::string alertText() {
    auto alert = ui::AlertView::topAlert();
    // No alert gives an empty text, which lets a comparison fail with a readable difference
    // instead of a null access.
    if (!alert) return "";
    // The parts are joined in index order with a space before each button, so a title T with the
    // buttons No and Yes reads "T | No Yes".
    std::string out = alert->title() + " |";
    for (int i = 0; i < alert->numberOfButtons(); ++i) out += " " + alert->buttonTitleAtIndex(i);
    return out;
}

} // namespace

// The steps build on one another: the settings object, the media engine and the stored flag keep
// what the previous answer left. Moving a step changes what the following ones start from.
TEST(Launch, MusicLibraryPromptsTurnTheImportOnOrOff) {
    launch();
    auto engine = ZQAppEngine::instance();
    auto media = ZeltoMediaEngine::existingEngine();
    ASSERT_TRUE(media);
    auto settings = MDSettings::instance();

    // The first form: Yes turns the import on, No off; both are saved and handed over.
    engine->tellUserAboutImportFromIPod();
    EXPECT_EQ(alertText(), "Play songs from iPod | No Yes");
    ASSERT_TRUE(t::tap("Yes"));
    // The answer is handled through the run loop, so it has to run before the setting and the
    // engine are read.
    t::settle();
    EXPECT_EQ(settings->enableIPodImport(), 1);
    EXPECT_TRUE(media->includeItemsFromIpodLibrary());
    // Asked again straight after an answer, and the alert has to come back: unlike the second
    // form, this one keeps no record of having asked.
    engine->tellUserAboutImportFromIPod();
    ASSERT_TRUE(t::tap("No"));
    t::settle();
    EXPECT_EQ(settings->enableIPodImport(), 0);
    EXPECT_FALSE(media->includeItemsFromIpodLibrary());
    // Read from the store as well, since the settings object alone would not show that the answer
    // was saved.
    EXPECT_EQ(defaults()->integerForKey(SETTINGS_PLAYER_ENABLEIPODIMPORT), 0);

    // The second form asks once: Later remembers the answer and changes nothing.
    engine->tellUserAboutImportFromIPod_2();
    EXPECT_EQ(alertText(), "Play Music from iPod | Later Enable");
    ASSERT_TRUE(t::tap("Later"));
    t::settle();
    EXPECT_TRUE(defaults()->boolForKey("tellUserAboutImportFromIPod_2"));
    EXPECT_EQ(settings->enableIPodImport(), 0);
    // The remembered answer now suppresses the prompt although the import is still off.
    engine->tellUserAboutImportFromIPod_2();
    EXPECT_FALSE(ui::AlertView::topAlert());

    // Asked again after the flag went: Enable turns the import on.
    defaults()->removeObjectForKey("tellUserAboutImportFromIPod_2");
    engine->tellUserAboutImportFromIPod_2();
    ASSERT_TRUE(t::tap("Enable"));
    t::settle();
    EXPECT_EQ(settings->enableIPodImport(), 1);
    EXPECT_TRUE(media->includeItemsFromIpodLibrary());
    EXPECT_TRUE(defaults()->boolForKey("tellUserAboutImportFromIPod_2"));

    // With the import already on it only remembers.
    defaults()->removeObjectForKey("tellUserAboutImportFromIPod_2");
    // Relies on the import turned on by the previous step. The flag was just removed, so the
    // missing alert is due to the import and not to the memory of an earlier answer.
    engine->tellUserAboutImportFromIPod_2();
    EXPECT_FALSE(ui::AlertView::topAlert());
    EXPECT_TRUE(defaults()->boolForKey("tellUserAboutImportFromIPod_2"));
}

// The second half isolates the engine's hook: the other conditions are arranged to allow the
// prompt, then the same question is put with the hook and without it.
TEST(Launch, TheRatingPromptIsConfiguredWithTheStoreIdentifierAndItsSettingsAddress) {
    launch();
    auto engine = ZQAppEngine::instance();
    EXPECT_TRUE(ZeltoReview::isEnabled());
    EXPECT_EQ(ZeltoReview::iTunesId(), ZQAppEngine::storeIdentifier());
    EXPECT_EQ(ZeltoReview::settingsURL(), engine->remoteSettingsReviewPath());
    EXPECT_NE(ZeltoReview::reviewURL().find("id=" + ZQAppEngine::storeIdentifier()), std::string::npos);
    // The engine's hook answers for the prompt: no own media yet.
    net::Reachability::setOverride(net::Reachability::Override::WiFi);
    // Three days back, that is 259200 seconds before now. With the network forced to WiFi this
    // leaves the hook as the one reason for the refusal that follows.
    defaults()->setObject(ns::Value(ns::Date::sinceNow(-3 * 86400)), ZeltoReviewFirstLaunchDateKey);
    EXPECT_FALSE(ZeltoReview::shared()->canShowAlertView());
    // Nothing but the hook changes between the two questions, so the answer turning from false to
    // true shows that the hook gave the refusal.
    ZeltoReview::setCanShowReviewBlock(nullptr);
    EXPECT_TRUE(ZeltoReview::shared()->canShowAlertView());
    // The override is static and would otherwise go on into later tests of the same process.
    net::Reachability::setOverride(net::Reachability::Override::None);
}

TEST(Launch, TheSocialClientGetsItsIdentifierAndSendsTheActivationAtLaunchAndActivations) {
    support::TestHTTPServer graph;
    // The local server and the identifier must be in the defaults before the launch, because the
    // first activation is sent during start-up.
    defaults()->setObject(ns::Value(graph.url("")), ZQFacebookGraphURLKey);
    defaults()->setObject(ns::Value("4321"), "ZQFacebookAppIdentifier");
    launch();
    EXPECT_EQ(FBSettings::defaultAppID(), "4321");
    EXPECT_EQ(FBSettings::appVersion(), ns::Bundle::mainBundle()->shortVersion());
    // Once at start-up, once as the application became active.
    ASSERT_TRUE(support::runUntil([&] { return graph.requestsFor("/4321/activities").size() == 2; }));
    EXPECT_EQ(graph.requestsFor("/4321/activities")[0].method, "POST");
}

TEST(Launch, WithoutAFacebookIdentifierTheSocialClientStaysQuiet) {
    launch();
    // No identifier was stored before this launch, so the client must come out of start-up
    // unconfigured.
    EXPECT_EQ(FBSettings::defaultAppID(), "");
    EXPECT_FALSE(FBSettings::isConfigured());
}

TEST(Launch, TheRatingPromptsDislikeOpensTheSupportPageInTheReportScreen) {
    launch();
    ZQAppEngine::instance()->zeltoReviewDislikeAction();
    t::settle();
    // The cast gives null when another screen, or none, is presented; the check after it then
    // prints what is on screen.
    auto report = ns::cast<MDReportViewController>(BPUtils::presentedViewController());
    ASSERT_TRUE(report) << t::dumpScreen();
    EXPECT_EQ(report->reportMode(), MDReportViewController::ReportModeHelpModal);
    EXPECT_EQ(report->URL(), "http://127.0.0.1:9/Nuvalk/support/");
}

// The image is turned against the device: a device lying to the left needs an image marked Right,
// and the reverse. The landscape positions also take other artwork than the upright ones.
TEST(Launch, TheTabletMaskTurnsWithTheDevice) {
    struct Case {
        ui::DeviceOrientation device;
        ui::ImageOrientation image;
        bool landscape;
    };
    const Case cases[] = {
        {ui::DeviceOrientation::Portrait, ui::ImageOrientation::Up, false},
        {ui::DeviceOrientation::PortraitUpsideDown, ui::ImageOrientation::Down, false},
        {ui::DeviceOrientation::LandscapeLeft, ui::ImageOrientation::Right, true},
        {ui::DeviceOrientation::LandscapeRight, ui::ImageOrientation::Left, true},
    };
    for (const auto& c : cases) {
        // Each row starts from fresh singletons; the idiom and the orientation are set after the
        // reset and before the engine is asked for its image.
        ns::Singletons::resetAll();
        ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
        ui::Device::currentDevice()->setOrientation(c.device);
        // Creates the product's engine by its type, without launching the application.
        auto engine = ZQAppEngine::instance<ZQAppEngineNuvalk>();
        auto image = engine->passcodeBackgroundImageForCurrentOrientation();
        ASSERT_TRUE(image) << int(c.device);
        EXPECT_EQ(image->imageOrientation(), c.image) << int(c.device);
        EXPECT_EQ(image->scale(), 1.0) << int(c.device);
        auto expected = ui::Image::imageNamed(c.landscape ? "Passcode_background-iPad-landscape" : "Passcode_background-iPad");
        ASSERT_TRUE(expected);
        // The width of the underlying bitmap tells which artwork was taken, which the orientation
        // checked above does not show.
        EXPECT_EQ(image->CGImage()->width(), expected->CGImage()->width()) << int(c.device);
    }
    // A phone's mask never turns.
    ns::Singletons::resetAll();
    // The idiom is not set to Pad after this reset, so the device answers as a phone. It lies in
    // landscape, and the image still has to be upright.
    ui::Device::currentDevice()->setOrientation(ui::DeviceOrientation::LandscapeLeft);
    auto phone = ZQAppEngine::instance<ZQAppEngineNuvalk>()->passcodeBackgroundImageForCurrentOrientation();
    ASSERT_TRUE(phone);
    EXPECT_EQ(phone->imageOrientation(), ui::ImageOrientation::Up);
}

namespace {

// Stands in for the web engine behind its interface: its page runs in a child
// process that the run loop watches, and a death by signal is reported as the
// real engine reports it.
class ChildProcessEngine : public ui::ScriptedWebViewEngine {
public:
    // The page's process: /bin/sh running script.
    explicit ChildProcessEngine(const char* script) {
        // posix_spawn takes pointers to non-const characters, hence the local arrays and the
        // string copy. They need to live only until the call returns.
        char shell[] = "/bin/sh";
        char dashC[] = "-c";
        std::string text = script;
        char* argv[] = {shell, dashC, text.data(), nullptr};
        // A failed start leaves -1, which exited() reads as ended. Callers therefore check pid()
        // before they wait for the exit.
        if (posix_spawn(&pid_, shell, nullptr, nullptr, argv, environ) != 0) pid_ = -1;
        // The descriptor of a process becomes readable when the process ends, so the run loop can
        // watch it like any other descriptor, without a SIGCHLD handler or a blocking wait.
        if (pid_ > 0) pidfd_ = int(syscall(SYS_pidfd_open, pid_, 0));
        // The callback keeps a plain pointer to this object, so the source must be gone before the
        // object is. Both reap and the destructor see to that through stopWatching.
        if (pidfd_ >= 0)
            source_ = ns::RunLoop::main().addFd(pidfd_, ns::RunLoop::Readable, [this](std::uint32_t) { reap(); });
    }
    ~ChildProcessEngine() override {
        // Still positive means not yet reaped: the child is killed and waited for, so neither a
        // process nor a zombie remains. No crash is posted, because this path does not go through
        // reap. After a reap the value is -1, and no signal can hit a process that got the same
        // number later.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        stopWatching();
    }
    pid_t pid() const { return pid_; }
    bool exited() const { return pid_ <= 0; }

private:
    void reap() {
        int status = 0;
        // With WNOHANG the call returns 0 while the child still runs; the watch then stays in
        // place for the next wake-up.
        if (waitpid(pid_, &status, WNOHANG) != pid_) return;
        // Cleared before the notification goes out, so an observer that asks already sees the
        // process as ended and the destructor will not signal it.
        pid_ = -1;
        stopWatching();
        // A normal exit such as "exit 0" posts nothing. A death by signal posts its number, 11 for
        // a segmentation fault on Linux.
        if (WIFSIGNALED(status))
            ns::NotificationCenter::defaultCenter().post(
                ui::WebViewEngineProcessDidCrashNotification, ns::Value(),
                ns::Value(ns::Value::Dictionary{{"signal", ns::Value(WTERMSIG(status))}}));
    }
    void stopWatching() {
        // The source leaves the run loop before the descriptor is closed, or the loop would go on
        // watching a closed or reused number. Both fields are then reset, so the second call from
        // the destructor after a reap does nothing.
        if (source_) ns::RunLoop::main().removeFd(source_);
        source_ = 0;
        if (pidfd_ >= 0) close(pidfd_);
        pidfd_ = -1;
    }
    // Here and in the next field -1 means none; for the source the value is 0.
    pid_t pid_ = -1;
    int pidfd_ = -1;
    ns::RunLoop::SourceId source_ = 0;
};

} // namespace

TEST(Launch, AWebEngineProcessThatDiesOfASignalMarksTheCrashForTheBrowser) {
    launch();
    // The key must be absent at the start, otherwise a mark left earlier would pass for the one
    // set by the killed child.
    ASSERT_TRUE(defaults()->objectForKey(WEBCORE_CRASHED).isNull());
    // A page process that ends on its own is no crash.
    {
        // Lives in its own block, so this engine and its watch are gone before the second one
        // starts.
        auto engine = ns::make<ChildProcessEngine>("exit 0");
        ASSERT_GT(engine->pid(), 0);
        ASSERT_TRUE(t::runUntil([&] { return engine->exited(); }));
    }
    EXPECT_TRUE(defaults()->objectForKey(WEBCORE_CRASHED).isNull());
    // One that dies of a segmentation fault is (exec: no orphan keeps the test's output open).
    auto engine = ns::make<ChildProcessEngine>("exec sleep 60");
    ASSERT_GT(engine->pid(), 0);
    // Because of exec, sleep keeps the shell's process number, and the signal hits the very
    // process that is watched.
    ASSERT_EQ(kill(engine->pid(), SIGSEGV), 0);
    ASSERT_TRUE(t::runUntil([&] { return engine->exited(); }));
    EXPECT_EQ(defaults()->integerForKey(WEBCORE_CRASHED), 1);
    // The application goes on.
    EXPECT_TRUE(ZQAppEngine::instance()->tabBarController());
}

namespace {

// Records the freezes and restores of the download queue and whether the
// library was scanning at each.
struct QueueRecorder : ZQDownloadManagerServices {
    std::vector<std::pair<std::string, bool>> calls;
    // No engine yet counts as not scanning, so calls made early in a launch can be recorded as
    // well.
    static bool scanning() {
        auto e = ZeltoMediaEngine::existingEngine();
        return e && e->isScanning();
    }
    void freeze() override { calls.emplace_back("freeze", scanning()); }
    void restore() override { calls.emplace_back("restore", scanning()); }
};

} // namespace

TEST(Launch, TheDownloadsWaitWhileTheLibraryScans) {
    ns::Singletons::resetAll();
    defaults()->setObject(ns::Value("http://127.0.0.1:9"), "ZQMakerServerURL");
    auto queue = ns::make<QueueRecorder>();
    // The recorder has to be the shared queue before the launch, since the scan at start-up
    // already freezes and restores it.
    ZQDownloadManagerServices::setShared(queue);
    auto app = ui::Application::sharedApplication();
    app->setDelegate(std::make_shared<AppDelegateNuvalk>());
    ASSERT_TRUE(app->launch());
    auto engine = ZeltoMediaEngine::existingEngine();
    ASSERT_TRUE(engine);
    // The launch's own scan must be over before the list is cleared, or its late calls would mix
    // with those of the scan under test.
    ASSERT_TRUE(t::runUntil([&] { return !engine->isScanning(); }));
    t::wait(0.2); // the launch's own restore
    queue->calls.clear();

    // A new file in the documents folder gives the forced update something to find.
    ns::FileManager::defaultManager().createFileAtPath(
        ns::strings::appendingPathComponent(BPUtils::documentsFolder(), "clip.mp4"), ns::Bytes{0, 0, 0, 0});
    ASSERT_TRUE(engine->updateLibraryForcebly());
    // Waits for both: the scanning flag alone could be down before the restore is recorded, and
    // two calls alone could be seen while a scan still runs.
    ASSERT_TRUE(t::runUntil([&] { return !engine->isScanning() && queue->calls.size() >= 2; }));
    using Call = std::pair<std::string, bool>;
    // The scan's start freezes the queue, its end restores it; nothing freezes
    // outside a scan or restores within one.
    ASSERT_GE(queue->calls.size(), 2u);
    // Compares the last two calls only, so a run of freeze, restore, freeze, restore passes too;
    // the loop after it holds every recorded call to the same rule.
    EXPECT_EQ(std::vector<Call>(queue->calls.end() - 2, queue->calls.end()),
              (std::vector<Call>{{"freeze", true}, {"restore", false}}));
    for (auto& [call, scanning] : queue->calls) EXPECT_EQ(scanning, call == "freeze") << call;
    EXPECT_EQ(defaults()->integerForKey("MESIA_SCAN_STATUS_DID_CHANGED"), 0);
}

TEST(Launch, WithTheLiveUpdateOnAVideoSavedIntoDocumentsWhileRunningIsIndexed) {
    launch();
    auto engine = ZeltoMediaEngine::existingEngine();
    ASSERT_TRUE(engine);
    // The launch's scan has to end before the file appears, or that scan could index it and the
    // live update would go untested.
    ASSERT_TRUE(t::runUntil([&] { return !engine->isScanning(); }));
    engine->setEnableLiveSyncUpdate(true);
    const std::string path = ns::strings::appendingPathComponent(BPUtils::documentsFolder(), "saved.mp4");
    ns::FileManager::defaultManager().createFileAtPath(path, ns::Bytes{0, 0, 0, 0});
    // The first stage is the watcher noting the changed path; nothing is indexed yet.
    ASSERT_TRUE(support::runUntil([&] { return !engine->pathUpdatesInLieu().empty(); }, 10));
    // Goes half a second beyond the delay after which collected changes are reported, so the
    // report is due before the next wait begins.
    support::advance(ZeltoMediaEngine::kFileChangeReportDelay + 0.5);
    ASSERT_TRUE(support::runUntil([&] { return !engine->isScanning() && engine->itemForPath(path) != nullptr; }, 30));
    engine->setEnableLiveSyncUpdate(false);
}

TEST(Launch, ALaunchRemovesBookmarkIconsNoTreeUses) {
    // The first launch prepares the container, the icon is planted between the launches, and the
    // second launch has to sweep it.
    launch();
    std::string folder = ns::strings::appendingPathComponent(BPUtils::libraryFolder(), "Private Documents/Browser/Favicon");
    auto& fm = ns::FileManager::defaultManager();
    fm.createDirectoryAtPath(folder, true);
    std::string orphan = ns::strings::appendingPathComponent(folder, "orphan.png");
    // Asserted, because a file that could not be written would make the final check pass without
    // any sweep.
    ASSERT_TRUE(fm.createFileAtPath(orphan, ns::Bytes{1, 2, 3}));
    launch();
    EXPECT_FALSE(fm.fileExistsAtPath(orphan));
}

TEST(Launch, WithoutAConfiguredMakerServerNothingIsAskedOfIt) {
    // The built-in placeholder host: no remote settings, news or rating prompt load.
    ns::Singletons::resetAll();
    EXPECT_FALSE(ZQServiceHosts::isMakerServerConfigured());
    // The placeholder test looks at the host alone: a subdomain and a path do not hide it, and in
    // the next line neither capitals nor a trailing dot do. The loopback address and example.org
    // do not count.
    EXPECT_TRUE(ZQServiceHosts::isPlaceholder("https://www.trovane.example/x"));
    EXPECT_TRUE(ZQServiceHosts::isPlaceholder("http://EXAMPLE./"));
    EXPECT_FALSE(ZQServiceHosts::isPlaceholder("http://127.0.0.1:9"));
    EXPECT_FALSE(ZQServiceHosts::isPlaceholder("https://example.org/"));
    EXPECT_FALSE(ZQAppEngine::makerServerReady());
    // The new address counts at once, without a launch or a reset in between.
    defaults()->setObject(ns::Value("http://127.0.0.1:9"), "ZQMakerServerURL");
    EXPECT_TRUE(ZQAppEngine::makerServerReady());
}

TEST(Launch, DropboxPartFilesOfAKilledRunAreSwept) {
    std::string tmp = ns::Container::temporaryDirectory();
    // The unnamed stream is closed at the end of the statement, so the whole file is on disk
    // before the launch looks for it.
    std::ofstream(tmp + "dropbox-6F1C2B8E-0000-4000-8000-000000000001.part") << "half a file";
    // Shares only the ending with the download's file, so a sweep that went by .part alone would
    // wrongly take it.
    std::ofstream(tmp + "kept.part") << "not a download's";
    launch();
    EXPECT_FALSE(std::filesystem::exists(tmp + "dropbox-6F1C2B8E-0000-4000-8000-000000000001.part"));
    EXPECT_TRUE(std::filesystem::exists(tmp + "kept.part"));
}

TEST(Launch, WifiUploadsOfAKilledRunAreSwept) {
    std::string docs = BPUtils::documentsFolder();
    // The files are planted before this test's launch, so the folder may have to be created first.
    std::filesystem::create_directories(docs);
    // The leading dot and the upload- prefix mark an unfinished upload; the song beside it, in the
    // same folder, must survive the sweep.
    std::ofstream(docs + "/.upload-Qx81Zt") << "half an upload";
    std::ofstream(docs + "/song.mp3") << "a file";
    launch();
    EXPECT_FALSE(std::filesystem::exists(docs + "/.upload-Qx81Zt"));
    EXPECT_TRUE(std::filesystem::exists(docs + "/song.mp3"));
}

// A damaged keychain is told to the user once, with its place and where the
// damaged file is kept.
TEST(Launch, ADamagedKeychainIsToldOnceWithItsPlace) {
    launch();
    auto kc = sys::Keychain::defaultKeychain();
    // Stores a good entry first, so that a real store is there to be overwritten and the failed
    // reads below come from the damage.
    ASSERT_TRUE(kc->setPassword("site", "ann", "secret"));
    ns::DataIO::writeText(kc->storePath(), "damaged bytes");
    // Two reads of the damaged store: both must come back without a password, but just one of them
    // may raise the alert counted below.
    EXPECT_FALSE(kc->password("site", "ann"));
    EXPECT_FALSE(kc->password("site", "ann"));
    int shown = 0;
    // Goes through all visible alerts and skips other titles, so an unrelated prompt of the launch
    // neither counts nor hides a second warning.
    for (auto& a : ui::AlertView::visibleAlerts()) {
        if (a->title() != "Saved Passwords Lost") continue;
        ++shown;
        EXPECT_NE(a->message().find(kc->storePath()), std::string::npos) << a->message();
        EXPECT_NE(a->message().find(kc->damagedStoreKeptAt()), std::string::npos) << a->message();
    }
    EXPECT_EQ(shown, 1);
    // The kept copy must hold the damaged bytes unchanged, at the place the alert names.
    EXPECT_EQ(ns::DataIO::readText(kc->damagedStoreKeptAt()).value_or(""), "damaged bytes");
}
