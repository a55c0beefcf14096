// The main settings screen driven through the screen: its entries with their
// conditions, the version and disk-usage footer, the child panes, the support
// pages, rating and gift, the library update and the "Now playing" button; and
// the report screen's load, layout and failure alerts.
#include <gtest/gtest.h>

#include "core/BPUtils.h"
#include "core/DReachability.h"
#include "core/settings/panes/MDReportViewController.h"
#include "core/settings/panes/MDSettingsRows.h"
#include "core/settings/panes/SKPasscodeViewController.h"
#include "core/settings/kit/SKSetting.h"
#include "core/settings/panes/SKSettingsViewController.h"
#include "core/ZQServiceHosts.h"
#include "foundation/Clock.h"
#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "net/Reachability.h"
#include "support/ScreenGallery.h"
#include "uikit/AlertView.h"
#include "uikit/Application.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Button.h"
#include "uikit/Device.h"
#include "uikit/Layer.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"
#include "uikit/ScriptedWebViewEngine.h"
#include "uikit/TabBarController.h"
#include "uikit/TableView.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

constexpr const char* kHost = "http://127.0.0.1:9";
constexpr std::int64_t MB = 1024 * 1024;

// Records what the screen asks of the media engine, the player and the rating module.
class FakeServices : public SKSettingsViewController::Services {
public:
    bool isScanning() override { return scanning; }
    void updateLibraryForcebly() override { ++updates; }
    std::string reviewURL() override { return std::string(kHost) + "/review"; }
    ns::Ref<ui::BarButtonItem> nowPlayingButtonForController(const ns::Ref<ui::ViewController>& vc) override {
        askedFor = vc.get();
        return playerItem;
    }
    void showZeltoMediaController(bool animated) override { shown += animated ? 1 : 100; }

    bool scanning = false;
    int updates = 0;
    int shown = 0;
    const ui::ViewController* askedFor = nullptr;
    ns::Ref<ui::BarButtonItem> playerItem = ui::BarButtonItem::withTitle("Player button");
};

// Every address the tests do not register answers with an empty page.
void servePlainPages(ui::ScriptedWebViewEngine::Site& site) {
    site.setPageProvider([](const ns::URLRequest&) { return ui::ScriptedWebViewEngine::Page{}; });
}

struct Screen {
    explicit Screen(const std::string& systemVersion = "7.1") {
        ui::Device::currentDevice()->setSystemVersion(systemVersion);
        ui::Device::currentDevice()->setModel("iPad Air");
        ns::Clock::setVirtual(true);
        ui::ScriptedWebViewEngine::installAsDefault(site);
        servePlainPages(*site);
        ns::UserDefaults::standardUserDefaults()->setObject(ns::Value(kHost), ZQMakerServerURLKey);
        SKSettingsViewController::Services::setShared(services);
        ns::Error error;
        pane = ns::cast<SKSettingsViewController>(
            SKViewController::viewControllerWithContentsOfFile("Settings-Root", nullptr, nullptr, &error));
        EXPECT_TRUE(pane) << error.localizedDescription();
        if (!pane) return;
        nav = ns::make<ui::NavigationController>(pane);
    }
    void show(const ns::Ref<ui::ViewController>& root = nullptr) {
        window = t::showWindow(root ? root : ns::Ref<ui::ViewController>(nav));
        t::settle();
    }
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        auto table = pane->tableView();
        for (int s = 0; s < table->numberOfSections(); ++s)
            for (int r = 0; r < table->numberOfRowsInSection(s); ++r)
                out.push_back(
                    pane->cellForRowAtIndexPath(*table, ns::IndexPath::indexPathForRow(r, s))->textLabel()->text());
        return out;
    }
    // Scrolls the entry into view and taps it.
    bool tapEntry(const std::string& title) const {
        auto table = pane->tableView();
        for (int s = 0; s < table->numberOfSections(); ++s)
            for (int r = 0; r < table->numberOfRowsInSection(s); ++r) {
                auto ip = ns::IndexPath::indexPathForRow(r, s);
                if (pane->settingAtIndexPath(ip)->title() != title) continue;
                table->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Middle, false);
                t::settle();
                return t::tapRow(table, ip);
            }
        return false;
    }
    std::string lastFooter() const {
        auto table = pane->tableView();
        return pane->titleForFooterInSection(*table, table->numberOfSections() - 1).value_or("");
    }
    ns::Ref<MDReportViewController> report() const { return ns::cast<MDReportViewController>(nav->topViewController()); }

    ns::Ref<ui::ScriptedWebViewEngine::Site> site = ns::make<ui::ScriptedWebViewEngine::Site>();
    ns::Ref<FakeServices> services = ns::make<FakeServices>();
    ns::Ref<SKSettingsViewController> pane;
    ns::Ref<ui::NavigationController> nav;
    ns::Ref<ui::Window> window;
};

std::string alertMessage() {
    auto alerts = ui::AlertView::visibleAlerts();
    return alerts.empty() ? "" : alerts.back()->message();
}

} // namespace

TEST(SKSettingsViewController, ListsTheEntriesWhoseConditionsHold) {
    Screen s;
    ASSERT_TRUE(s.pane);
    s.show();
    EXPECT_EQ(s.pane->title(), "Settings");
    // No smart playlists, Dropbox, skins or share entry in this product; the player group stays for the player.
    EXPECT_EQ(s.rows(), (std::vector<std::string>{"Browser", "Site Logins", "Downloads and Files", "Passcode Lock",
                                                  "Player", "Wi-Fi Transfer", "Help/Info", "Send suggestions",
                                                  "Report bugs", "Rate this app", "Gift this app",
                                                  "Update media library"}));
    EXPECT_EQ(s.pane->tableView()->numberOfSections(), 4);
}

TEST(SKSettingsViewController, FooterShowsTheVersionAndTheContainersDisk) {
    Screen s;
    ASSERT_TRUE(s.pane);
    s.show();
    std::string footer = s.lastFooter();
    // The total of the file system holding the test's container; the free space moves as others write.
    std::string expected = MDSettingsRows::formattedDiskUsage(BPUtils::getDiskSpace(), 0, true);
    std::string head = expected.substr(0, expected.find("Free space: ") + 12);
    ASSERT_GT(BPUtils::getDiskSpace(), 0);
    EXPECT_EQ(footer.substr(0, head.size()), head) << footer;
    EXPECT_EQ(footer.rfind("App Version: 1.0\nDisk space: ", 0), 0u) << footer;
    EXPECT_EQ(footer.back(), ')') << footer;
    // The footer is the last group's only.
    auto table = s.pane->tableView();
    EXPECT_FALSE(s.pane->titleForFooterInSection(*table, 0));
}

TEST(MDSettingsRows, FormatsSizesAndPercentage) {
    struct Case {
        std::int64_t total, free;
        bool percentage;
        const char* expected;
    } cases[] = {
        {30 * 1024 * MB, 2560 * MB, true, "App Version: 1.0\nDisk space: 30.00 GB\nFree space: 2.50 GB (8.33%)"},
        {30 * 1024 * MB, 900 * MB, true, "App Version: 1.0\nDisk space: 30.00 GB\nFree space: 900.00 MB (2.93%)"},
        // Exactly 1024 MB stays in megabytes.
        {1024 * MB, 512 * MB, true, "App Version: 1.0\nDisk space: 1024.00 MB\nFree space: 512.00 MB (50.00%)"},
        {1025 * MB, 1024 * MB, true, "App Version: 1.0\nDisk space: 1.00 GB\nFree space: 1024.00 MB (99.90%)"},
        {30 * 1024 * MB, 2560 * MB, false, "App Version: 1.0\nDisk space: 30.00 GB\nFree space: 2.50 GB"},
        // A file system that reports nothing.
        {0, 0, true, "App Version: 1.0\nDisk space: 0.00 MB\nFree space: 0.00 MB (0.00%)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MDSettingsRows::formattedDiskUsage(c.total, c.free, c.percentage), c.expected)
            << c.total << " " << c.free;
}

TEST(MDSettingsRows, ArabicFirstLeavesOutThePercentage) {
    auto rows = ns::make<MDSettingsRows>();
    auto d = ns::UserDefaults::standardUserDefaults();
    d->setObject(ns::Value::array({"en", "ar"}), "AppleLanguages");
    EXPECT_NE(rows->getFormattedDiskUsage().find("%)"), std::string::npos);
    d->setObject(ns::Value::array({"ar", "en"}), "AppleLanguages");
    std::string arabic = rows->getFormattedDiskUsage();
    EXPECT_EQ(arabic.find('%'), std::string::npos) << arabic;
    EXPECT_NE(arabic.find("Free space: "), std::string::npos);
}

TEST(SKSettingsViewController, EntriesOpenTheirChildPanes) {
    Screen s;
    ASSERT_TRUE(s.pane);
    s.show();
    ASSERT_TRUE(s.tapEntry("Passcode Lock"));
    t::settle();
    auto passcode = ns::cast<SKPasscodeViewController>(s.nav->topViewController());
    ASSERT_TRUE(passcode);
    EXPECT_EQ(passcode->title(), "Passcode Lock");
    ASSERT_TRUE(t::back());
    t::settle();
    EXPECT_EQ(s.nav->topViewController(), s.pane);
    // Every pane names itself in the bar, as its row does.
    for (const char* entry : {"Browser", "Downloads and Files", "Player"}) {
        ASSERT_TRUE(s.tapEntry(entry)) << entry;
        t::settle();
        ASSERT_NE(s.nav->topViewController(), s.pane) << entry;
        EXPECT_EQ(s.nav->topViewController()->title(), entry);
        ASSERT_TRUE(t::back());
        t::settle();
    }
}

TEST(SKSettingsViewController, EveryEntryShowsItsIconInTheIndent) {
    Screen s;
    ASSERT_TRUE(s.pane);
    s.show();
    auto table = s.pane->tableView();
    for (int sec = 0; sec < table->numberOfSections(); ++sec)
        for (int r = 0; r < table->numberOfRowsInSection(sec); ++r) {
            auto cell = s.pane->cellForRowAtIndexPath(*table, ns::IndexPath::indexPathForRow(r, sec));
            SCOPED_TRACE(cell->textLabel()->text());
            cell->setFrame(ui::Rect(0, 0, 320, 44));
            cell->layoutIfNeeded();
            ASSERT_TRUE(cell->imageView()->image());
            ui::Rect icon = cell->imageView()->convertRectToView(cell->imageView()->bounds(), cell.get());
            EXPECT_EQ(icon.size, (ui::Size{29, 29}));
            EXPECT_EQ(icon.minX(), 15);
            EXPECT_LE(icon.maxX(), cell->textLabel()->convertPointToView(ui::Point{0, 0}, cell.get()).x - 15);
        }
}

class SettingsRootGallery : public ::testing::TestWithParam<int> {};

TEST_P(SettingsRootGallery, MatchesItsReference) {
    int scale = GetParam();
    ui::Screen::mainScreen()->setScale(scale);
    ui::Application::sharedApplication()->setStatusBarHidden(true);
    Screen s;
    ASSERT_TRUE(s.pane);
    s.show();
    // The rows above the fold; the footer below them tells the disk's size, which differs by machine.
    EXPECT_TRUE(support::matchesGallery(support::screenPicture(ui::Rect(0, 0, 320, 400)),
                                        "settings-root-flat@" + std::to_string(scale) + "x.png"));
    // The Browser pane, titled in its bar.
    ASSERT_TRUE(s.tapEntry("Browser"));
    t::settle();
    EXPECT_TRUE(support::matchesGallery(support::screenPicture(ui::Rect(0, 0, 320, 200)),
                                        "settings-browser-flat@" + std::to_string(scale) + "x.png"));
    ui::Screen::mainScreen()->setScale(1);
}

INSTANTIATE_TEST_SUITE_P(Scales, SettingsRootGallery, ::testing::Values(1, 2),
                         [](const auto& info) { return "scale" + std::to_string(info.param); });

TEST(SKSettingsViewController, SupportEntriesPushTheReportScreenOnTheMakersPage) {
    struct Case {
        const char* row;
        const char* path;
        int mode;
    } cases[] = {
        {"Send suggestions", "/Nuvalk/support/", 1},
        {"Report bugs", "/Nuvalk/support/bug-report.php", 0},
    };
    for (const auto& c : cases) {
        Screen s;
        ASSERT_TRUE(s.pane);
        s.show();
        ASSERT_TRUE(s.tapEntry(c.row)) << c.row;
        t::settle();
        auto report = s.report();
        ASSERT_TRUE(report) << c.row;
        EXPECT_EQ(report->reportMode(), c.mode);
        EXPECT_EQ(report->title(), c.row);
        EXPECT_FALSE(report->closeButton());
        ASSERT_FALSE(s.site->sentRequests().empty()) << c.row;
        auto request = s.site->sentRequests().back();
        // The model's space reaches the server escaped.
        EXPECT_EQ(request->URL()->absoluteString(),
                  std::string(kHost) + c.path + "?devname=iPad%20Air&iosver=7.1&appver=1.0");
        EXPECT_EQ(request->cachePolicy(), ns::URLRequestReloadIgnoringLocalCacheData);
        EXPECT_EQ(request->timeoutInterval(), 20);
        ASSERT_TRUE(t::back());
        t::settle();
    }
}

TEST(SKSettingsViewController, HelpSwitchesToTheBrowserTab) {
    Screen s;
    ASSERT_TRUE(s.pane);
    auto tabs = ns::make<ui::TabBarController>();
    tabs->setViewControllers({ns::make<ui::ViewController>(), s.nav});
    tabs->setSelectedIndex(1);
    s.show(tabs);
    int posted = 0;
    auto observer = ns::make<ns::Object>();
    ns::NotificationCenter::defaultCenter().addObserver(observer, loadHomePageFromInfo,
                                                        ns::Value(), [&](const ns::Notification&) { ++posted; });
    ASSERT_TRUE(s.tapEntry("Help/Info"));
    EXPECT_EQ(tabs->selectedIndex(), 0);
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults()->integerForKey(TABBAR_SELECTED_INDEX), 0);
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(s.site->sentRequests().empty());
    ns::NotificationCenter::defaultCenter().removeObserver(observer.get());
}

TEST(SKSettingsViewController, RatingAndGiftOpenTheStore) {
    Screen s;
    ASSERT_TRUE(s.pane);
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value(std::string(kHost) + "/app/id"),
                                                        ZQStoreAppPageURLKey);
    s.show();
    auto app = ui::Application::sharedApplication();
    ASSERT_TRUE(s.tapEntry("Rate this app"));
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults()->integerForKey(SKSettingsReviewSubmittedKey), 1);
    ASSERT_FALSE(app->openedURLs().empty());
    EXPECT_EQ(app->openedURLs().back(), std::string(kHost) + "/review");
    ASSERT_TRUE(s.tapEntry("Gift this app"));
    // The store identifier of Info.plist follows the page address.
    EXPECT_EQ(app->openedURLs().back(), std::string(kHost) + "/app/id000000000");
}

TEST(SKSettingsViewController, LibraryUpdateOnlyWhenNoScanRuns) {
    Screen s;
    ASSERT_TRUE(s.pane);
    s.show();
    s.services->scanning = true;
    ASSERT_TRUE(s.tapEntry("Update media library"));
    EXPECT_EQ(s.services->updates, 0);
    s.services->scanning = false;
    ASSERT_TRUE(s.tapEntry("Update media library"));
    EXPECT_EQ(s.services->updates, 1);
}

TEST(SKSettingsViewController, NowPlayingButtonAndSeparatorsBySystem) {
    {
        Screen s("7.1");
        ASSERT_TRUE(s.pane);
        s.show();
        EXPECT_EQ(s.pane->navigationItem()->rightBarButtonItem(), s.services->playerItem);
        EXPECT_EQ(s.services->askedFor, s.pane.get());
        auto cell = s.pane->tableView()->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0));
        EXPECT_EQ(cell->separatorInset().left, 65);
        // The title starts where the separators do.
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->textLabel()->convertPointToView(ui::Point{0, 0}, cell.get()).x, 65);
    }
    ns::Singletons::resetAll();
    {
        Screen s("6.1");
        ASSERT_TRUE(s.pane);
        s.show();
        auto item = s.pane->navigationItem()->rightBarButtonItem();
        ASSERT_TRUE(item);
        auto button = ns::cast<ui::Button>(item->customView());
        ASSERT_TRUE(button);
        EXPECT_EQ(button->frame().size, (ui::Size{64, 30}));
        EXPECT_EQ(t::textOf(*button), "Now playing");
        EXPECT_EQ(s.services->askedFor, nullptr);
        ASSERT_TRUE(t::tap(button));
        EXPECT_EQ(s.services->shown, 1);
        auto cell = s.pane->tableView()->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0));
        EXPECT_EQ(cell->separatorInset().left, 15);
    }
}

// --- the report screen ---

namespace {

struct Report {
    Report(int mode, const std::string& systemVersion) {
        ui::Device::currentDevice()->setSystemVersion(systemVersion);
        ns::Clock::setVirtual(true);
        ui::ScriptedWebViewEngine::installAsDefault(site);
        servePlainPages(*site);
        root = ns::make<ui::ViewController>();
        window = t::showWindow(root);
        report = ns::make<MDReportViewController>("MDReportViewController");
        report->setURL(std::string(kHost) + "/Nuvalk/support/");
        report->setReportMode(mode);
    }
    std::string address() const { return std::string(kHost) + "/Nuvalk/support/?devname=iPhone&iosver=" +
                                          ui::Device::currentDevice()->systemVersion() + "&appver=1.0"; }
    ns::Ref<ui::ScriptedWebViewEngine::Site> site = ns::make<ui::ScriptedWebViewEngine::Site>();
    ns::Ref<ui::ViewController> root;
    ns::Ref<ui::Window> window;
    ns::Ref<MDReportViewController> report;
};

} // namespace

TEST(MDReportViewController, ModalHelpLeavesTheStatusBarFreeOnSystem7) {
    struct Case {
        const char* system;
        ui::Float top;
    } cases[] = {{"7.1", 20}, {"6.1", 0}};
    for (const auto& c : cases) {
        // The system version is read once per reset.
        ns::Singletons::resetAll();
        Report r(MDReportViewController::ReportModeHelpModal, c.system);
        r.root->presentViewController(r.report, true);
        t::settle();
        EXPECT_EQ(r.report->title(), "Help/Info");
        auto close = r.report->closeButton();
        ASSERT_TRUE(close) << c.system;
        EXPECT_EQ(close->frame(), ui::Rect(0, c.top, 44, 44)) << c.system;
        EXPECT_EQ(close->layer()->shadowOffset(), (ui::Size{0, 4}));
        EXPECT_FLOAT_EQ(close->layer()->shadowOpacity(), 0.3f);
        ASSERT_TRUE(close->imageForState(ui::ControlStateNormal));
        auto view = r.report->view()->bounds();
        auto web = r.report->webView()->frame();
        EXPECT_EQ(web.origin.y, c.top) << c.system;
        EXPECT_EQ(web.size.height, view.size.height - c.top) << c.system;
        // Created once.
        r.report->createCloseButton();
        EXPECT_EQ(r.report->closeButton(), close);

        ASSERT_TRUE(t::tap(close));
        t::settle();
        EXPECT_FALSE(r.root->presentedViewController()) << c.system;
    }
}

TEST(MDReportViewController, OrientationsByIdiom) {
    Report r(0, "7.1");
    EXPECT_EQ(r.report->supportedInterfaceOrientations(), 26u);
    EXPECT_FALSE(r.report->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::PortraitUpsideDown));
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    EXPECT_EQ(r.report->supportedInterfaceOrientations(), 30u);
    EXPECT_TRUE(r.report->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::PortraitUpsideDown));
}

TEST(MDReportViewController, LoadShowsTheActivityIndicatorUntilItEnds) {
    Report r(0, "7.1");
    ui::ScriptedWebViewEngine::Page page;
    page.title = "Bugs";
    page.loadTime = 2;
    r.site->addPage(r.address(), page);
    auto app = ui::Application::sharedApplication();
    r.root->presentViewController(r.report, false);
    t::settle();
    EXPECT_TRUE(app->isNetworkActivityIndicatorVisible());
    t::wait(2.1);
    EXPECT_FALSE(app->isNetworkActivityIndicatorVisible());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST(MDReportViewController, FailuresAlertOnlyWithoutNetworkOrForTimeoutsAndUnknownHosts) {
    struct Case {
        net::Reachability::Override network;
        std::int64_t code;
        const char* message; // "" for no alert
    } cases[] = {
        {net::Reachability::Override::Offline, ns::URLErrorCancelled, "No internet connection"},
        {net::Reachability::Override::WiFi, ns::URLErrorTimedOut, "The request timed out."},
        {net::Reachability::Override::Cellular, ns::URLErrorCannotFindHost, "A server with the specified hostname could not be found."},
        {net::Reachability::Override::WiFi, ns::URLErrorBadServerResponse, ""},
    };
    for (const auto& c : cases) {
        ns::Singletons::resetAll();
        net::Reachability::setOverride(c.network);
        DReachability::instance();
        Report r(1, "7.1");
        t::settle();
        ui::ScriptedWebViewEngine::Page page;
        page.error = ns::Error(ns::URLErrorDomain, c.code, c.message[0] ? c.message : "bad response");
        r.site->addPage(r.address(), page);
        r.root->presentViewController(r.report, false);
        t::settle();
        t::wait(0.1);
        EXPECT_FALSE(ui::Application::sharedApplication()->isNetworkActivityIndicatorVisible()) << c.code;
        EXPECT_EQ(alertMessage(), c.message) << c.code;
        EXPECT_EQ(ui::AlertView::visibleAlerts().empty(), c.message[0] == 0) << c.code;
        if (!ui::AlertView::visibleAlerts().empty()) {
            EXPECT_EQ(ui::AlertView::visibleAlerts().back()->title(), "");
            EXPECT_TRUE(t::tap("OK"));
        }
    }
}

TEST(MDReportViewController, ReleasedScreenLeavesNoDelegateBehind) {
    Report r(0, "7.1");
    auto web = r.report->webView();
    EXPECT_FALSE(web); // not loaded yet
    r.report->view();
    web = r.report->webView();
    ASSERT_TRUE(web);
    EXPECT_EQ(web->delegate(), static_cast<ui::WebViewDelegate*>(r.report.get()));
    r.report.reset();
    EXPECT_EQ(web->delegate(), nullptr);
}
