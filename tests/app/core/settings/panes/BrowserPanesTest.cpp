// The browser pane, the start-page screen and the history screen driven as a
// user would, with a browser and history store of the test's own behind the
// panes' slots.
#include <gtest/gtest.h>

#include "app/core/settings/SettingsTestSupport.h"
#include "core/ZQServiceHosts.h"
#include "core/categories/UIActionSheet+category.h"
#include "core/settings/MDSettings.h"
#include "core/settings/kit/SKSwitchCell.h"
#include "core/settings/panes/SKBrowserHistoryViewController.h"
#include "core/settings/panes/SKBrowserViewController.h"
#include "core/settings/panes/SKStartPageViewController.h"
#include "foundation/Clock.h"
#include "foundation/HTTPCookie.h"
#include "foundation/HTTPCookieStorage.h"
#include "foundation/Notification.h"
#include "foundation/UserDefaults.h"
#include "uikit/ActionSheet.h"
#include "uikit/AlertView.h"
#include "uikit/Device.h"
#include "uikit/NavigationController.h"
#include "uikit/TableView.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

// A history store of at most 200 entries, newest first, that posts as the real one does.
class FakeBrowser : public SKBrowserViewController::Services {
public:
    bool adBlockEnabled() override { return adBlock; }
    void setAdBlockEnabled(bool on) override { adBlock = on; }
    ns::Value::Array userAgents() override {
        return {ns::Value::dict({{"name", "ipad"}, {"title", "iPad"}}),
                ns::Value::dict({{"name", "desktop"}, {"title", "Desktop Browser"}})};
    }
    std::size_t historyCount() override { return entries.size(); }
    ns::Value historyEntryAtIndex(std::size_t i) override {
        return ns::Value::array({entries[i].first, entries[i].second});
    }
    void removeHistoryAtIndex(std::size_t i) override { entries.erase(entries.begin() + long(i)); }
    void clearUrlHistory() override {
        entries.clear();
        calls += "urls;";
    }
    void clearGoogleHistory() override { calls += "searches;"; }
    void clearTabsHistory() override { calls += "tabs;"; }
    std::optional<std::pair<std::string, std::string>> currentBrowserPage() override { return page; }

    void visit(const std::string& title, const std::string& url) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].second == url) {
                entries.erase(entries.begin() + long(i));
                entries.insert(entries.begin(), {title, url});
                post(ns::Value::dict({{"action", "move"}, {"fromIndex", std::int64_t(i)}}));
                return;
            }
        entries.insert(entries.begin(), {title, url});
        if (entries.size() > 200) entries.pop_back();
        post(ns::Value::dict({{"action", "append"}}));
    }
    static void post(const ns::Value& info) {
        ns::NotificationCenter::defaultCenter().post("BPBrowserHistoryUpdated", ns::Value(), info);
    }

    bool adBlock = true;
    std::vector<std::pair<std::string, std::string>> entries;
    std::optional<std::pair<std::string, std::string>> page;
    std::string calls;
};

struct Fixture {
    explicit Fixture(ui::UserInterfaceIdiom idiom = ui::UserInterfaceIdiom::Phone) {
        ui::Device::currentDevice()->setUserInterfaceIdiom(idiom);
        ui::Device::currentDevice()->setSystemVersion("7.1");
        ns::Clock::setVirtual(true);
        UIActionSheetSwizzling::load();
        browser = ns::make<FakeBrowser>();
        SKBrowserViewController::Services::setShared(browser);
        ns::Error error;
        pane = ns::cast<SKBrowserViewController>(
            SKViewController::viewControllerWithContentsOfFile("Browser", nullptr, nullptr, &error));
        EXPECT_TRUE(pane) << error.localizedDescription();
        nav = ns::make<ui::NavigationController>(pane);
        window = t::showWindow(nav);
        t::settle();
    }
    ~Fixture() { SKBrowserViewController::Services::setShared(nullptr); }

    ns::Ref<ui::TableView> topTable() const {
        return std::dynamic_pointer_cast<ui::TableView>(nav->topViewController()->view());
    }
    ns::Ref<ui::TableViewCell> row(int r, int s) const {
        return topTable()->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(r, s));
    }
    std::string detailOf(const std::string& title) const {
        auto c = t::findRow(title);
        return c && c->detailTextLabel() ? c->detailTextLabel()->text() : "";
    }
    ns::Ref<ui::ActionSheet> sheet() const {
        auto all = ui::ActionSheet::visibleSheets();
        return all.empty() ? nullptr : all.back();
    }

    ns::Ref<FakeBrowser> browser;
    ns::Ref<SKBrowserViewController> pane;
    ns::Ref<ui::NavigationController> nav;
    ns::Ref<ui::Window> window;
};

} // namespace

TEST(BrowserPane, ShowsItsRowsAndStoresEverySwitch) {
    MDSettings::instance()->setUserAgent("desktop");
    Fixture f;
    ASSERT_TRUE(f.pane);
    EXPECT_EQ(support::rowTitles(f.pane->tableView()),
              (std::vector<std::string>{"Ad Blocking", "Private Browsing", "Authentication Pop-up", "Clear Cookies",
                                        "Start Page", "User Agent", "History"}));
    EXPECT_EQ(f.detailOf("User Agent"), "Desktop Browser");
    EXPECT_EQ(f.detailOf("History"), "0");

    ASSERT_TRUE(t::setSwitch("Ad Blocking", false));
    EXPECT_FALSE(f.browser->adBlock);
    ASSERT_TRUE(t::setSwitch("Private Browsing", true));
    ASSERT_TRUE(t::setSwitch("Authentication Pop-up", false));
    EXPECT_EQ(MDSettings::instance()->privateBrs(), 1);
    EXPECT_EQ(MDSettings::instance()->brsAuthentication(), 0);

    // The chooser is the screen the browser registers.
    auto chooser = ns::make<ui::ViewController>();
    SKViewController::registerScreenClass("MDUserAgentsViewController", [chooser] { return chooser; });
    ASSERT_TRUE(t::tapRow("User Agent"));
    t::settle();
    EXPECT_EQ(f.nav->topViewController(), chooser);
}

TEST(BrowserPane, AStoredUserAgentTheListDoesNotKnowIsShownAsStored) {
    MDSettings::instance()->setUserAgent("My Agent 1.0");
    Fixture f;
    EXPECT_EQ(f.detailOf("User Agent"), "My Agent 1.0");
}

TEST(BrowserPane, ClearCookiesAsksFirstAndEmptiesTheCookieStore) {
    auto storage = ns::HTTPCookieStorage::sharedHTTPCookieStorage();
    storage->setCookie(ns::HTTPCookie::cookieWithProperties(ns::Value::dict(
        {{ns::HTTPCookieName, "id"}, {ns::HTTPCookieValue, "1"}, {ns::HTTPCookieDomain, "example.org"},
         {ns::HTTPCookiePath, "/"}})));
    ASSERT_EQ(storage->cookies().size(), 1u);
    Fixture f;
    ASSERT_TRUE(t::tapRow("Clear Cookies"));
    t::settle();
    ASSERT_TRUE(f.sheet());
    EXPECT_EQ(f.sheet()->title(), "Are you sure you want to clear all cookies?");
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
    EXPECT_EQ(storage->cookies().size(), 1u);
    ASSERT_TRUE(t::tapRow("Clear Cookies"));
    t::settle();
    ASSERT_TRUE(t::tap("Clear Cookies"));
    t::settle();
    EXPECT_TRUE(storage->cookies().empty());
}

TEST(BrowserPane, RotatingATabletShowsTheCookiesSheetAgainAtTheSameRow) {
    Fixture f(ui::UserInterfaceIdiom::Pad);
    ASSERT_TRUE(t::tapRow("Clear Cookies"));
    t::settle();
    auto first = f.sheet();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title(), "");
    EXPECT_EQ(first->presentedFrom(), "rect");
    ASSERT_TRUE(t::rotate(ui::InterfaceOrientation::LandscapeLeft));
    t::wait(1);
    auto again = f.sheet();
    ASSERT_TRUE(again);
    EXPECT_NE(again, first);
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(again->presentedFrom(), "rect");
}

TEST(StartPage, TypedChosenAndCurrentPagesBecomeTheHomePage) {
    MDSettings::instance()->setHomePage("about:blank");
    Fixture f;
    ASSERT_TRUE(t::tapRow("Start Page"));
    t::settle();
    auto screen = ns::cast<SKStartPageViewController>(f.nav->topViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "Start Page");
    // Nothing loaded in a browser: the blank page, which is the home page now.
    EXPECT_EQ(f.row(0, 2)->textLabel()->text(), "Blank Page");
    EXPECT_EQ(f.row(0, 2)->detailTextLabel()->text(), "about:blank");
    EXPECT_EQ(f.row(1, 1)->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(f.row(0, 1)->detailTextLabel()->text(), ZQServiceHosts::makerServerURL("/Nuvalk/startpager/"));

    auto field = screen->currentStartPageCell()->textField();
    ASSERT_TRUE(t::tap(field));
    ASSERT_TRUE(t::deleteBackward(20));
    ASSERT_TRUE(t::type("example.org/start"));
    ASSERT_TRUE(t::pressReturn());
    t::settle();
    EXPECT_EQ(MDSettings::instance()->homePage(), "http://example.org/start");
    EXPECT_EQ(field->text(), "http://example.org/start");
    EXPECT_EQ(f.row(0, 1)->accessoryType(), ui::TableViewCellAccessoryType::None);
    EXPECT_EQ(f.row(1, 1)->accessoryType(), ui::TableViewCellAccessoryType::None);

    ASSERT_TRUE(t::tapRow("Blank Page"));
    t::settle();
    EXPECT_EQ(MDSettings::instance()->homePage(), "about:blank");

    f.browser->page = std::make_pair("News", "https://news.example.org/today");
    FakeBrowser::post(ns::Value::dict({{"action", "append"}}));
    t::settle();
    EXPECT_EQ(f.row(0, 2)->textLabel()->text(), "News");
    ASSERT_TRUE(t::tapRow(f.topTable(), ns::IndexPath::indexPathForRow(0, 2)));
    t::settle();
    EXPECT_EQ(MDSettings::instance()->homePage(), "https://news.example.org/today");
    EXPECT_EQ(f.row(0, 2)->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);

    // An empty address is the blank page.
    ASSERT_TRUE(t::tap(field));
    ASSERT_TRUE(t::deleteBackward(60));
    ASSERT_TRUE(t::pressReturn());
    t::settle();
    EXPECT_EQ(MDSettings::instance()->homePage(), "about:blank");
}

TEST(BrowserHistory, FollowsTheStoreWhileShownAndClearsEverything) {
    Fixture f;
    for (int i = 0; i < 199; ++i) f.browser->visit("Page " + std::to_string(i), "http://p" + std::to_string(i));
    ASSERT_TRUE(t::tapRow("History"));
    t::settle();
    auto screen = ns::cast<SKBrowserHistoryViewController>(f.nav->topViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "Browser History");
    auto table = f.topTable();
    EXPECT_EQ(table->numberOfRowsInSection(1), 199);
    EXPECT_EQ(f.row(0, 1)->textLabel()->text(), "Page 198");
    EXPECT_EQ(f.row(0, 1)->detailTextLabel()->text(), "http://p198");

    f.browser->visit("New", "http://new");
    t::settle();
    EXPECT_EQ(table->numberOfRowsInSection(1), 200);
    EXPECT_EQ(f.row(0, 1)->textLabel()->text(), "New");
    // At the store's limit the oldest goes.
    f.browser->visit("Newer", "http://newer");
    t::settle();
    EXPECT_EQ(table->numberOfRowsInSection(1), 200);
    EXPECT_EQ(f.row(0, 1)->textLabel()->text(), "Newer");
    // A page visited again moves to the top.
    f.browser->visit("Page 150", "http://p150");
    t::settle();
    EXPECT_EQ(f.row(0, 1)->textLabel()->text(), "Page 150");
    EXPECT_EQ(table->numberOfRowsInSection(1), 200);

    ASSERT_TRUE(t::swipeToDelete(table, ns::IndexPath::indexPathForRow(0, 1)));
    t::settle();
    EXPECT_EQ(f.browser->entries.size(), 199u);
    EXPECT_EQ(table->numberOfRowsInSection(1), 199);
    EXPECT_EQ(f.row(0, 1)->textLabel()->text(), "Newer");

    ASSERT_TRUE(t::tapRow("Clear History"));
    t::settle();
    ASSERT_TRUE(f.sheet());
    EXPECT_EQ(f.sheet()->title(), "Are you sure you want to clear all history?");
    ASSERT_TRUE(t::tap("Clear History"));
    t::settle();
    EXPECT_EQ(f.browser->calls, "urls;searches;tabs;");
    EXPECT_EQ(table->numberOfRowsInSection(1), 0);
}

TEST(BrowserHistory, ClearingAnEmptyHistoryStillClearsSearchesAndTabs) {
    Fixture f;
    ASSERT_TRUE(t::tapRow("History"));
    t::settle();
    ASSERT_TRUE(t::tapRow("Clear History"));
    t::settle();
    ASSERT_TRUE(t::tap("Clear History"));
    t::settle();
    EXPECT_EQ(f.browser->calls, "urls;searches;tabs;");
}
