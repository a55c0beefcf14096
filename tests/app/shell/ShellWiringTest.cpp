// The finished modules as the shell wires them at launch: the Downloads tab is the
// downloads list, the Settings tab the settings screens, the download queue is frozen when the background time runs out
// and restored at the next launch, and the tab bar controller observes the
// download warnings.
#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "bookmarks/HistoryData.h"
#include "bookmarks/HistoryViewController.h"
#include "browser/SearchData.h"
#include "core/lock/BPPassLockViewController.h"
#include "core/BPUtils.h"
#include "core/DReachability.h"
#include "core/settings/MDSettings.h"
#include "core/settings/panes/SKDownloadsAndFilesViewController.h"
#include "core/settings/panes/SKPlayerViewController.h"
#include "core/settings/panes/SKPlaylistsViewController.h"
#include "core/settings/panes/SKSimultaneousCountViewController.h"
#include "core/settings/kit/SKRootViewController.h"
#include "core/settings/panes/SKSettingsViewController.h"
#include "downloads/logic/BPDownload.h"
#include "downloads/logic/BPDownloadManager.h"
#include "downloads/ui/BPDownloadsViewController.h"
#include "downloads/ui/ZQDownloadsTabBarNavigationControllerViewController.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "net/Reachability.h"
#include "shell/TrovaneAppDelegate.h"
#include "shell/ZQAppEngine.h"
#include "shell/ZQModuleServices.h"
#include "playerscreen/UIBarButtonItem+NowPlaying.h"
#include "uikit/NavigationItem.h"
#include "shell/ZQTabBarController+DownloadWarnings.h"
#include "shell/ZQTabBarController.h"
#include "support/DesktopServices.h"
#include "support/FakeBusService.h"
#include "support/HeldServer.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"
#include "system/IdleTimer.h"
#include "uikit/AlertView.h"
#include "uikit/Application.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

using shelltest::launch;

using support::HeldServer;

} // namespace

TEST(ShellWiring, TheDownloadsTabIsTheDownloadsList) {
    launch();
    auto tabs = ZQAppEngine::instance()->tabBarController();
    ASSERT_TRUE(tabs);
    ASSERT_GE(tabs->viewControllers().size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<ZQDownloadsTabBarNavigationControllerViewController>(tabs->viewControllers()[1]));
    ASSERT_TRUE(t::tapTab("Downloads"));
    EXPECT_TRUE(std::dynamic_pointer_cast<BPDownloadsViewController>(t::visibleViewController())) << t::dumpScreen();
    std::string screen = t::dumpScreen();
    EXPECT_NE(screen.find("Downloads"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Clear"), std::string::npos) << screen;
    // The lock screens go to the engine's window.
    EXPECT_EQ(BPPassLockViewController::window(), ZQAppEngine::instance()->window());
}

TEST(ShellWiring, TheSettingsTabIsTheRootPaneAndItsUpdateReachesTheLibrary) {
    launch();
    auto tabs = ZQAppEngine::instance()->tabBarController();
    ASSERT_TRUE(tabs);
    ASSERT_GE(tabs->viewControllers().size(), 5u);
    EXPECT_TRUE(std::dynamic_pointer_cast<SKRootViewController>(tabs->viewControllers()[4]));
    ASSERT_TRUE(t::tapTab("Settings"));
    EXPECT_TRUE(std::dynamic_pointer_cast<SKSettingsViewController>(t::visibleViewController())) << t::dumpScreen();
    ASSERT_TRUE(t::tap("Passcode Lock")) << t::dumpScreen();
    EXPECT_EQ(t::visibleViewController()->title(), "Passcode Lock");
    // The screen's library hooks are the media engine's.
    auto services = SKSettingsViewController::Services::shared();
    EXPECT_EQ(services->isScanning(), ZeltoMediaEngine::sharedEngine()->isScanning());
}

TEST(ShellWiring, TheMediaPanesReachTheDownloadManagerAndTheLibrary) {
    launch();
    ASSERT_TRUE(t::tapTab("Settings"));
    ASSERT_TRUE(t::tap("Downloads and Files")) << t::dumpScreen();
    t::settle();
    ASSERT_TRUE(std::dynamic_pointer_cast<SKDownloadsAndFilesViewController>(t::visibleViewController()))
        << t::dumpScreen();
    auto manager = BPDownloadManager::instance();
    // Past the navigation's double-tap guard.
    t::wait(0.3);
    ASSERT_TRUE(t::tapRow("Simultaneous downloads")) << t::dumpScreen();
    t::settle();
    auto picker = std::dynamic_pointer_cast<SKSimultaneousCountViewController>(t::visibleViewController());
    ASSERT_TRUE(picker) << t::dumpScreen();
    EXPECT_EQ(picker->picker()->selectedRowInComponent(0), manager->simultaneousCount() - 1);
    picker->picker()->spinToRow(1, 0);
    EXPECT_EQ(manager->simultaneousCount(), 2);
    // The manager stores the limit for the next launch.
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults()->integerForKey(SETINGS_DOWNLOADING_SIMULTANEOUSCOUNT), 2);

    auto engine = ZeltoMediaEngine::sharedEngine();
    SKPlaylistsViewController::Services::shared()->setEnableRecentlyAddedPlaylists(true);
    EXPECT_TRUE(engine->enableRecentlyAddedPlaylists());
    SKPlayerViewController::Services::shared()->setEnableLyricsLoading(true);
    EXPECT_TRUE(engine->isLyricsLoadingEnabled());
}

TEST(ShellWiring, ADownloadFrozenByTheBackgroundExpiryResumesAtTheNextLaunch) {
    HeldServer held;
    launch();
    // Finished downloads stay in the list (the setting is saved for the next launch).
    BPDownloadManager::instance()->setClearFinishedDownloads(0);
    auto app = ui::Application::sharedApplication();
    auto download = BPDownloadManager::instance()->queueDownload(held.server.url("/hold/a"), "a.bin");
    ASSERT_TRUE(support::runUntil([&] { return download->status() == BPDownloadStatusActive; }));

    // The downloads go on in the background until its time runs out.
    app->enterBackground();
    EXPECT_EQ(BPDownloadManager::instance()->count(), 1);
    app->expireBackgroundTasks();
    EXPECT_EQ(BPDownloadManager::instance()->count(), 0);
    EXPECT_TRUE(ZQAppEngine::instance()->isSuspended());
    EXPECT_TRUE(app->backgroundTasks().empty());
    held.release();

    launch();
    ASSERT_TRUE(t::runUntil([&] {
        auto m = BPDownloadManager::instance();
        return m->count() == 1 && m->downloadAtIndex(0)->status() == BPDownloadStatusFinished;
    }, 10)) << t::dumpScreen();
    auto restored = BPDownloadManager::instance()->downloadAtIndex(0);
    // Rebuilt from its state file, not the object of the previous process.
    EXPECT_NE(restored, download);
    EXPECT_EQ(restored->URL(), held.server.url("/hold/a"));
    // Filed into Documents once it finished.
    EXPECT_FALSE(ns::DataIO::readText(restored->tmpFilePath()));
    EXPECT_EQ(ns::DataIO::readText(BPUtils::documentsFolder() + "/a.bin").value_or("?"), "held");
    // The list of the Downloads tab shows it.
    ASSERT_TRUE(t::tapTab("Downloads"));
    std::string screen = t::dumpTree();
    EXPECT_NE(screen.find("a.bin"), std::string::npos) << screen;
}

TEST(ShellWiring, AReturnBeforeTheExpiryKeepsTheQueueAndKeepAwakeFollowsIt) {
    auto settings = MDSettings::instance();
    settings->setDisableSleepOnDownload(1);
    settings->save();
    HeldServer held;
    launch();
    BPDownloadManager::instance()->setClearFinishedDownloads(0);
    auto app = ui::Application::sharedApplication();
    auto download = BPDownloadManager::instance()->queueDownload(held.server.url("/hold/b"), "b.bin");
    ASSERT_TRUE(support::runUntil([&] { return download->status() == BPDownloadStatusActive; }));
    t::settle();
    // The keep-awake request follows the active count.
    EXPECT_TRUE(app->isIdleTimerDisabled());
    app->enterBackground();
    EXPECT_FALSE(app->backgroundTasks().empty());
    app->enterForeground();
    EXPECT_FALSE(ZQAppEngine::instance()->isSuspended());
    t::settle();
    held.release();
    ASSERT_TRUE(support::runUntil([&] { return download->status() == BPDownloadStatusFinished; }));
    EXPECT_EQ(BPDownloadManager::instance()->count(), 1);
    t::settle();
    EXPECT_FALSE(app->isIdleTimerDisabled());
}

// The desktop around a download: its screen saver is held off while it runs, and
// its end reaches the desktop's notifications.
TEST(ShellWiring, ADownloadHoldsTheScreenSaverOffAndItsEndReachesTheDesktop) {
    support::SessionBus bus;
    if (!bus) GTEST_SKIP() << "dbus-daemon did not start";
    support::FakeBusService screenSaver(support::FakeBusService::Kind::ScreenSaver);
    support::FakeBusService notifications(support::FakeBusService::Kind::Notifications);
    ASSERT_TRUE(screenSaver && notifications);
    sys::IdleTimer::install();
    struct Uninstall {
        ~Uninstall() { sys::IdleTimer::uninstall(); }
    } uninstall;
    auto settings = MDSettings::instance();
    settings->setDisableSleepOnDownload(1);
    settings->save();
    HeldServer held;
    launch();
    auto download = BPDownloadManager::instance()->queueDownload(held.server.url("/hold/c"), "c.bin");
    ASSERT_TRUE(support::runUntil([&] { return download->status() == BPDownloadStatusActive; }));
    // Held: every Inhibit but one has its UnInhibit (the launch's library scan holds one of its own).
    auto holds = [&] {
        std::size_t inhibits = 0, releases = 0;
        for (auto& c : screenSaver.calls()) {
            inhibits += c.rfind("Inhibit ", 0) == 0;
            releases += c.rfind("UnInhibit ", 0) == 0;
        }
        return static_cast<long>(inhibits) - static_cast<long>(releases);
    };
    ASSERT_TRUE(support::runUntil([&] { return holds() == 1; }));
    t::settle();
    EXPECT_EQ(holds(), 1) << ::testing::PrintToString(screenSaver.calls());
    held.release();
    ASSERT_TRUE(support::runUntil([&] { return download->status() == BPDownloadStatusFinished; }));
    ASSERT_TRUE(support::runUntil([&] { return holds() == 0; })) << ::testing::PrintToString(screenSaver.calls());
    ASSERT_TRUE(notifications.waitFor("Notify "));
    EXPECT_EQ(notifications.calls().back(), "Notify Trovane|trovane|Download complete||default,View|-1");
}

TEST(ShellWiring, TheTabBarControllerObservesTheCellularRule) {
    support::TestHTTPServer server;
    server.serveBody("/c", std::string(20000, 'c'));
    launch();
    net::Reachability::setOverride(net::Reachability::Override::Cellular);
    DReachability::instance();
    t::settle();
    MDSettings::instance()->setEnable3GDownload(0);
    MDSettings::instance()->save();
    auto download = BPDownloadManager::instance()->queueDownload(server.url("/c"), "c.bin");
    ASSERT_TRUE(support::runUntil([&] { return download->status() == BPDownloadStatusStopped; }));
    t::settle();
    EXPECT_TRUE(ZQTabBarControllerDownloadWarnings::isCellularAlertShown());
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::visibleAlerts()[0]->title(), "3G downloading is turned off");
    ASSERT_TRUE(t::tap("Cancel"));

    // Without its view the controller observes nothing.
    auto tabs = ZQAppEngine::instance()->tabBarController();
    tabs->viewDidUnload();
    auto later = BPDownloadManager::instance()->queueDownload(server.url("/c"), "c2.bin");
    ASSERT_TRUE(support::runUntil([&] { return later->status() == BPDownloadStatusFinished; }));
    EXPECT_FALSE(ZQTabBarControllerDownloadWarnings::isCellularAlertShown());
}

TEST(ShellWiring, ClearHistoryInTheBookmarksEmptiesTheTypedSearchesToo) {
    launch();
    ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value(std::string("Admin")));
    ns::FileManager::defaultManager().createDirectoryAtPath(HistoryData::historyFolder(), true);
    HistoryData::dataWithID("Admin")->addTitle("A page", "http://127.0.0.1:9/a");
    SearchData::dataWithID("Admin")->addString("kittens");
    ASSERT_TRUE(ns::FileManager::defaultManager().fileExistsAtPath(SearchData::pathForUser("Admin")));
    ASSERT_TRUE(t::tapTab("Browser")) << t::dumpScreen();
    ASSERT_TRUE(t::tap("Bookmarks")) << t::dumpScreen();
    t::settle();
    ASSERT_TRUE(t::tapRow("History")) << t::dumpScreen();
    t::settle();
    ASSERT_TRUE(ns::cast<HistoryViewController>(t::visibleViewController())) << t::dumpScreen();
    ASSERT_TRUE(t::tap("Clear")) << t::dumpScreen();
    t::settle();
    ASSERT_TRUE(t::tap("Clear History")) << t::dumpScreen();
    t::settle();
    EXPECT_EQ(HistoryData::dataWithID("Admin")->count(), 0u);
    EXPECT_EQ(SearchData::dataWithID("Admin")->count(), 0u);
    // The next process finds no searches either.
    ns::Singletons::resetAll();
    EXPECT_EQ(SearchData::dataWithID("Admin")->count(), 0u);
}

TEST(ShellWiring, TheSettingsRootCarriesThePlayersNowPlayingButton) {
    launch();
    ASSERT_TRUE(t::tapTab("Settings"));
    auto settings = ns::cast<SKSettingsViewController>(t::visibleViewController());
    ASSERT_TRUE(settings) << t::dumpScreen();
    auto button = settings->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(button) << "no Now playing button";
    EXPECT_TRUE(UIBarButtonItemNowPlaying::isNowPlayingItem(*button));
    // A tap brings up the player over the settings.
    ASSERT_TRUE(button->customView());
    ASSERT_TRUE(t::tap(button->customView())) << t::dumpScreen();
    t::settle();
    EXPECT_TRUE(settings->presentedViewController() || settings->navigationControllerRef()->presentedViewController() ||
                ZQAppEngine::instance()->tabBarController()->presentedViewController())
        << t::dumpScreen();
}
