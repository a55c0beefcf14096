// A page that stops answering, on the headless browser against pages served on
// 127.0.0.1: the page view says so in the page's place with Stop and Reload, and
// a tab whose page did not answer when the program ended comes back at the next
// launch as its address only, loaded when the person asks.
#include <gtest/gtest.h>

#include <atomic>

#include "browser/BPBrowserViewController.h"
#include "browser/TDDataProvider.h"
#include "browser/TDPageControllerView.h"
#include "foundation/Clock.h"
#include "foundation/Notification.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/Label.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;

// The page's own script never ends: nothing after it is parsed, nothing is answered.
const char* kHanging = "<!doctype html><html><head><title>Hanging</title></head><body><p>before</p>"
                       "<script>for(;;){}</script><p>after</p></body></html>";
const char* kFine = "<!doctype html><html><head><title>Fine</title></head><body><p>fine</p></body></html>";

class NotAnsweringPageTest : public ::testing::Test {
protected:
    support::TestHTTPServer server;
    ns::Ref<BPBrowserViewController> browser;
    ns::Ref<ui::Window> window;
    std::atomic<int> hangs{1};

    void SetUp() override {
        if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
        ns::Clock::setVirtual(true);
        ui::ChromiumWebViewEngine::installAsDefault();
        // Hangs as often as asked, then loads as a page should.
        server.route("/page", [this](const support::TestHTTPRequest&) {
            bool hang = hangs.fetch_sub(1) > 0;
            return support::TestHTTPResponse::text(hang ? kHanging : kFine, "text/html");
        });
    }
    void TearDown() override {
        if (window) window->setHidden(true);
    }
    void launch() {
        ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value("Admin"));
        browser = ns::make<BPBrowserViewController>();
        window = t::showWindow(browser);
    }
    CustomWebView& page() { return *browser->webView(); }
    bool marked() {
        return browser->pageController()->dataProvider()->wasNotAnswering(browser->pageController()->indexCurrentPage());
    }
    // The note and its buttons as a person finds them on the screen.
    bool noteShows(const std::string& text) {
        auto label = t::findViewWithText(text);
        return label && t::isVisibleOnScreen(*label);
    }
};

TEST_F(NotAnsweringPageTest, APageThatStopsAnsweringSaysSoInItsPlaceAndStopEndsIt) {
    launch();
    browser->loadURL(server.url("/page"));
    // Nothing the test does asks the page anything meanwhile.
    ASSERT_TRUE(support::runUntil([&] { return page().showsNotAnswering(); }, 20));
    EXPECT_FALSE(page().isResponding());
    EXPECT_TRUE(noteShows("This page is not answering."));
    EXPECT_TRUE(noteShows("Stop"));
    EXPECT_TRUE(noteShows("Reload"));
    EXPECT_FALSE(page().progress()->isHidden()) << "its load is still under way";
    EXPECT_TRUE(marked()) << "the tab is marked at once (a kill now keeps it)";
    // Stop ends what it does: it answers again, the note and the progress go, and the mark.
    ASSERT_TRUE(t::tap("Stop"));
    ASSERT_TRUE(support::runUntil([&] { return page().isResponding() && !page().showsNotAnswering(); }, 15));
    EXPECT_TRUE(support::runUntil([&] { return page().progress()->isHidden(); }, 5));
    EXPECT_FALSE(marked());
    EXPECT_EQ(page().stringByEvaluatingJavaScriptFromString("6*7"), "42");
    EXPECT_EQ(page().stringByEvaluatingJavaScriptFromString("document.body.textContent.indexOf('before')>=0"), "true");
}

TEST_F(NotAnsweringPageTest, ReloadLoadsTheStalledPageAgain) {
    launch();
    browser->loadURL(server.url("/page"));
    ASSERT_TRUE(support::runUntil([&] { return page().showsNotAnswering(); }, 20));
    ASSERT_TRUE(t::tap("Reload"));
    ASSERT_TRUE(support::runUntil([&] { return page().engine()->pageTitle() == "Fine" && !page().isLoading(); }, 20));
    EXPECT_FALSE(page().showsNotAnswering());
    EXPECT_TRUE(page().isResponding());
    EXPECT_EQ(server.requestsFor("/page").size(), 2u);
    EXPECT_FALSE(marked());
}

TEST_F(NotAnsweringPageTest, APageNotAnsweringAtTheEndComesBackAsItsAddressOnly) {
    launch();
    browser->loadURL(server.url("/page"));
    ASSERT_TRUE(support::runUntil([&] { return page().showsNotAnswering(); }, 20));
    browser->saveCurrentPage();
    browser->pageController()->flushSaves();
    window = nullptr;
    browser = nullptr;
    t::settle();

    // The next launch: the address is there, the page is not loaded.
    launch();
    t::settle();
    ASSERT_TRUE(page().showsAddressOnly());
    EXPECT_EQ(server.requestsFor("/page").size(), 1u);
    EXPECT_TRUE(noteShows("This page was not answering when the program ended. It is not loaded until you reload it."));
    EXPECT_FALSE(noteShows("Stop"));
    EXPECT_EQ(page().currentUrl(), server.url("/page"));
    EXPECT_EQ(page().urlPlaceholder()->text(), "127.0.0.1");
    t::settle();
    EXPECT_EQ(server.requestsFor("/page").size(), 1u) << "nothing loads on its own";
    // The person asks for it.
    ASSERT_TRUE(t::tap("Reload"));
    ASSERT_TRUE(support::runUntil([&] { return page().engine()->pageTitle() == "Fine" && !page().isLoading(); }, 20));
    EXPECT_FALSE(page().showsNotAnswering());
    EXPECT_FALSE(page().showsAddressOnly());
    EXPECT_EQ(server.requestsFor("/page").size(), 2u);
    EXPECT_FALSE(marked());
}

} // namespace
