// The download warnings and the cellular rule, with real downloads from a local
// server: the cellular, offline and storage alerts appear one at a time, and
// "Turn On" restarts what the rule stopped.
#include <gtest/gtest.h>
#include <unistd.h>

#include "ShellTestSupport.h"
#include "core/DReachability.h"
#include "core/settings/MDSettings.h"
#include "core/widgets/ZeltoMediaAlertView.h"
#include "downloads/logic/BPDownload.h"
#include "downloads/logic/BPDownloadManager.h"
#include "foundation/Error.h"
#include "foundation/FileManager.h"
#include "foundation/Notification.h"
#include "foundation/UserDefaults.h"
#include "net/Reachability.h"
#include "shell/ZQTabBarController+DownloadWarnings.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"
#include "uikit/AlertView.h"
#include "uikit/TableView.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;
using Warnings = ZQTabBarControllerDownloadWarnings;
using Override = net::Reachability::Override;

namespace {

// Compared as a whole by alertsTitled, so a change to the alert's wording has to be made here too.
constexpr const char* kCellularTitle = "3G downloading is turned off";

// A screen, the observers of a tab bar controller, the network and the setting.
struct Fixture {
    // The order matters: the network is overridden before DReachability is first asked for, and
    // the settle lets its start-up news pass. The observers come last, so nothing from the set-up
    // itself can raise an alert.
    explicit Fixture(Override network, std::int32_t enable3G) {
        net::Reachability::setOverride(network);
        DReachability::instance();
        t::settle();
        MDSettings::instance()->setEnable3GDownload(enable3G);
        MDSettings::instance()->save();
        Warnings::addObservers(controller);
    }
    // Queues one download per path, in order, naming the file after the path: "/a" becomes
    // "a.bin". The returned references let a case read a download's status even after the manager
    // has removed it.
    std::vector<ns::Ref<BPDownload>> queue(const std::vector<std::string>& paths) {
        std::vector<ns::Ref<BPDownload>> out;
        for (auto& p : paths) out.push_back(BPDownloadManager::instance()->queueDownload(server.url(p), p.substr(1) + ".bin"));
        return out;
    }
    // A plain object takes the place of the tab bar controller, since the observers need only
    // something to be registered for. Members are built before the constructor's body runs, so the
    // window and the server are up when the observers are added.
    ns::Ref<ns::Object> controller = ns::make<ns::Object>();
    ns::Ref<ui::ViewController> root = ns::make<ui::ViewController>();
    ns::Ref<ui::Window> window = t::showWindow(root);
    support::TestHTTPServer server;
};

// True for an empty list, so a wait on it ends at once.
bool allHave(const std::vector<ns::Ref<BPDownload>>& ds, BPDownloadStatus s) {
    for (auto& d : ds)
        if (d->status() != s) return false;
    return true;
}

// Counts exact matches among the visible alerts. An empty title finds the alerts without one,
// which the CellularSwitch cases use.
std::size_t alertsTitled(const std::string& title) {
    std::size_t n = 0;
    for (auto& a : ui::AlertView::visibleAlerts())
        if (a->title() == title) ++n;
    return n;
}

// Reads the stored value rather than the one MDSettings has in memory, which shows that a change
// was also saved.
std::int64_t storedEnable3G() {
    return ns::UserDefaults::standardUserDefaults()->integerForKey(SETTINGS_DOWNLOADING_ENABLE3G);
}

// The description goes under the key for localized text, where the offline alert finds its
// message.
ns::Error urlError(int code, const std::string& description) {
    ns::Value info = ns::Value::dict();
    info[ns::LocalizedDescriptionKey] = description;
    return ns::Error(ns::URLErrorDomain, code, info);
}

} // namespace

TEST(CellularRule, StopsEveryDownloadWithOneAlertAndTurnOnRestartsEachAndSaves) {
    Fixture f(Override::Cellular, 0);
    // The body repeats the letter after the slash: "/a" is served 20000 times 'a'.
    for (auto p : {"/a", "/b", "/c"}) f.server.serveBody(p, std::string(20000, *(p + 1)));
    auto downloads = f.queue({"/a", "/b", "/c"});
    ASSERT_TRUE(support::runUntil([&] { return allHave(downloads, BPDownloadStatusStopped); }));
    // All three are stopped by now; settling gives a second or third alert the chance to appear
    // before the count.
    t::settle();
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(alertsTitled(kCellularTitle), 1u);
    EXPECT_TRUE(Warnings::isCellularAlertShown());

    ASSERT_TRUE(t::tap("Turn On"));
    // The flag is down as soon as the button is tapped, without another turn of the run loop.
    EXPECT_FALSE(Warnings::isCellularAlertShown());
    EXPECT_EQ(MDSettings::instance()->enable3GDownload(), 1);
    EXPECT_EQ(storedEnable3G(), 1);
    // All three, not only the one whose response raised the alert.
    ASSERT_TRUE(support::runUntil([&] { return allHave(downloads, BPDownloadStatusFinished); }));
    // Two requests each: the first was stopped when its response came, the second was made by
    // "Turn On".
    for (auto p : {"/a", "/b", "/c"}) EXPECT_EQ(f.server.requestsFor(p).size(), 2u) << p;
    t::settle();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST(CellularRule, CancelKeepsThemStoppedAndALaterDownloadAsksAgain) {
    Fixture f(Override::Cellular, 0);
    for (auto p : {"/a", "/b", "/c"}) f.server.serveBody(p, "body");
    auto first = f.queue({"/a", "/b"});
    ASSERT_TRUE(support::runUntil([&] { return allHave(first, BPDownloadStatusStopped); }));
    t::settle();
    ASSERT_TRUE(t::tap("Cancel"));
    EXPECT_FALSE(Warnings::isCellularAlertShown());
    EXPECT_EQ(MDSettings::instance()->enable3GDownload(), 0);
    t::settle();
    EXPECT_TRUE(allHave(first, BPDownloadStatusStopped));

    // The first alert was answered, so this download raises a new one, with only itself to
    // restart.
    auto later = f.queue({"/c"});
    ASSERT_TRUE(support::runUntil([&] { return allHave(later, BPDownloadStatusStopped); }));
    t::settle();
    EXPECT_EQ(alertsTitled(kCellularTitle), 1u);
    ASSERT_TRUE(t::tap("Turn On"));
    // Only what was stopped since this alert came up starts again.
    ASSERT_TRUE(support::runUntil([&] { return allHave(later, BPDownloadStatusFinished); }));
    t::settle();
    // "Cancel" also forgot these two, otherwise the later "Turn On" would have started them again.
    EXPECT_TRUE(allHave(first, BPDownloadStatusStopped));
}

TEST(CellularRule, TurnOnLeavesAloneADownloadRemovedMeanwhile) {
    Fixture f(Override::Cellular, 0);
    for (auto p : {"/a", "/b"}) f.server.serveBody(p, "body");
    auto downloads = f.queue({"/a", "/b"});
    ASSERT_TRUE(support::runUntil([&] { return allHave(downloads, BPDownloadStatusStopped); }));
    t::settle();
    // Removed while the alert is still waiting for its answer, so the alert's list of stopped
    // downloads is out of date when "Turn On" is tapped.
    BPDownloadManager::instance()->removeDownload(downloads[0]);
    ASSERT_TRUE(t::tap("Turn On"));
    ASSERT_TRUE(support::runUntil([&] { return downloads[1]->status() == BPDownloadStatusFinished; }));
    EXPECT_EQ(downloads[0]->status(), BPDownloadStatusStopped);
    // The one request is from before the alert; a restart would have made it two.
    EXPECT_EQ(f.server.requestsFor("/a").size(), 1u);
}

TEST(CellularRule, NothingHappensOnWiFiOrWithCellularAllowed) {
    // Each case lacks one of the rule's two conditions: WiFi with the switch off, then cellular
    // with the switch on.
    struct Case {
        Override network;
        std::int32_t enable3G;
    } cases[] = {{Override::WiFi, 0}, {Override::Cellular, 1}};
    for (auto& c : cases) {
        Fixture f(c.network, c.enable3G);
        f.server.serveBody("/a", "body");
        f.server.serveBody("/b", "body");
        auto downloads = f.queue({"/a", "/b"});
        ASSERT_TRUE(support::runUntil([&] { return allHave(downloads, BPDownloadStatusFinished); }));
        t::settle();
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
        EXPECT_FALSE(Warnings::isCellularAlertShown());
        // The manager and the notification center are shared by the rounds, so each round clears
        // its downloads and observers before the next fixture is built.
        BPDownloadManager::instance()->clearAllDownloads();
        ns::NotificationCenter::defaultCenter().removeObserver(f.controller.get());
    }
}

TEST(CellularRule, ObservationsEndWithTheController) {
    Fixture f(Override::Cellular, 0);
    f.server.serveBody("/a", "body");
    // Drops the only reference. The download below then finishes although the network is cellular
    // and the setting is 0, which shows that the rule is applied by the observers and not by the
    // manager.
    f.controller.reset();
    auto downloads = f.queue({"/a"});
    ASSERT_TRUE(support::runUntil([&] { return allHave(downloads, BPDownloadStatusFinished); }));
    t::settle();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST(OfflineWarning, OnlyTheOfflineErrorShowsAndOnlyOnceAtATime) {
    Fixture f(Override::WiFi, 1);
    // Never queued, so nothing is fetched: it only serves as the sender, and its status is changed
    // by hand.
    auto d = ns::make<BPDownload>();
    d->initWithURL(f.server.url("/x"), "x.bin");
    auto& center = ns::NotificationCenter::defaultCenter();
    // No user info, no "ERROR", a time-out: nothing.
    center.post(DOWNLOADMANAGER_ERROR_SINGLE_DOWNLOAD, ns::Value(d));
    center.post(DOWNLOADMANAGER_ERROR_SINGLE_DOWNLOAD, ns::Value(d), ns::Value::dict());
    // This error has a description just as the offline one does, so only its code can keep the
    // alert away.
    d->changeStatus(BPDownloadStatusError, urlError(ns::URLErrorTimedOut, "The request timed out."));
    t::settle();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());

    // Two offline errors in a row, as the manager posts them: one alert.
    auto offline = urlError(ns::URLErrorNotConnectedToInternet, "The Internet connection appears to be offline.");
    d->changeStatus(BPDownloadStatusError, offline);
    d->changeStatus(BPDownloadStatusError, offline);
    t::settle();
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    auto alert = ui::AlertView::topAlert();
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), "The Internet connection appears to be offline.");
    EXPECT_TRUE(Warnings::isOfflineAlertShown());
    ASSERT_TRUE(t::tap("OK"));
    EXPECT_FALSE(Warnings::isOfflineAlertShown());
    t::settle();
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    // Answered, it may come again.
    d->changeStatus(BPDownloadStatusError, offline);
    t::settle();
    EXPECT_EQ(alertsTitled("Error"), 1u);
}

TEST(StorageWarning, AFailedWriteShowsOneAlertUntilAnswered) {
    Fixture f(Override::WiFi, 1);
    for (auto p : {"/a", "/b", "/c"}) f.server.serveBody(p, std::string(5000, 'x'));
    // A full volume without filling the disk: the temporary files write into /dev/full.
    auto fill = [](const ns::Ref<BPDownload>& d) {
        ::unlink(d->tmpFilePath().c_str());
        // Every write through this link fails with "no space left on device". The file is unlinked
        // first because symlink does not replace an existing one.
        ASSERT_EQ(::symlink("/dev/full", d->tmpFilePath().c_str()), 0);
    };
    auto downloads = f.queue({"/a", "/b"});
    // Done right after queueing, before the run loop turns, so that the links are in place when
    // the first bytes are written.
    for (auto& d : downloads) fill(d);
    ASSERT_TRUE(support::runUntil([&] { return allHave(downloads, BPDownloadStatusError); }));
    t::settle();
    EXPECT_EQ(alertsTitled("Cannot Download"), 1u);
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_EQ(ui::AlertView::topAlert()->message(),
              "There is not enough available storage. You can manage your storage in Settings");
    // The identifier is what holds back a second alert: it stays in use until the alert is
    // answered, and the download of "/c" below shows that it is free again.
    EXPECT_TRUE(ZeltoMediaAlertView::isIdentifierInUse(Warnings::kStorageAlertIdentifier));
    ASSERT_TRUE(t::tap("OK"));
    t::settle();
    EXPECT_FALSE(ZeltoMediaAlertView::isIdentifierInUse(Warnings::kStorageAlertIdentifier));

    auto again = f.queue({"/c"});
    fill(again[0]);
    ASSERT_TRUE(support::runUntil([&] { return again[0]->status() == BPDownloadStatusError; }));
    t::settle();
    EXPECT_EQ(alertsTitled("Cannot Download"), 1u);
}

TEST(CellularSwitch, AsksOnlyOnCellularWithActiveDownloads) {
    // The last row is the only one with both conditions, cellular and an active download, and the
    // only one that asks.
    struct Case {
        const char* name;
        Override network;
        bool active;
        bool asks;
    } cases[] = {
        {"wifi", Override::WiFi, true, false},
        {"no active download", Override::Cellular, false, false},
        {"cellular and active", Override::Cellular, true, true},
    };
    for (auto& c : cases) {
        // The switch starts on, so that a download over cellular can run at all; it is turned off
        // below, once the download is active.
        Fixture f(c.network, 1);
        support::TestHTTPResponse stalled;
        // The server holds its answer back, which keeps the download active for as long as the
        // case needs it.
        stalled.stallSeconds = 30;
        f.server.route("/slow", [stalled](const support::TestHTTPRequest&) { return stalled; });
        std::vector<ns::Ref<BPDownload>> downloads;
        if (c.active) downloads = f.queue({"/slow"});
        MDSettings::instance()->setEnable3GDownload(0);
        MDSettings::instance()->save();
        // Posted after the save, so an observer that reads the setting finds the new value.
        ns::NotificationCenter::defaultCenter().post(SETTINGS_ENABLE_3G_DOWNLOAD_CHANGED);
        t::settle();
        // This alert has no title, so it is counted by the empty one and recognised by its
        // message.
        EXPECT_EQ(alertsTitled(""), c.asks ? 1u : 0u) << c.name;
        if (c.asks) {
            EXPECT_EQ(ui::AlertView::topAlert()->message(), "Current downloads over 3G will be paused");
            // Answered here, so that no alert is left on screen for the next round.
            ASSERT_TRUE(t::tap("Cancel"));
        }
        BPDownloadManager::instance()->clearAllDownloads();
        ns::NotificationCenter::defaultCenter().removeObserver(f.controller.get());
        t::settle();
    }
}

TEST(CellularSwitch, OKPausesTheActiveDownloads) {
    Fixture f(Override::Cellular, 1);
    support::TestHTTPResponse stalled;
    stalled.stallSeconds = 30;
    f.server.route("/slow", [stalled](const support::TestHTTPRequest&) { return stalled; });
    f.server.route("/slow2", [stalled](const support::TestHTTPRequest&) { return stalled; });
    auto downloads = f.queue({"/slow", "/slow2"});
    // Checked without pumping: queueing starts a download at once, and two can be active together.
    ASSERT_TRUE(allHave(downloads, BPDownloadStatusActive));
    MDSettings::instance()->setEnable3GDownload(0);
    MDSettings::instance()->save();
    ns::NotificationCenter::defaultCenter().post(SETTINGS_ENABLE_3G_DOWNLOAD_CHANGED);
    t::settle();
    ASSERT_TRUE(t::tap("OK"));
    t::settle();
    // What the alert calls paused is the Stopped status, the same one the cellular rule leaves.
    EXPECT_TRUE(allHave(downloads, BPDownloadStatusStopped));
    EXPECT_EQ(MDSettings::instance()->enable3GDownload(), 0);
    // "OK" keeps the switch off, both in memory and in the store.
    EXPECT_EQ(storedEnable3G(), 0);
}

TEST(CellularSwitch, CancelTurnsTheSwitchBackOnInThePane) {
    Fixture f(Override::Cellular, 1);
    support::TestHTTPResponse stalled;
    stalled.stallSeconds = 30;
    f.server.route("/slow", [stalled](const support::TestHTTPRequest&) { return stalled; });
    auto downloads = f.queue({"/slow"});
    auto source = ns::make<shelltest::CountingSource>();
    // Stands for the settings pane. It is posted as the notification's object, which is how the
    // observer knows the table to refresh.
    auto table = ns::make<ui::TableView>(ui::Rect(0, 0, 320, 480));
    table->setDataSource(source);
    MDSettings::instance()->setEnable3GDownload(0);
    MDSettings::instance()->save();
    ns::NotificationCenter::defaultCenter().post(SETTINGS_ENABLE_3G_DOWNLOAD_CHANGED, ns::Value(table));
    t::settle();
    // Taken once the alert is up, so the table's earlier questions to its source do not count.
    int before = source->asked;
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
    // More questions mean the table was reloaded and its switch drawn again; how many a reload
    // takes does not matter here.
    EXPECT_GT(source->asked, before);
    EXPECT_EQ(MDSettings::instance()->enable3GDownload(), 1);
    EXPECT_EQ(storedEnable3G(), 1);
    // "Cancel" puts the setting back to 1 and leaves the running download untouched.
    EXPECT_TRUE(allHave(downloads, BPDownloadStatusActive));
}
