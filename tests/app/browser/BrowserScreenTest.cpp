// The browser screen on the headless browser against pages served on 127.0.0.1,
// driven through ui::testing as a person would. The browser process runs on the
// real clock; every wait is bounded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

#include "bookmarks/Bookmark.h"
#include "bookmarks/Bookmarks.h"
#include "bookmarks/BrowserCurrentUserID.h"
#include "bookmarks/HistoryData.h"
#include "browser/SearchData.h"
#include "browser/BPBrowserViewController.h"
#include "browser/TDDataProvider.h"
#include "browser/TDiPadPageControllerView.h"
#include "browser/TDiPhonePageControllerView.h"
#include "core/BPUtils.h"
#include "core/ZQAppNotifications.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/Strings.h"
#include "uikit/Application.h"
#include "uikit/Button.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Layer.h"
#include "uikit/Toolbar.h"
#include "foundation/Clock.h"
#include "foundation/Container.h"
#include "foundation/HTTPCookieStorage.h"
#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"
#include "support/ChildProcess.h"
#include "support/RunLoopHelpers.h"
#include "support/ScreenGallery.h"
#include "support/TestHTTPServer.h"

namespace {

namespace t = ui::testing;

// The title is what the tests recognise a page by, so each page served needs its own. Title and
// body go in unescaped, which lets callers pass markup in the body.
std::string html(const std::string& title, const std::string& body = "") {
    return "<!doctype html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// Turns the user agent text and the private browsing switch into plain fields. Both overrides read
// the field when called, so a test can change either one after the screen is up.
class AgentBrowser : public BPBrowserViewController {
public:
    std::string agent;
    bool privateOn = false;
    std::string userAgentText(const std::string&) override { return agent; }
    bool privateBrowsing() override { return privateOn; }
};

// The pages make a chain, A to B to C, so a test can build up a back list by tapping links. Page A
// also links to C with a target, which is the way into a second tab.
void serveSite(support::TestHTTPServer& server) {
    server.serveBody("/a", html("Page A", "<a href='/b'>to B</a> <a href='/c' target='_blank'>pop C</a>"), "text/html");
    server.serveBody("/b", html("Page B", "<a href='/c'>to C</a>"), "text/html");
    server.serveBody("/c", html("Page C"), "text/html");
    // The title repeats the Cookie header of the request being answered, while the response sets
    // the cookie for later ones. A first visit therefore reads "Cookie" and a second one "Cookie
    // role=seen", which shows from the screen alone whether the cookie was kept.
    server.route("/cookie", [](const support::TestHTTPRequest& r) {
        return support::TestHTTPResponse::text(html("Cookie " + r.header("Cookie")), "text/html")
            .header("Set-Cookie", "role=seen; Path=/");
    });
}

// The closing quote is part of the search, so the whole title must match: waiting for "Cookie" is
// not satisfied by a page titled "Cookie role=seen".
bool showsTitle(const std::string& title) {
    return t::dumpScreen().find("title=\"" + title + "\"") != std::string::npos;
}

class BrowserScreenTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the window goes first, then the screen, and the
    // server last. A page still loading at the end of a test has a server to talk to until the
    // screen is released.
    support::TestHTTPServer server;
    ns::Ref<AgentBrowser> browser;
    ns::Ref<ui::Window> window;

    void SetUp() override {
        if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
        // The app's clock is virtual while the browser process keeps real time, so anything that
        // comes from a page has to be waited for with runUntil.
        ns::Clock::setVirtual(true);
        serveSite(server);
        ui::ChromiumWebViewEngine::installAsDefault();
    }
    // The login is posted before the screen exists, so the user is known when the screen is built,
    // but the screen itself does not hear this post. Tests that need it to hear a login post the
    // notification again afterwards. A second call replaces both the screen and its window.
    void launch(const std::string& user = "Admin") {
        ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value(user));
        browser = ns::make<AgentBrowser>();
        window = t::showWindow(browser);
    }
    // Returns as soon as the title is on the screen, which may be before the page has finished
    // loading or its back list is updated. Tests that depend on those wait for them separately.
    bool waitForTitle(const std::string& title) {
        return support::runUntil([&] { return showsTitle(title); }, 15);
    }
    // For the phone layout. The iPad test casts the same page controller to the grid class
    // instead.
    ns::Ref<TDiPhonePageControllerView> switcher() {
        return ns::cast<TDiPhonePageControllerView>(browser->pageController());
    }
    // The tab-count button: the page shrinks into the switcher, which comes to the front.
    bool openSwitcher() {
        if (!t::tap(browser->multiWindowButton())) return false;
        // The tap only starts the change, so success is judged by the switcher no longer being
        // hidden. A false result means either that the button could not be tapped or that the
        // switcher did not come up in time.
        return support::runUntil([&] { return !browser->isPageViewControllerHidden(); }, 5);
    }
    // Asks the strip again on each call, because the centred cell changes with swipes and closed
    // tabs. Callers waiting for a picture check the cell for null as well as its image.
    ns::Ref<TDiPhonePageView> centredCell() {
        return ns::cast<TDiPhonePageView>(switcher()->multiPageView()->currentItemView());
    }
    // The title can show before the page's links are there.
    void hookNewWindowLinks() {
        // An ASSERT in here leaves just this helper and the calling test carries on, so a page
        // that was not hooked shows up again at the next tap or title wait.
        ASSERT_TRUE(support::runUntil(
            [&] { return browser->webView()->stringByEvaluatingJavaScriptFromString("document.readyState") == "complete"; }, 10));
        ASSERT_TRUE(support::runUntil(
            [&] {
                // The hook is applied again on every round until the link carries its mark, since
                // a run that came before the link was in the page would have found nothing to
                // change. The page must contain a link with a target, as page A does.
                browser->webView()->modifyAlink();
                return browser->webView()->stringByEvaluatingJavaScriptFromString(
                           "document.querySelector('a[target]').getAttribute('data-app-window-open')") == "1";
            },
            10));
    }
    // Both conditions are needed: the switcher has to be hidden and the screen has to have left
    // its multi-page state before taps reach the page again.
    bool backInPage() {
        return support::runUntil([&] { return browser->isPageViewControllerHidden() && !browser->multipageRegime(); }, 5);
    }
};

TEST_F(BrowserScreenTest, BrowsesWithLinksBackAndForward) {
    launch();
    browser->loadURL(server.url("/a"));
    ASSERT_TRUE(waitForTitle("Page A")) << t::dumpScreen();
    EXPECT_NE(t::dumpScreen().find("url=\"" + server.url("/a") + "\""), std::string::npos);
    ASSERT_TRUE(t::tap("to B"));
    ASSERT_TRUE(waitForTitle("Page B")) << t::dumpScreen();
    ASSERT_TRUE(t::tap("to C"));
    ASSERT_TRUE(waitForTitle("Page C"));
    // The title of page C can show before the back list has caught up, and a tap on Back before
    // then would find nothing to go back to.
    ASSERT_TRUE(support::runUntil([&] { return browser->webView()->canGoBack(); }, 5));
    ASSERT_TRUE(t::tap("Back"));
    ASSERT_TRUE(waitForTitle("Page B"));
    ASSERT_TRUE(t::tap("Back"));
    ASSERT_TRUE(waitForTitle("Page A"));
    // Two steps back from C lead to the first page loaded, so nothing may be left behind it.
    EXPECT_FALSE(browser->webView()->canGoBack());
    ASSERT_TRUE(t::tap("Forward"));
    ASSERT_TRUE(waitForTitle("Page B"));
    // Pages reached through back and forward are not recorded again.
    auto list = browser->webView()->pageHistoryURLConteiner();
    // Three visits were recorded: A, B and C. Two steps back and one forward leave B current, at
    // the middle of the list, so the length stays 3 and C is still ahead. Had the steps been
    // recorded as new visits, the list would be longer.
    EXPECT_EQ(list->listPath().size(), 3u);
    EXPECT_TRUE(list->canGoForward());
}

// What a person typed or searched travels in addresses' queries: visiting such
// pages, through links and back, writes nothing of the query or fragment to the log.
TEST_F(BrowserScreenTest, VisitingPagesWithAQueryLogsNothingOfIt) {
    // The sink may be called from other threads than the test's, so the lines are collected under
    // a lock.
    std::mutex mutex;
    std::vector<std::string> logs;
    ns::setLogSink([&](const std::string& line) {
        std::lock_guard l(mutex);
        logs.push_back(line);
    });
    // The sink refers to the two locals above, while the screen belongs to the fixture and
    // outlives them. Being declared after them, this guard removes the sink before they are
    // destroyed, also when an ASSERT leaves the test early.
    struct Restore {
        ~Restore() { ns::setLogSink({}); }
    } restore;
    // The page's link has a query of its own, so the test covers an address given to the screen
    // and one reached by tapping a link.
    server.route("/find", [](const support::TestHTTPRequest&) {
        return support::TestHTTPResponse::text(html("Found", "<a href='/b?token=link-token-77'>next</a>"),
                                               "text/html");
    });
    launch();
    browser->loadURL(server.url("/find?q=typed+words+4711#frag-9"));
    ASSERT_TRUE(waitForTitle("Found")) << t::dumpScreen();
    ASSERT_TRUE(t::tap("next"));
    ASSERT_TRUE(waitForTitle("Page B"));
    ASSERT_TRUE(support::runUntil([&] { return browser->webView()->canGoBack(); }, 5));
    ASSERT_TRUE(t::tap("Back"));
    ASSERT_TRUE(waitForTitle("Found")) << t::dumpScreen();
    ASSERT_TRUE(t::tap("Forward"));
    ASSERT_TRUE(waitForTitle("Page B"));
    // The browser is still running and may log during the check, so the lock is held while the
    // lines are read. The parameter names are searched for as well as the values, which catches a
    // query logged with its values cut out.
    std::lock_guard l(mutex);
    for (const auto& line : logs)
        for (const char* secret : {"typed", "4711", "frag-9", "link-token-77", "q=", "token="})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

TEST_F(BrowserScreenTest, TheToolbarDrawsDisabledItemsGreyAndTheTabCountTinted) {
    // Set before launch so that the screen is laid out without the status bar from the start, as
    // the picture comparison at the end expects.
    ui::Application::sharedApplication()->setStatusBarHidden(true);
    launch();
    t::settle();
    auto bar = browser->movableToolBar();
    ASSERT_TRUE(bar);
    // No page history yet: back and forward cannot be used, and look it.
    auto back = ns::cast<ui::Button>(t::findViewWithLabel("Back"));
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->isEnabled());
    EXPECT_TRUE(back->imageForState(ui::ControlStateDisabled));
    // A button that merely fell back to its normal image would pass the check above, so the
    // disabled image must also be a different one.
    EXPECT_NE(back->imageForState(ui::ControlStateDisabled), back->imageForState(ui::ControlStateNormal));
    // The tab count stands out from the white bar.
    auto count = browser->multiWindowButton();
    ASSERT_TRUE(count);
    EXPECT_EQ(count->titleForState(ui::ControlStateNormal), "1");
    EXPECT_FALSE(count->titleColorForState(ui::ControlStateNormal)->isEqual(ui::Color::whiteColor()));
    EXPECT_GT(count->layer()->borderWidth(), 0);
    EXPECT_TRUE(support::matchesGallery(bar->snapshot(1), "browser-toolbar-flat@1x.png"));
}

TEST_F(BrowserScreenTest, TheUserAgentReachesTheServer) {
    launch();
    browser->agent = "TrovaneBrowserTest/2.0";
    // The screen is already built when the text changes, so it has to be told to fetch the new
    // one. This must come before the load, because the header is checked on that page's request.
    ns::NotificationCenter::defaultCenter().post("browserUserAgentChanged");
    browser->loadURL(server.url("/a"));
    ASSERT_TRUE(waitForTitle("Page A")) << t::dumpScreen() << t::dumpTree();
    EXPECT_EQ(server.requestsFor("/a").back().header("User-Agent"), "TrovaneBrowserTest/2.0");
}

TEST_F(BrowserScreenTest, TheBookmarksButtonOpensTheTreeAndAChosenBookmarkLoads) {
    launch();
    // Posted again because the screen now exists and can hear it. The bookmarks saved below belong
    // to the same user, so the list it opens is the one with the new entry.
    ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value("Admin"));
    {
        auto root = ns::make<Bookmarks>(std::string("Admin"));
        root->addObject(Bookmark::bookmarkWithName("Third page", server.url("/c")));
        ASSERT_TRUE(root->save());
    }
    browser->loadURL(server.url("/a"));
    ASSERT_TRUE(waitForTitle("Page A"));
    ASSERT_TRUE(t::tap("Bookmarks"));
    ASSERT_TRUE(browser->presentedViewController()) << t::dumpScreen();
    ASSERT_TRUE(t::tapRow("Third page")) << t::dumpScreen();
    // Choosing a row has to close the list as well as load the page, and the closing is waited for
    // on its own because it takes time.
    ASSERT_TRUE(support::runUntil([&] { return !browser->presentedViewController(); }, 5));
    ASSERT_TRUE(waitForTitle("Page C")) << t::dumpScreen();
}

TEST_F(BrowserScreenTest, OnlyWebAddressesComeInFromOutside) {
    launch();
    // Each address is tried in two ways: the check itself must refuse it, and a request made from
    // it must leave no trace, which the history count at the end shows.
    for (std::string text : {"javascript:alert(1)", "data:text/html,<b>x</b>", "file:///etc/passwd"}) {
        EXPECT_FALSE(CustomWebView::isAllowedURL(ns::URL::URLWithString(text))) << text;
        browser->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(text)));
    }
    // The address has spaces at both ends, as pasted text often does, and must still open.
    EXPECT_TRUE(browser->webView()->openPage("  " + server.url("/a") + " "));
    ASSERT_TRUE(waitForTitle("Page A"));
    // One entry, for page A. Had any of the three refused addresses been taken up, it would have
    // been counted here too.
    EXPECT_EQ(browser->webView()->pageHistoryURLConteiner()->listPath().size(), 1u);
}

TEST_F(BrowserScreenTest, EachRoleHasItsTabsAndTheJarRemembers) {
    launch("Admin");
    browser->loadURL(server.url("/b"));
    ASSERT_TRUE(waitForTitle("Page B"));
    // A change of user while the screen is up has to swap the whole set of tabs, without a new
    // launch.
    ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value("Guest"));
    EXPECT_EQ(BrowserCurrentUserID().value_or(""), "Guest");
    // The guest's own (new) tab: the blank home page.
    ASSERT_TRUE(support::runUntil([&] { return !showsTitle("Page B"); }, 10));
    browser->loadURL(server.url("/cookie"));
    ASSERT_TRUE(waitForTitle("Cookie"));
    // The same address is loaded twice on purpose: the first answer sets the cookie and the second
    // request is the first that can carry it.
    browser->loadURL(server.url("/cookie"));
    ASSERT_TRUE(waitForTitle("Cookie role=seen")) << t::dumpScreen();
    ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value("Admin"));
    // Page B was not loaded again by the test, so it can come back only from the tabs kept for
    // Admin.
    ASSERT_TRUE(waitForTitle("Page B")) << t::dumpScreen();
}

TEST_F(BrowserScreenTest, PrivateBrowsingWipesTheUsersTracesOnEnteringTheBackground) {
    auto jar = ns::HTTPCookieStorage::sharedHTTPCookieStorage();
    // The pass with private browsing off comes first and shows that the traces survive the
    // background without it. Both passes run the same steps as the same user, so each one has to
    // clean up after itself.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "private browsing on" : "private browsing off");
        launch();
        // The screen keeps the user's name from the login it sees.
        ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value("Admin"));
        // With the switch on, browsing still leaves cookies, history and a second tab, as the
        // checks before the background notification require in both passes. What is tested is the
        // wipe, not a refusal to record.
        browser->privateOn = on;
        browser->loadURL(server.url("/a"));
        ASSERT_TRUE(waitForTitle("Page A"));
        hookNewWindowLinks();
        ASSERT_TRUE(t::tap("pop C"));
        ASSERT_TRUE(waitForTitle("Page C"));
        ASSERT_TRUE(backInPage());
        browser->loadURL(server.url("/cookie"));
        ASSERT_TRUE(waitForTitle("Cookie"));
        SearchData::dataWithID("Admin")->addString("kittens");
        browser->saveCurrentPage();
        ASSERT_EQ(browser->pageController()->numberPages(), 2u);
        // Cookies and history entries arrive some time after the page shows. Without these waits
        // the wipe could run before there was anything to remove, and the checks for empty stores
        // would prove nothing.
        ASSERT_TRUE(support::runUntil([&] { return !jar->cookies().empty(); }, 10));
        ASSERT_TRUE(support::runUntil([] { return HistoryData::dataWithID("Admin")->count() > 0; }, 10));

        ns::NotificationCenter::defaultCenter().post(didEnterBackgroundNotification);
        t::settle();
        // The request or its address may be missing, in which case this gives an empty string
        // instead of failing on a null.
        auto shown = [&] {
            auto r = browser->webView()->request();
            return r && r->URL() ? r->URL()->absoluteString() : std::string();
        };
        // A provider of its own for the same user shows the stored tabs, independently of what the
        // screen holds in memory.
        auto store = ns::make<TDDataProvider>();
        store->setUserID("Admin");
        if (on) {
            EXPECT_TRUE(support::runUntil([&] { return shown() == "about:blank"; }, 10)) << shown();
            EXPECT_TRUE(jar->cookies().empty());
            EXPECT_EQ(HistoryData::dataWithID("Admin")->count(), 0u);
            EXPECT_EQ(SearchData::dataWithID("Admin")->count(), 0u);
            EXPECT_EQ(browser->pageController()->numberPages(), 1u);
            // The wipe takes the list from two tabs to one, not to none: a blank page remains, and
            // its stored address must not mention the test server.
            EXPECT_EQ(store->count(), 1u);
            EXPECT_EQ(store->metadataAtIndex(0).first.find("127.0.0.1"), std::string::npos);
            // The page view of the wiped tab is gone with it.
            EXPECT_EQ(browser->managerCustomWebView()->existingObjectAtIndex(1), nullptr);
        } else {
            EXPECT_EQ(shown(), server.url("/cookie"));
            EXPECT_GT(HistoryData::dataWithID("Admin")->count(), 0u);
            EXPECT_EQ(SearchData::dataWithID("Admin")->count(), 1u);
            EXPECT_EQ(browser->pageController()->numberPages(), 2u);
            EXPECT_EQ(store->count(), 2u);
        }
        // What the server sees next: the cookie only when nothing was wiped.
        browser->loadURL(server.url("/cookie"));
        EXPECT_TRUE(waitForTitle(on ? "Cookie" : "Cookie role=seen")) << t::dumpScreen();

        // The screen is let go and pending work is run before the stores are emptied, so that
        // nothing it still had to save lands in them afterwards. The next pass then starts with no
        // tabs, cookies, history or searches.
        window = nullptr;
        browser = nullptr;
        t::settle();
        jar->deleteAllCookies();
        TDPageControllerView::clearHistoryForUserID("Admin");
        HistoryData::clearWithID("Admin");
        SearchData::clearWithID("Admin");
    }
}

TEST_F(BrowserScreenTest, ALocalFileLoadsAndAPlayersBufferingShowsLoadingForTheTitle) {
    // The page title label is the older look's.
    ui::Device::currentDevice()->setSystemVersion("6.1");
    launch();
    // The space in the file name is deliberate: the path has to be turned into a valid file
    // address before the page can load.
    const std::string path = ns::strings::appendingPathComponent(BPUtils::documentsFolder(), "local page.html");
    ASSERT_TRUE(ns::FileManager::defaultManager().createDirectoryAtPath(BPUtils::documentsFolder(), true));
    ASSERT_TRUE(ns::DataIO::writeText(path, html("Local Page")));
    browser->loadFileURL(path);
    ASSERT_TRUE(waitForTitle("Local Page")) << t::dumpScreen();
    EXPECT_EQ(browser->webView()->request()->cachePolicy(), ns::URLRequestReloadIgnoringLocalCacheData);

    auto title = browser->webView()->title();
    ASSERT_TRUE(title);
    // Posted twice to show that starts are not counted: the second adds no second label, and the
    // single completion below is enough to bring the title back.
    ns::NotificationCenter::defaultCenter().post("FPVTaskStartedNotificaton");
    ns::NotificationCenter::defaultCenter().post("FPVTaskStartedNotificaton");
    auto loading = t::findViews([](ui::View& v) { return t::textOf(v) == "Loading..."; });
    ASSERT_EQ(loading.size(), 1u);
    EXPECT_TRUE(title->isHidden());
    // The label stands exactly where the hidden title was, so the bar does not shift while a
    // player is buffering.
    EXPECT_EQ(loading.front()->frame(), title->frame());
    ns::NotificationCenter::defaultCenter().post("FPVTaskCompletedNotificaton");
    EXPECT_TRUE(t::findViews([](ui::View& v) { return t::textOf(v) == "Loading..."; }).empty());
    EXPECT_FALSE(title->isHidden());
    ui::Device::currentDevice()->setSystemVersion("7.1");
}

TEST_F(BrowserScreenTest, TabsOpenSwitchAndCloseInTheSwitcher) {
    launch();
    browser->loadURL(server.url("/a"));
    ASSERT_TRUE(waitForTitle("Page A"));
    ASSERT_TRUE(switcher());
    ASSERT_TRUE(openSwitcher());
    EXPECT_TRUE(t::findViewWithText("Page A")) << "the tab's title above the strip";
    // The page's picture reaches its cell (at once, then as the stored preview).
    ASSERT_TRUE(centredCell() && centredCell()->contentView()->image());
    ASSERT_TRUE(t::tap("New Page"));
    ASSERT_TRUE(backInPage()) << t::dumpScreen();
    EXPECT_EQ(browser->pageController()->numberPages(), 2u);
    EXPECT_EQ(browser->pageController()->indexCurrentPage(), 1u);
    auto second = browser->webView();
    // Page views are kept by tab index, and the one on screen must be the same object as the one
    // stored for tab 1.
    EXPECT_EQ(browser->managerCustomWebView()->existingObjectAtIndex(1), second);
    browser->loadURL(server.url("/b"));
    ASSERT_TRUE(waitForTitle("Page B"));
    EXPECT_FALSE(second->canGoBack()) << "a new tab has a list of its own";

    // Back to the first tab: its page view still shows its page and loads nothing.
    ASSERT_TRUE(openSwitcher());
    // A swipe to the right brings in the tab on the left, so the index goes from 1 to 0.
    ASSERT_TRUE(t::swipe(switcher()->multiPageView(), ui::SwipeGestureRecognizerDirectionRight));
    ASSERT_TRUE(support::runUntil([&] { return switcher()->indexCurrentPage() == 0; }, 5)) << t::dumpScreen();
    EXPECT_EQ(switcher()->urlLabel()->text(), server.url("/a"));
    ASSERT_TRUE(support::runUntil([&] { return centredCell() && centredCell()->portraitImage(); }, 10));
    // The count is taken just before the tab is chosen. If it is unchanged once page A shows
    // again, the old page view was reused and not loaded anew.
    const auto asked = server.requestsFor("/a").size();
    ASSERT_TRUE(t::tap(centredCell()->contentView()));
    ASSERT_TRUE(backInPage());
    EXPECT_TRUE(waitForTitle("Page A"));
    EXPECT_NE(browser->webView(), second);
    EXPECT_EQ(server.requestsFor("/a").size(), asked);

    // Closing the first tab: the second slides into its place and Done returns to it.
    ASSERT_TRUE(openSwitcher());
    ASSERT_TRUE(t::tap(centredCell()->closeButton()));
    ASSERT_TRUE(support::runUntil([&] { return switcher()->titleLabel()->text() == "Page B"; }, 5)) << t::dumpScreen();
    EXPECT_EQ(browser->pageController()->numberPages(), 1u);
    // With tab 0 closed, the page view kept at index 1 has to move to index 0 along with its tab.
    // It must be the same object, or page B would lose its state.
    EXPECT_EQ(browser->managerCustomWebView()->existingObjectAtIndex(0), second);
    ASSERT_TRUE(t::tap("Done"));
    ASSERT_TRUE(backInPage());
    EXPECT_EQ(browser->webView(), second);
    EXPECT_TRUE(waitForTitle("Page B"));
}

TEST_F(BrowserScreenTest, APageAskingForANewWindowGetsANewTab) {
    launch();
    browser->loadURL(server.url("/a"));
    ASSERT_TRUE(waitForTitle("Page A"));
    auto first = browser->webView();
    // Links to new windows then ask the screen for a new page (the page hook's command).
    hookNewWindowLinks();
    ASSERT_TRUE(t::tap("pop C"));
    ASSERT_TRUE(waitForTitle("Page C")) << t::dumpScreen();
    ASSERT_TRUE(backInPage());
    EXPECT_NE(browser->webView(), first);
    EXPECT_EQ(browser->pageController()->numberPages(), 2u);
    EXPECT_EQ(browser->pageController()->indexCurrentPage(), 1u);
    EXPECT_FALSE(browser->webView()->canGoBack());
    // The first tab was saved with its address, title and preview before the new one opened.
    auto store = browser->pageController()->dataProvider();
    EXPECT_EQ(store->metadataAtIndex(0), (std::pair<std::string, std::string>{server.url("/a"), "Page A"}));
    EXPECT_TRUE(store->imageAtIndex(0));
    EXPECT_TRUE(store->albumImageAtIndex(0));

    // At the limit the page is told so and no tab is added.
    while (store->count() < 20) ASSERT_TRUE(store->createNewPage());
    browser->popupWindow(server.url("/b"));
    t::settle();
    EXPECT_TRUE(t::findViewWithText("Maximum number of allowed tabs are open. Please close some and try again"));
    // The refused address is still remembered by the screen, although the store keeps its 20 tabs.
    EXPECT_EQ(browser->openInNewPageURL().value_or(""), server.url("/b"));
    EXPECT_EQ(store->count(), 20u);
    ASSERT_TRUE(t::tap("OK"));
}

TEST_F(BrowserScreenTest, TabsAndTheCurrentOneComeBackAtTheNextLaunch) {
    launch();
    browser->loadURL(server.url("/a"));
    ASSERT_TRUE(waitForTitle("Page A"));
    hookNewWindowLinks();
    ASSERT_TRUE(t::tap("pop C"));
    ASSERT_TRUE(waitForTitle("Page C"));
    ASSERT_TRUE(backInPage());
    browser->saveCurrentPage();
    // Releasing the window and the screen and letting pending work finish stands in for quitting
    // the app. The next launch has just the stored tabs to go by, and no address is loaded by
    // hand.
    window = nullptr;
    browser = nullptr;
    t::settle();

    launch();
    ASSERT_TRUE(waitForTitle("Page C")) << t::dumpScreen();
    EXPECT_EQ(browser->pageController()->numberPages(), 2u);
    EXPECT_EQ(browser->pageController()->indexCurrentPage(), 1u);
    ASSERT_TRUE(openSwitcher());
    ASSERT_TRUE(t::swipe(switcher()->multiPageView(), ui::SwipeGestureRecognizerDirectionRight));
    ASSERT_TRUE(support::runUntil([&] { return switcher()->indexCurrentPage() == 0; }, 5));
    EXPECT_TRUE(centredCell()->portraitImage()) << "the stored preview";
    // The first tab's page view is made now and loads its address.
    ASSERT_TRUE(t::tap(centredCell()->contentView()));
    ASSERT_TRUE(waitForTitle("Page A"));
    ASSERT_TRUE(t::tap("to B"));
    ASSERT_TRUE(waitForTitle("Page B"));
    ASSERT_TRUE(support::runUntil([&] { return browser->webView()->canGoBack(); }, 5));
}

TEST_F(BrowserScreenTest, TheIPadGridOpensChoosesAndClosesTabs) {
    // Set before launch, because the kind of page controller the screen gets depends on the
    // device.
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    launch();
    auto grid = ns::cast<TDiPadPageControllerView>(browser->pageController());
    ASSERT_TRUE(grid);
    browser->loadURL(server.url("/a"));
    ASSERT_TRUE(waitForTitle("Page A"));
    ASSERT_TRUE(openSwitcher());
    EXPECT_TRUE(grid->cellAtIndex(0)->contentView()->image()) << "the page's picture in its cell";
    EXPECT_EQ(grid->cellAtIndex(0)->name()->text(), "Page A");
    ASSERT_TRUE(t::tap(grid->addNewPageCell()->contentView()));
    ASSERT_TRUE(backInPage()) << t::dumpScreen();
    EXPECT_EQ(grid->numberPages(), 2u);
    browser->loadURL(server.url("/b"));
    ASSERT_TRUE(waitForTitle("Page B"));

    ASSERT_TRUE(openSwitcher());
    ASSERT_TRUE(t::tap(grid->cellAtIndex(0)->contentView()));
    ASSERT_TRUE(backInPage());
    EXPECT_TRUE(waitForTitle("Page A"));
    ASSERT_TRUE(openSwitcher());
    ASSERT_TRUE(t::tap(grid->cellAtIndex(1)->page()->closeButton()));
    // The count alone is not enough: the grid must also report that the removal has ended before
    // its cells are tapped again.
    ASSERT_TRUE(support::runUntil([&] { return grid->removePageEnded() && grid->numberPages() == 1; }, 5));
    EXPECT_EQ(browser->pageController()->dataProvider()->count(), 1u);
    EXPECT_FALSE(browser->managerCustomWebView()->existingObjectAtIndex(1));
    ASSERT_TRUE(t::tap(grid->cellAtIndex(0)->contentView()));
    ASSERT_TRUE(backInPage());
    EXPECT_TRUE(waitForTitle("Page A"));
}

// Runs only as the child of TabsSurviveAKill.
TEST(BrowserKill, Child) {
    // The test binary starts itself again with these two variables set. In an ordinary run they
    // are missing and the test is skipped.
    const char* base = std::getenv("TROVANE_BR_CHILD_CONTAINER");
    const char* start = std::getenv("TROVANE_BR_CHILD_URL");
    if (!base || !start) GTEST_SKIP() << "run by BrowserScreenTest.TabsSurviveAKill";
    // The child works in the parent's container, so the tabs it saves are the ones the parent
    // reads. It has no fixture and does the rest of the setup itself.
    ASSERT_TRUE(ns::Container::setUp(base));
    ui::ChromiumWebViewEngine::installAsDefault();
    ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value("Admin"));
    auto browser = ns::make<BPBrowserViewController>();
    auto window = t::showWindow(browser);
    browser->loadURL(start);
    ASSERT_TRUE(support::runUntil([] { return showsTitle("Page A"); }, 15));
    ASSERT_TRUE(t::tap("to B"));
    // Runs until the parent kills it.
    support::runUntil([] { return false; }, 600);
    FAIL() << "not killed";
}

TEST_F(BrowserScreenTest, TabsSurviveAKill) {
    pid_t pid = support::spawnTestChild("BrowserKill.Child", {"TROVANE_BR_CHILD_CONTAINER=" + ns::Container::baseDirectory(),
                                                              "TROVANE_BR_CHILD_URL=" + server.url("/a")});
    ASSERT_GE(pid, 0);
    auto store = ns::make<TDDataProvider>();
    bool saved = support::runUntil(
        [&] {
            // The files are written by another process, so they are read again on every round.
            // Once tab 0 has the address of page B, the child has saved the visit made by its tap.
            store->loadListFiles();
            return store->metadataAtIndex(0).first == server.url("/b");
        },
        60);
    // The child is killed before either result is checked, so a failed wait does not leave it
    // running. It must also be gone before launch, or two processes would use the same container.
    bool killed = support::killChild(pid);
    ASSERT_TRUE(saved) << "the child did not reach page B";
    ASSERT_TRUE(killed);
    // The next launch shows the current tab where it was, with its back list.
    launch("Admin");
    ASSERT_TRUE(waitForTitle("Page B")) << t::dumpScreen();
    ASSERT_TRUE(support::runUntil([&] { return browser->webView()->canGoBack(); }, 5));
    ASSERT_TRUE(t::tap("Back"));
    ASSERT_TRUE(waitForTitle("Page A"));
}

} // namespace
