// The browser screen on the headless browser against pages served on 127.0.0.1,
// driven through ui::testing as a person would. The browser process runs on the
// real clock; every wait is bounded.
#include <gtest/gtest.h>

#include <cstdlib>

#include "bookmarks/Bookmark.h"
#include "bookmarks/Bookmarks.h"
#include "bookmarks/BrowserCurrentUserID.h"
#include "browser/BPBrowserViewController.h"
#include "browser/TDDataProvider.h"
#include "foundation/Clock.h"
#include "foundation/Container.h"
#include "foundation/HTTPCookieStorage.h"
#include "foundation/Notification.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"
#include "support/ChildProcess.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"

namespace {

namespace t = ui::testing;

std::string html(const std::string& title, const std::string& body = "") {
    return "<!doctype html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

class AgentBrowser : public BPBrowserViewController {
public:
    std::string agent;
    std::string userAgentText(const std::string&) override { return agent; }
};

void serveSite(support::TestHTTPServer& server) {
    server.serveBody("/a", html("Page A", "<a href='/b'>to B</a>"), "text/html");
    server.serveBody("/b", html("Page B", "<a href='/c'>to C</a>"), "text/html");
    server.serveBody("/c", html("Page C"), "text/html");
    server.route("/cookie", [](const support::TestHTTPRequest& r) {
        return support::TestHTTPResponse::text(html("Cookie " + r.header("Cookie")), "text/html")
            .header("Set-Cookie", "role=seen; Path=/");
    });
}

bool showsTitle(const std::string& title) {
    return t::dumpScreen().find("title=\"" + title + "\"") != std::string::npos;
}

class BrowserScreenTest : public ::testing::Test {
protected:
    support::TestHTTPServer server;
    ns::Ref<AgentBrowser> browser;
    ns::Ref<ui::Window> window;

    void SetUp() override {
        if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
        ns::Clock::setVirtual(true);
        serveSite(server);
        ui::ChromiumWebViewEngine::installAsDefault();
    }
    void launch(const std::string& user = "Admin") {
        ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value(user));
        browser = ns::make<AgentBrowser>();
        window = t::showWindow(browser);
    }
    bool waitForTitle(const std::string& title) {
        return support::runUntil([&] { return showsTitle(title); }, 15);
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
    ASSERT_TRUE(support::runUntil([&] { return browser->webView()->canGoBack(); }, 5));
    ASSERT_TRUE(t::tap("Back"));
    ASSERT_TRUE(waitForTitle("Page B"));
    ASSERT_TRUE(t::tap("Back"));
    ASSERT_TRUE(waitForTitle("Page A"));
    EXPECT_FALSE(browser->webView()->canGoBack());
    ASSERT_TRUE(t::tap("Forward"));
    ASSERT_TRUE(waitForTitle("Page B"));
    // Pages reached through back and forward are not recorded again.
    auto list = browser->webView()->pageHistoryURLConteiner();
    EXPECT_EQ(list->listPath().size(), 3u);
    EXPECT_TRUE(list->canGoForward());
}

TEST_F(BrowserScreenTest, TheUserAgentReachesTheServer) {
    launch();
    browser->agent = "TrovaneBrowserTest/2.0";
    ns::NotificationCenter::defaultCenter().post("browserUserAgentChanged");
    browser->loadURL(server.url("/a"));
    ASSERT_TRUE(waitForTitle("Page A")) << t::dumpScreen() << t::dumpTree();
    EXPECT_EQ(server.requestsFor("/a").back().header("User-Agent"), "TrovaneBrowserTest/2.0");
}

TEST_F(BrowserScreenTest, TheBookmarksButtonOpensTheTreeAndAChosenBookmarkLoads) {
    launch();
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
    ASSERT_TRUE(support::runUntil([&] { return !browser->presentedViewController(); }, 5));
    ASSERT_TRUE(waitForTitle("Page C")) << t::dumpScreen();
}

TEST_F(BrowserScreenTest, OnlyWebAddressesComeInFromOutside) {
    launch();
    for (std::string text : {"javascript:alert(1)", "data:text/html,<b>x</b>", "file:///etc/passwd"}) {
        EXPECT_FALSE(CustomWebView::isAllowedURL(ns::URL::URLWithString(text))) << text;
        browser->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(text)));
    }
    EXPECT_TRUE(browser->webView()->openPage("  " + server.url("/a") + " "));
    ASSERT_TRUE(waitForTitle("Page A"));
    EXPECT_EQ(browser->webView()->pageHistoryURLConteiner()->listPath().size(), 1u);
}

TEST_F(BrowserScreenTest, EachRoleHasItsTabsAndTheJarRemembers) {
    launch("Admin");
    browser->loadURL(server.url("/b"));
    ASSERT_TRUE(waitForTitle("Page B"));
    ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value("Guest"));
    EXPECT_EQ(BrowserCurrentUserID().value_or(""), "Guest");
    // The guest's own (new) tab: the blank home page.
    ASSERT_TRUE(support::runUntil([&] { return !showsTitle("Page B"); }, 10));
    browser->loadURL(server.url("/cookie"));
    ASSERT_TRUE(waitForTitle("Cookie"));
    browser->loadURL(server.url("/cookie"));
    ASSERT_TRUE(waitForTitle("Cookie role=seen")) << t::dumpScreen();
    ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value("Admin"));
    ASSERT_TRUE(waitForTitle("Page B")) << t::dumpScreen();
}

// Runs only as the child of TabsSurviveAKill.
TEST(BrowserKill, Child) {
    const char* base = std::getenv("TROVANE_BR_CHILD_CONTAINER");
    const char* start = std::getenv("TROVANE_BR_CHILD_URL");
    if (!base || !start) GTEST_SKIP() << "run by BrowserScreenTest.TabsSurviveAKill";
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
            store->loadListFiles();
            return store->metadataAtIndex(0).first == server.url("/b");
        },
        60);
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
