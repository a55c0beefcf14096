// The page view's own bar on the headless browser against pages served on
// 127.0.0.1, with fakes of the suggestion and search services, driven through
// ui::testing: progress and title, the bar shrinking while the page scrolls,
// snapshots, typing addresses and searches with hints, the favorites dial, the
// toolbar with its action menu and the find bar.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "bookmarks/AddBookmarkViewController.h"
#include "bookmarks/Bookmark.h"
#include "bookmarks/Bookmarks.h"
#include "bookmarks/FavoritesFolder.h"
#include "bookmarks/FavoritesScrollView.h"
#include "bookmarks/HistoryData.h"
#include "browser/BPBrowserViewController.h"
#include "browser/FaviconDownloader.h"
#include "browser/GoogleSuggest.h"
#include "browser/SearchData.h"
#include "foundation/FileManager.h"
#include "foundation/Notification.h"
#include "foundation/UserDefaults.h"
#include "uikit/ActionSheet.h"
#include "uikit/Application.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/Device.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/Bitmap.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/TabBar.h"
#include "uikit/TabBarController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"

namespace {

namespace t = ui::testing;

std::string html(const std::string& title, const std::string& body = "", const std::string& style = "") {
    return "<!doctype html><html><head><title>" + title + "</title><style>" + style + "</style></head><body>" + body +
           "</body></html>";
}

class PageViewChromeTest : public ::testing::Test {
protected:
    support::TestHTTPServer server;
    ns::Ref<BPBrowserViewController> browser;
    ns::Ref<ui::Window> window;
    std::mutex heldLock;
    std::condition_variable heldCv;
    bool released = false;

    void SetUp() override {
        if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
        ui::ChromiumWebViewEngine::installAsDefault();
        server.serveBody("/a", html("Page A", "<p>alpha</p>"), "text/html");
        server.serveBody("/long", html("Long page", "<div style='height:5000px'>tall</div>"), "text/html");
        server.serveBody("/red", html("Red", "", "html,body{margin:0;background:#ff0000;height:100%}"), "text/html");
        server.serveBody("/slow", html("Slow page", "<img src='/held.png'>"), "text/html");
        server.route("/held.png", [this](const support::TestHTTPRequest&) {
            std::unique_lock l(heldLock);
            heldCv.wait_for(l, std::chrono::seconds(20), [this] { return released; });
            return support::TestHTTPResponse::text("", "image/png");
        });
        server.route("/complete/search", [](const support::TestHTTPRequest&) {
            return support::TestHTTPResponse::text(
                "<?xml version='1.0'?><toplevel><CompleteSuggestion><suggestion data='fake one'/></CompleteSuggestion>"
                "<CompleteSuggestion><suggestion data='fake two'/></CompleteSuggestion></toplevel>",
                "text/xml");
        });
        server.route("/search", [](const support::TestHTTPRequest&) {
            return support::TestHTTPResponse::text(html("Search results"), "text/html");
        });
        auto defaults = ns::UserDefaults::standardUserDefaults();
        defaults->setObject(ns::Value(server.url("")), BPSearchSuggestURLKey);
        defaults->setObject(ns::Value(server.url("")), BPWebSearchURLKey);
        ns::FileManager::defaultManager().createDirectoryAtPath(HistoryData::historyFolder(), true);
    }
    void TearDown() override {
        {
            std::lock_guard l(heldLock);
            released = true;
        }
        heldCv.notify_all();
        if (window) window->setHidden(true);
    }
    void launch() {
        browser = ns::make<BPBrowserViewController>();
        ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value("Admin"));
        window = t::showWindow(browser);
        t::settle();
    }
    CustomWebView& page() { return *browser->webView(); }
    bool showsTitle(const std::string& title) {
        return support::runUntil([&] { return t::dumpScreen().find("title=\"" + title + "\"") != std::string::npos; }, 15);
    }
    ui::Float barHeight() { return page().navigation()->frame().size.height; }
};

TEST_F(PageViewChromeTest, ASlowLoadShowsProgressThenTheTitleAndHost) {
    launch();
    browser->loadURL(server.url("/slow"));
    ASSERT_TRUE(support::runUntil([&] { return !page().progress()->isHidden(); }, 15)) << t::dumpTree();
    ASSERT_TRUE(showsTitle("Slow page"));
    EXPECT_FALSE(page().progress()->isHidden()) << "the image still loads";
    EXPECT_TRUE(t::isVisibleOnScreen(*page().progress()));
    EXPECT_EQ(page().url()->rightView().get(), page().stopButton().get());
    {
        std::lock_guard l(heldLock);
        released = true;
    }
    heldCv.notify_all();
    ASSERT_TRUE(support::runUntil([&] { return page().progress()->isHidden(); }, 15));
    EXPECT_EQ(page().url()->rightView().get(), page().refreshButton().get());
    EXPECT_EQ(page().urlPlaceholder()->text(), "127.0.0.1");
    EXPECT_TRUE(t::findViewWithText("127.0.0.1"));
}

TEST_F(PageViewChromeTest, TheOlderBarShowsThePageTitle) {
    ui::Device::currentDevice()->setSystemVersion("6.1");
    launch();
    browser->loadURL(server.url("/a"));
    ASSERT_TRUE(showsTitle("Page A"));
    ASSERT_TRUE(support::runUntil([&] { return page().title() && page().title()->text() == "Page A"; }, 15));
    EXPECT_TRUE(t::findViewWithText("Page A"));
    EXPECT_FALSE(page().urlPlaceholder());
}

TEST_F(PageViewChromeTest, ProgressWidthFollowsTheEstimateExceptWhileEditing) {
    launch();
    auto& p = page();
    const ui::Float A = p.navigation()->frame().size.width;
    p.WebProgressEstimateChanged(0.5);
    EXPECT_FLOAT_EQ(p.progress()->frame().size.width, 15 + 0.5f * (A - 15));
    p.WebProgressEstimateChanged(0);
    EXPECT_FLOAT_EQ(p.progress()->frame().size.width, 15);
    ASSERT_TRUE(t::tap(p.url()));
    ASSERT_TRUE(p.isEditing());
    p.WebProgressEstimateChanged(0.9);
    EXPECT_FLOAT_EQ(p.progress()->frame().size.width, 15);
}

class PlayingBrowser : public BPBrowserViewController {
public:
    bool nowPlayingButtonVisible() override { return true; }
};

TEST_F(PageViewChromeTest, TheNowPlayingButtonFollowsTheBrowsersChoice) {
    launch();
    EXPECT_TRUE(page().nowPlayingButtonHidden());
    EXPECT_EQ(page().nowPlayingButtonWidth(), 0);
    EXPECT_FLOAT_EQ(page().url()->frame().size.width, page().bounds().size.width - 10);
    browser = ns::make<PlayingBrowser>();
    window = t::showWindow(browser);
    t::settle();
    EXPECT_FALSE(page().nowPlayingButtonHidden());
    EXPECT_EQ(page().nowPlayingButtonWidth(), 59);
    EXPECT_TRUE(t::findViewWithText("Now playing"));
    EXPECT_FLOAT_EQ(page().url()->frame().size.width, page().bounds().size.width - 10 - 59);
}

TEST_F(PageViewChromeTest, TheBarFollowsItsHeight) {
    launch();
    page().setNowPlayingButtonHidden(false);
    auto& p = page();
    const ui::Float B = p.bounds().size.width;
    const ui::Float W = p.nowPlayingButtonWidth();
    struct Case {
        ui::Float height, alpha, scale;
    } cases[] = {{60, 1, 1}, {40, 0, 12.0f / 17}, {50, 0, 12.0f / 14.5f}, {55, 0.5f, 12.0f / 13.25f}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.height);
        ui::Rect f = p.navigation()->frame();
        f.size.height = c.height;
        p.navigation()->setFrame(f);
        p.layoutNavigationBar();
        const ui::Float tt = (c.height - 40) / 20;
        EXPECT_NEAR(p.url()->alpha(), c.alpha, 1e-4);
        EXPECT_NEAR(p.url()->frame().size.width, B - 10 - tt * W, 1e-3);
        EXPECT_NEAR(p.nowPlayingButton()->frame().origin.x, p.navigation()->frame().size.width - tt * W, 1e-3);
        EXPECT_NEAR(p.urlPlaceholder()->transform().a, c.scale, 1e-4);
        if (c.height < 60) {
            EXPECT_TRUE(p.cancelUrlButton()->isHidden());
        }
    }
}

TEST_F(PageViewChromeTest, TheBarShrinksWhileThePageScrollsAndSnapsBack) {
    launch();
    browser->loadURL(server.url("/long"));
    ASSERT_TRUE(showsTitle("Long page"));
    ASSERT_TRUE(support::runUntil([&] { return page().scrollView()->contentSize().height > 2000; }, 15))
        << page().scrollView()->contentSize().height << " " << page().scrollView()->frame().size.height;
    ASSERT_EQ(barHeight(), 60);
    const ui::Float x = page().bounds().size.width / 2;
    // A finger moving up moves the page toward its end: the bar shrinks and stays small.
    t::drag({x, 400}, {x, 250});
    EXPECT_EQ(barHeight(), 40);
    EXPECT_TRUE(page().isNavigationMinimized());
    EXPECT_EQ(page().url()->alpha(), 0);
    EXPECT_FALSE(ui::Application::sharedApplication()->isIgnoringInteractionEvents());
    // A tap on the bar brings it back.
    page().navigationTap();
    t::settle();
    EXPECT_EQ(barHeight(), 60);
    EXPECT_EQ(page().url()->alpha(), 1);
    // Near the top a small scroll shrinks it only while the finger is down.
    page().scrollView()->setContentOffset({0, 0});
    t::settle();
    t::drag({x, 300}, {x, 290}, 2);
    EXPECT_EQ(barHeight(), 60) << "it snaps back when the drag ends";
    EXPECT_FALSE(page().isNavigationMinimized());
    // Snapping with nothing to animate leaves touches on.
    page().renewNavigationViewHeight();
    EXPECT_FALSE(ui::Application::sharedApplication()->isIgnoringInteractionEvents());
    EXPECT_TRUE(t::tap(page().url()));
}

TEST_F(PageViewChromeTest, SnapshotsShowThePagesPixels) {
    launch();
    browser->loadURL(server.url("/red"));
    ASSERT_TRUE(showsTitle("Red"));
    t::settle();
    // The page is drawn from the browser's own pictures, which may come a little after its title.
    ns::Ref<ui::Image> image;
    auto red = [&] {
        image = page().visibleImage();
        if (!image) return false;
        auto b = image->uprightBitmap();
        auto p = b->pixel(b->width() / 2, b->height() / 2);
        return p.r > 200 && p.g < 60;
    };
    EXPECT_TRUE(support::runUntil(red, 10));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, page().frame().size.width);
    EXPECT_FALSE(page().navigation()->isHidden()) << "the bar is back after the snapshot";

    bool ended = false;
    page().hideAnimatedToFrame(ui::Rect(10, 10, 100, 150), [&] { ended = true; }, 0.3);
    ASSERT_TRUE(support::runUntil([&] { return ended; }, 5));
    EXPECT_FALSE(page().documentView()->isHidden());
    EXPECT_EQ(page().navigation()->alpha(), 1);
}

TEST_F(PageViewChromeTest, TypingAnAddressOpensIt) {
    launch();
    ASSERT_TRUE(t::tap(page().url()));
    EXPECT_TRUE(page().isUrlEditing());
    EXPECT_EQ(page().url()->placeholder(), "Search or enter an address");
    EXPECT_FALSE(page().cancelUrlButton()->isHidden());
    ASSERT_TRUE(t::type(server.url("/a") + "\n"));
    ASSERT_TRUE(showsTitle("Page A"));
    EXPECT_FALSE(page().isEditing());
    ASSERT_TRUE(support::runUntil([&] { return page().urlPlaceholder()->text() == "127.0.0.1"; }, 15));
}

TEST_F(PageViewChromeTest, TypingOffersHistorySearchesAndSuggestions) {
    HistoryData::dataWithID("Admin")->addTitle("Alpha page", server.url("/a"));
    SearchData::dataWithID("Admin")->addString("alpine lakes");
    launch();
    ASSERT_TRUE(t::tap(page().url()));
    ASSERT_TRUE(t::type("al"));
    auto table = page().addressHintTableView();
    EXPECT_FALSE(table->isHidden());
    // The typed text first, the earlier search, then the service's suggestions.
    ASSERT_TRUE(support::runUntil([&] { return table->searchSectionData().size() == 4; }, 15));
    EXPECT_EQ(table->searchSectionData(), (std::vector<std::string>{"al", "alpine lakes", "fake one", "fake two"}));
    ASSERT_EQ(server.requestsFor("/complete/search").size() >= 1, true);
    // Only the history entry whose address holds the text matches: none here.
    t::deleteBackward(2);
    EXPECT_TRUE(table->isHidden()) << "an empty text hides the hints";
    ASSERT_TRUE(t::type("127.0"));
    ASSERT_TRUE(support::runUntil([&] { return t::findRow("Alpha page") != nullptr; }, 5)) << t::dumpScreen();
    ASSERT_TRUE(t::tapRow("Alpha page"));
    ASSERT_TRUE(showsTitle("Page A"));
}

TEST_F(PageViewChromeTest, ReturnOnWordsSearchesThemAsTyped) {
    launch();
    ASSERT_TRUE(t::tap(page().url()));
    ASSERT_TRUE(t::type("fish & chips\n"));
    ASSERT_TRUE(showsTitle("Search results"));
    auto searches = server.requestsFor("/search");
    ASSERT_FALSE(searches.empty());
    EXPECT_EQ(searches.back().target, "/search?q=fish%20%26%20chips");
    ASSERT_FALSE(SearchData::dataWithID("Admin")->array().empty());
    EXPECT_EQ(SearchData::dataWithID("Admin")->array().front(), "fish & chips");
    bool asked = false;
    for (auto& r : server.requestsFor("/complete/search"))
        asked = asked || r.target.find("q=fish%20%26%20chips&") != std::string::npos;
    EXPECT_TRUE(asked) << "the whole text reached the suggestion service as typed";

    // A chosen suggestion row searches too.
    ASSERT_TRUE(t::tap(page().url()));
    ASSERT_TRUE(t::type("a+b=c"));
    ASSERT_TRUE(t::tapRow("a+b=c"));
    ASSERT_TRUE(support::runUntil([&] { return server.requestsFor("/search").size() == searches.size() + 1; }, 15));
    EXPECT_EQ(server.requestsFor("/search").back().target, "/search?q=a%2Bb%3Dc");
}

TEST_F(PageViewChromeTest, LoginsAndQueriesOfTypedAddressesStayHome) {
    struct Case {
        const char* typed;
        std::optional<std::string> sent;
    } cases[] = {
        {"http://me:secret@example.org/x", std::nullopt},
        {"me:secret@example.org", std::nullopt},
        {"example.org/login?token=abc", "example.org/login"},
        {"https://example.org/#frag", "https://example.org/"},
        {"a+b=c #1", "a+b=c #1"},
        {"weather", "weather"},
    };
    for (auto& c : cases) EXPECT_EQ(GoogleSuggest::sendableText(c.typed), c.sent) << c.typed;
    EXPECT_EQ(GoogleSuggest::secureServiceURL("http://suggest.example.org"), "https://suggest.example.org");
    EXPECT_EQ(GoogleSuggest::secureServiceURL("http://127.0.0.1:8080"), "http://127.0.0.1:8080");
    EXPECT_NE(GoogleSuggest::suggestURLString("a+b=c#&").find("q=a%2Bb%3Dc%23%26&"), std::string::npos);

    // An answer for a table that is gone, or for an older request, is dropped.
    std::vector<std::string> got;
    auto receiver = ns::make<ns::Object>();
    GoogleSuggest::googleSuggestForString("first", receiver, [&](const std::vector<std::string>& s) { got = s; });
    GoogleSuggest::googleSuggestForString("second", receiver, [&](const std::vector<std::string>& s) {
        got = s;
        got.push_back("second");
    });
    ASSERT_TRUE(support::runUntil([&] { return !GoogleSuggest::current(); }, 10));
    EXPECT_EQ(got.back(), "second");
    got.clear();
    GoogleSuggest::googleSuggestForString("third", receiver, [&](const std::vector<std::string>& s) { got = s; });
    receiver.reset();
    t::wait(1);
    support::runUntil([] { return false; }, 1);
    EXPECT_TRUE(got.empty());
}

TEST_F(PageViewChromeTest, TheFavoritesDialShowsWhileEditingAndADragReordersIt) {
    {
        auto tree = ns::make<Bookmarks>(std::string("Admin"));
        auto favorites = tree->favoritesFolder();
        ASSERT_TRUE(favorites);
        favorites->removeAllObjects();
        for (auto name : {"One", "Two", "Three", "Four"})
            favorites->addObject(Bookmark::bookmarkWithName(name, server.url("/a")));
        ASSERT_TRUE(tree->save());
    }
    launch();
    ASSERT_TRUE(t::tap(page().url()));
    auto dial = page().favoritesNavigationController()->favoritesScrollView();
    ASSERT_TRUE(dial);
    ASSERT_EQ(dial->contentSubview().size(), 4u);
    auto one = t::findViewWithText("One");
    auto three = t::findViewWithText("Three");
    ASSERT_TRUE(one && three) << t::dumpTree();
    auto toWindow = [&](const ns::Ref<ui::View>& v) {
        return v->superview()->convertPoint(v->center(), window);
    };
    t::pressAndDrag(toWindow(one), toWindow(three));
    auto stored = ns::make<Bookmarks>(std::string("Admin"))->favoritesFolder();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < stored->count(); ++i) names.push_back(ns::cast<Bookmark>(stored->objectAtIndex(i))->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Two", "Three", "One", "Four"}));
    // A tile opens its address.
    ASSERT_TRUE(t::tap(t::findViewWithText("Four")));
    ASSERT_TRUE(showsTitle("Page A"));
    EXPECT_FALSE(page().isEditing());
    EXPECT_TRUE(dial->contentSubview().empty());
}

TEST_F(PageViewChromeTest, TheActionMenuAddsABookmarkWithItsIcon) {
    server.serveBody("/iconic", "<!doctype html><html><head><title>Iconic</title>"
                                "<link rel='apple-touch-icon' sizes='57x57' href='/touch.png'></head><body>x</body></html>",
                     "text/html");
    {
        auto ctx = ui::GraphicsContext::imageContext(ui::Size{57, 57}, true, 1);
        ctx->setRGBFillColor(0, 0.8, 0, 1);
        ctx->fillRect(ui::Rect(0, 0, 57, 57));
        auto png = ui::PNGRepresentation(ctx->makeUIImage());
        server.serveBody("/touch.png", std::string(png.begin(), png.end()), "image/png");
    }
    FaviconDownloader::install();
    launch();
    browser->loadURL(server.url("/iconic"));
    ASSERT_TRUE(showsTitle("Iconic"));
    ASSERT_TRUE(t::tap("Actions"));
    ASSERT_TRUE(t::findView<ui::ActionSheet>()) << t::dumpScreen();
    EXPECT_FALSE(browser->movableToolBar()->items().front()->isEnabled());
    ASSERT_TRUE(t::tap("Add bookmark"));
    // The add screen proposes the page and fetches its icon while it is open.
    auto add = ns::cast<AddBookmarkViewController>(t::visibleViewController());
    ASSERT_TRUE(add) << t::dumpScreen();
    EXPECT_EQ(add->nameCell()->textField()->text(), "Iconic");
    ASSERT_TRUE(support::runUntil([&] { return !add->bookmark()->faviconFileName().empty(); }, 30));
    ASSERT_TRUE(t::tap("Save"));
    auto root = ns::make<Bookmarks>(std::string("Admin"));
    auto stored = ns::cast<Bookmark>(root->objectAtIndex(2));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->name(), "Iconic");
    EXPECT_EQ(stored->url(), server.url("/iconic"));
    EXPECT_NE(stored->faviconFileName().find("-precomposed"), std::string::npos);
    {
        auto tree = ns::make<Bookmarks>(std::string("Admin"));
        tree->favoritesFolder()->addObject(tree->objectAtIndex(2));
        ASSERT_TRUE(tree->save());
    }
    ASSERT_TRUE(t::tap(page().url()));
    auto tile = ns::cast<FavoritesItemView>(t::findViewWithText("Iconic")->superview());
    ASSERT_TRUE(tile && tile->favicon());
    auto icon = tile->favicon()->uprightBitmap();
    auto mid = icon->pixel(icon->width() / 2, icon->height() / 2);
    EXPECT_GT(mid.g, 150);
    EXPECT_LT(mid.r, 50);
    page().cancelUrlSearchButtonClick();
    t::settle();
    Bookmark::setFaviconFetcher(nullptr);
    // Cancel runs nothing and gives the toolbar back.
    ASSERT_TRUE(t::tap("Actions"));
    ASSERT_TRUE(t::tap("Cancel"));
    EXPECT_TRUE(browser->movableToolBar()->items().front()->isEnabled() || !page().canGoBack());
    EXPECT_EQ(ns::make<Bookmarks>(std::string("Admin"))->count(), root->count());
}

TEST_F(PageViewChromeTest, TheFindBarReplacesTheToolbarUntilDone) {
    launch();
    const auto items = browser->movableToolBar()->items();
    browser->searchOnPage("alpha");
    EXPECT_NE(browser->movableToolBar()->items(), items);
    ASSERT_TRUE(browser->searchLabel());
    ASSERT_TRUE(t::tap("Done"));
    EXPECT_EQ(browser->movableToolBar()->items(), items);
}

TEST_F(PageViewChromeTest, TheTabCountAndTheToolbarSwitch) {
    launch();
    EXPECT_EQ(browser->multiWindowButton()->currentTitle(), "1");
    EXPECT_FALSE(browser->tootbarIsDown());
    ASSERT_TRUE(t::tap("Move toolbar"));
    EXPECT_TRUE(browser->tootbarIsDown());
    ASSERT_TRUE(t::tap("Move toolbar"));
    EXPECT_FALSE(browser->tootbarIsDown());
}

} // namespace

namespace {

TEST_F(PageViewChromeTest, TheToolbarSitsAboveTheTabBarOrInItsPlace) {
    browser = ns::make<BPBrowserViewController>();
    ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value("Admin"));
    auto other = ns::make<ui::ViewController>();
    other->setTitle("Other");
    auto tabs = ns::make<ui::TabBarController>();
    tabs->setViewControllers({browser, other});
    window = t::showWindow(tabs);
    t::settle();
    auto toolbar = browser->movableToolBar();
    auto tabBar = tabs->tabBar();
    ASSERT_EQ(toolbar->superview().get(), tabs->view().get());
    EXPECT_EQ(toolbar->frame(), ui::Rect(0, tabBar->frame().origin.y - 44, tabBar->frame().size.width, 44));
    ASSERT_TRUE(t::tap("Move toolbar"));
    EXPECT_TRUE(tabBar->isHidden());
    EXPECT_EQ(toolbar->frame(), tabBar->frame());
    // Leaving the browser brings the tab bar back; returning puts the toolbar down again.
    EXPECT_FALSE(t::tapTab("Other"));
    tabs->setSelectedIndex(1);
    t::settle();
    EXPECT_FALSE(tabBar->isHidden());
    EXPECT_TRUE(toolbar->isHidden());
    tabs->setSelectedIndex(0);
    t::settle();
    EXPECT_TRUE(browser->tootbarIsDown());
    EXPECT_FALSE(toolbar->isHidden());
    EXPECT_EQ(toolbar->frame(), tabBar->frame());
    EXPECT_FALSE(t::tapTab("Other")) << "the toolbar is in the tab bar's place";
    ASSERT_TRUE(t::tap("Move toolbar"));
    EXPECT_FALSE(tabBar->isHidden());
}

} // namespace

namespace {

TEST_F(PageViewChromeTest, OnTheTabletAnEmptyFindRaisesTheToolbarAboveTheKeyboard) {
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    browser = ns::make<BPBrowserViewController>();
    ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value("Admin"));
    auto tabs = ns::make<ui::TabBarController>();
    tabs->setViewControllers({browser});
    window = t::showWindow(tabs);
    t::settle();
    auto toolbar = browser->movableToolBar();
    const ui::Rect tab = tabs->tabBar()->frame();
    browser->searchOnPage("");
    EXPECT_EQ(toolbar->frame().origin.y, tab.origin.y + tab.size.height - 44 - 264);
    EXPECT_TRUE(t::findViewWithLabel("Find on page"));
    ASSERT_TRUE(t::tap("Done"));
    EXPECT_EQ(toolbar->frame().origin.y, tab.origin.y - 44);
    EXPECT_TRUE(t::tap("Move toolbar"));
    EXPECT_TRUE(browser->tootbarIsDown());
}

} // namespace

namespace {

TEST_F(PageViewChromeTest, TheFindBarCountsAndSteps) {
    server.serveBody("/words", html("Words", "<p>alpha one</p><p>beta</p><p>alpha two</p><p>ALPHA three</p>"), "text/html");
    launch();
    browser->loadURL(server.url("/words"));
    ASSERT_TRUE(showsTitle("Words"));
    ASSERT_TRUE(t::tap(page().url()));
    ASSERT_TRUE(t::type("alpha"));
    auto table = page().addressHintTableView();
    EXPECT_EQ(table->onPageSearchCount(), 3u);
    ASSERT_TRUE(t::tapRow("Find \"alpha\"")) << t::dumpScreen();
    ASSERT_TRUE(browser->searchLabel()) << t::dumpScreen();
    EXPECT_FALSE(page().isEditing());
    EXPECT_EQ(browser->searchLabel()->text(), "1 / 3");
    ASSERT_TRUE(t::tap("Next")) << t::dumpScreen();
    EXPECT_EQ(browser->searchLabel()->text(), "2 / 3");
    browser->searchSegmentAction(1);
    browser->searchSegmentAction(1);
    EXPECT_EQ(browser->searchLabel()->text(), "1 / 3") << "past the last match it starts over";
    browser->searchSegmentAction(0);
    EXPECT_EQ(browser->searchLabel()->text(), "3 / 3");
    ASSERT_TRUE(t::tap("Done"));
    EXPECT_FALSE(browser->searchLabel());
    EXPECT_TRUE(t::findViewWithLabel("Actions"));
}

} // namespace

namespace {

TEST_F(PageViewChromeTest, AUserSwitchMovesTheHintsToTheirHistories) {
    SearchData::dataWithID("Guest")->addString("guest search");
    launch();
    ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value("Guest"));
    t::settle();
    auto& p = page();
    EXPECT_EQ(p.ID(), "Guest");
    EXPECT_EQ(p.addressHintTableView()->ID(), "Guest");
    EXPECT_FALSE(p.searchInputText());
    ASSERT_TRUE(t::tap(p.url()));
    ASSERT_TRUE(t::type("gue"));
    auto rows = p.addressHintTableView()->searchSectionData();
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1], "guest search");
    // The toolbar comes back to the front of its superview.
    auto toolbar = browser->movableToolBar();
    p.cancelUrlSearchButtonClick();
    t::settle();
    EXPECT_EQ(toolbar->superview()->subviews().back().get(), toolbar.get());
}

TEST_F(PageViewChromeTest, ScrollToTopAndZoomWhileTheBarIsSmall) {
    launch();
    auto& p = page();
    auto scroll = p.scrollView();
    p.setIsNavigationMinimized(true);
    ui::Rect f = p.navigation()->frame();
    f.size.height = 40;
    p.navigation()->setFrame(f);
    // The first tap on the status bar brings the bar back instead of scrolling.
    EXPECT_FALSE(p.scrollViewShouldScrollToTop(*scroll));
    t::settle();
    EXPECT_EQ(barHeight(), 60);
    EXPECT_TRUE(p.scrollViewShouldScrollToTop(*scroll));
    p.setZoomEnabled(false);
    EXPECT_FALSE(p.viewForZoomingInScrollView(*scroll));
    p.setZoomEnabled(true);
    EXPECT_TRUE(p.viewForZoomingInScrollView(*scroll));
    // On the tablet the bar never shrinks.
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    p.setIsNavigationMinimized(true);
    EXPECT_TRUE(p.scrollViewShouldScrollToTop(*scroll));
}

TEST_F(PageViewChromeTest, TheAppearingTransitionEndsWithThePageShown) {
    launch();
    browser->loadURL(server.url("/red"));
    ASSERT_TRUE(showsTitle("Red"));
    auto& p = page();
    const std::size_t before = p.subviews().size();
    p.showAnimatedFromFrame(ui::Rect(20, 20, 80, 120), 0.3);
    EXPECT_TRUE(p.documentView()->isHidden());
    EXPECT_EQ(p.subviews().size(), before + 1) << "the page's picture moves in its place";
    t::wait(0.5);
    t::settle();
    EXPECT_FALSE(p.documentView()->isHidden());
    EXPECT_EQ(p.subviews().size(), before);
    EXPECT_EQ(p.navigation()->alpha(), 1);
    EXPECT_TRUE(p.scrollView()->isScrollEnabled());
    EXPECT_TRUE(p.zoomEnabled());
}

} // namespace
