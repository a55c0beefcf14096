// The page view's bar on the older system, phone and tablet, on the headless
// browser against pages served on 127.0.0.1 with fakes of the suggestion and
// search services: the separate address field and search bar, their hint
// tables (full width on the phone, popovers on the tablet), the progress drawn
// in the address field, and the phone's bar that lives in the scroll view.
#include <gtest/gtest.h>

#include "bookmarks/HistoryData.h"
#include "browser/BPBrowserViewController.h"
#include "browser/GoogleSuggest.h"
#include "browser/SearchData.h"
#include "foundation/FileManager.h"
#include "foundation/Notification.h"
#include "foundation/UserDefaults.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/Device.h"
#include "uikit/Keyboard.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"

namespace {

namespace t = ui::testing;

// Checks the page view's address field and search bar by tapping, typing and comparing frames with
// worked-out positions. SetUp serves the pages, answers the suggestion and search requests locally
// and selects system version 6.1; a test then stores its history or searches and calls launch,
// which logs in as Admin and shows the window. System version, device idiom and stored entries are
// set before launch, so the view is built with them in place. Page loads, suggestions and the
// keyboard's leaving take time, so the tests poll for them before they read results that depend on
// them.
std::string html(const std::string& title, const std::string& body = "") {
    return "<!doctype html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// Reports the now-playing button as shown, which costs the bar 64 points. On the upright phone and
// the tablet the expected positions shift by half of that, 32; on the phone in landscape the
// address field gives up all 64.
class PlayingBrowser : public BPBrowserViewController {
public:
    bool nowPlayingButtonVisible() override { return true; }
};

class OlderPageViewChromeTest : public ::testing::Test {
protected:
    support::TestHTTPServer server;
    ns::Ref<BPBrowserViewController> browser;
    ns::Ref<ui::Window> window;

    void SetUp() override {
        // A skip here leaves SetUp at once, but TearDown still runs, which is why it tests the
        // window before using it.
        if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
        ui::ChromiumWebViewEngine::installAsDefault();
        // This version gives the bar with a separate search field. The last test sets 7.0 over it
        // and finds neither the search bar nor the history table.
        ui::Device::currentDevice()->setSystemVersion("6.1");
        server.serveBody("/a", html("Page A", "<p>alpha</p>"), "text/html");
        server.serveBody("/long", html("Long page", "<div style='height:5000px'>tall</div>"), "text/html");
        // The answer is the same two suggestions whatever was typed, so tests can wait for exactly
        // two and tap them by name.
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
        // Both services are pointed at the local server, so their requests reach the two routes
        // above and a test can compare the exact target that was asked for.
        defaults->setObject(ns::Value(server.url("")), BPSearchSuggestURLKey);
        defaults->setObject(ns::Value(server.url("")), BPWebSearchURLKey);
        // Made up front, since several tests add history entries before any browser exists.
        ns::FileManager::defaultManager().createDirectoryAtPath(HistoryData::historyFolder(), true);
    }
    void TearDown() override {
        if (window) window->setHidden(true);
    }
    // Uses the browser passed in, or makes a plain one when given null. Admin is the same ID under
    // which the tests store history and searches, so the entries belong to the user who is logged
    // in.
    void launch(ns::Ref<BPBrowserViewController> b = nullptr) {
        browser = b ? b : ns::make<BPBrowserViewController>();
        ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value("Admin"));
        window = t::showWindow(browser);
        t::settle();
    }
    CustomWebView& page() { return *browser->webView(); }
    // Waits for the title and for the progress to be hidden, because a title can be known while
    // the rest of the page is still loading.
    bool showsTitle(const std::string& title) {
        return support::runUntil([&] { return page().titleString() == title && page().progress()->isHidden(); }, 15);
    }
    ui::Float width() { return page().bounds().size.width; }
    ui::Rect urlFrame() { return page().url()->frame(); }
    ui::Rect searchFrame() { return page().search()->frame(); }
    // For the phone only: the tablet's older bar has no Cancel button, so the pointer is null
    // there.
    ui::Float cancelWidth() { return page().cancelUrlButton()->frame().size.width; }
    // Editing ends before the keyboard and Cancel are gone, so call this before comparing resting
    // frames. It reads the Cancel button and therefore cannot be used on the tablet.
    bool keyboardGone() {
        return support::runUntil([&] { return !ui::Keyboard::isVisible() && page().cancelUrlButton()->isHidden(); }, 5);
    }
};

TEST_F(OlderPageViewChromeTest, ThePhoneBarHasAnAddressFieldASearchBarAndLiesInTheScrollView) {
    launch(ns::make<PlayingBrowser>());
    auto& p = page();
    ASSERT_TRUE(p.search());
    EXPECT_FALSE(p.urlPlaceholder());
    EXPECT_TRUE(p.title());
    EXPECT_EQ(p.nowPlayingButtonWidth(), 64);
    // At rest: the field 205 wide less half the button, the search bar up to the button.
    EXPECT_FLOAT_EQ(urlFrame().origin.x, 5);
    // From x 5 a width of 173 ends at 178, which is exactly where the search bar starts (210 -
    // 32). On a page 320 wide the search bar would then run from 178 to 256.
    EXPECT_FLOAT_EQ(urlFrame().size.width, 205 - 32);
    EXPECT_FLOAT_EQ(searchFrame().origin.x, 210 - 32);
    EXPECT_FLOAT_EQ(searchFrame().origin.x + searchFrame().size.width, width() - 64);
    EXPECT_EQ(p.search()->searchField()->placeholder(), " Search");
    // Layout is put off until it is needed, so it is forced here to make the inner field's frame
    // current before it is read.
    p.search()->layoutIfNeeded();
    const ui::Rect sf = p.search()->searchField()->frame();
    EXPECT_GE(sf.origin.y, 0);
    EXPECT_LE(sf.origin.y + sf.size.height, searchFrame().size.height) << "the field stays inside the 30-point bar";
    EXPECT_EQ(p.navigation()->superview().get(), p.scrollView().get());
    EXPECT_EQ(p.scrollView()->frame(), p.bounds());
    EXPECT_TRUE(p.historyView() && p.searchView());
    // The phone shows its hints in the history and search tables; the address hint table exists
    // but is in no view, and there is no popover.
    EXPECT_FALSE(p.addressHintTableView()->superview());
    EXPECT_FALSE(p.historyPopoverController());

    browser->loadURL(server.url("/long"));
    ASSERT_TRUE(showsTitle("Long page"));
    EXPECT_EQ(p.title()->text(), "Long page");
    EXPECT_FLOAT_EQ(p.documentView()->frame().origin.y, 60) << "the page starts below the bar";
    // Scrolled, the bar goes away with the page; the document moves up while the bar is hidden.
    p.scrollView()->setContentOffset(ui::Point{0, 300});
    // The frame is measured in the scrolled content, so y 0 at an offset of 300 puts the bar 300
    // points above the visible top.
    EXPECT_FLOAT_EQ(p.navigation()->frame().origin.y, 0);
    EXPECT_EQ(p.scrollView()->scrollIndicatorInsets().top, 60);
    p.setNavigationBarHidden(true);
    EXPECT_TRUE(p.navigation()->isHidden());
    EXPECT_FLOAT_EQ(p.documentView()->frame().origin.y, 0);
    p.setNavigationBarHidden(false);
    EXPECT_FLOAT_EQ(p.documentView()->frame().origin.y, 60);
    EXPECT_TRUE(p.visibleImageForIPhone());
    EXPECT_FALSE(p.navigationBarHidden());
}

TEST_F(OlderPageViewChromeTest, ProgressIsDrawnInsideTheAddressFieldAndPinsTheBar) {
    launch();
    auto& p = page();
    // The progress belongs to this kind of field. The page hands out the same object, so showing
    // or hiding it through the page changes what the field draws.
    auto field = std::dynamic_pointer_cast<BPTextFieldProgress>(p.url());
    ASSERT_TRUE(field);
    EXPECT_EQ(p.progress().get(), field->progress().get());
    EXPECT_EQ(p.progress()->superview().get(), field.get());
    p.WebProgressEstimateChanged(0.5);
    // The bar is 15 points wide at zero and grows to the field's width less 8. For a field 205
    // wide, half way gives 15 + 0.5 * 182 = 106, and a finished load 197.
    EXPECT_FLOAT_EQ(p.progress()->frame().size.width, 15 + 0.5f * (urlFrame().size.width - 8 - 15));
    // The text keeps clear of the field's rounded ends.
    const ui::Rect b = field->bounds();
    // Naming the base class in the call bypasses the override, so the field's result is compared
    // with the plain text field's rectangle.
    EXPECT_FLOAT_EQ(field->textRectForBounds(b).origin.x, field->ui::TextField::textRectForBounds(b).origin.x + 5);
    EXPECT_FLOAT_EQ(field->editingRectForBounds(b).size.width, field->ui::TextField::textRectForBounds(b).size.width - 5);

    browser->loadURL(server.url("/long"));
    ASSERT_TRUE(showsTitle("Long page"));
    // While a page loads the bar stays at the top of what is seen.
    p.progress()->setHidden(false);
    p.scrollView()->setContentOffset(ui::Point{0, 200});
    EXPECT_FLOAT_EQ(p.navigation()->frame().origin.y, 200);
    p.progress()->setHidden(true);
    p.scrollView()->setContentOffset(ui::Point{0, 250});
    EXPECT_FLOAT_EQ(p.navigation()->frame().origin.y, 0);
}

TEST_F(OlderPageViewChromeTest, TypingAnAddressOnThePhone) {
    HistoryData::dataWithID("Admin")->addTitle("Alpha page", server.url("/a"));
    launch();
    auto& p = page();
    const ui::Float restWidth = urlFrame().size.width;
    ASSERT_TRUE(t::tap(p.url()));
    EXPECT_TRUE(p.isUrlEditing());
    EXPECT_TRUE(p.isEditing());
    EXPECT_FALSE(p.isSearchEditing());
    EXPECT_TRUE(p.isPlaceholderHidden());
    EXPECT_FALSE(p.searchOverground()->isHidden()) << "the search bar is dimmed";
    // With a page 320 wide and Cancel 60 wide, the field becomes 245 wide and Cancel starts at
    // 255, which leaves 5 points at the right edge.
    EXPECT_FLOAT_EQ(urlFrame().size.width, width() - 15 - cancelWidth());
    EXPECT_FLOAT_EQ(p.search()->alpha(), 0);
    EXPECT_FALSE(p.cancelUrlButton()->isHidden());
    EXPECT_FLOAT_EQ(p.cancelUrlButton()->frame().origin.x, width() - cancelWidth() - 5);

    // Matching pages of the history show full width under the bar; every match, not four.
    ASSERT_TRUE(t::type("127.0"));
    EXPECT_FALSE(p.historyView()->isHidden());
    EXPECT_EQ(p.historyView()->tableData().size(), 1u);
    ASSERT_TRUE(t::type("zzz"));
    EXPECT_TRUE(p.historyView()->isHidden()) << "no entry matches";
    // Removes the three letters again, which leaves 127.0 and brings the row back.
    t::deleteBackward(3);
    ASSERT_TRUE(support::runUntil([&] { return t::findRow("Alpha page") != nullptr; }, 5)) << t::dumpScreen();
    ASSERT_TRUE(t::tapRow("Alpha page"));
    ASSERT_TRUE(showsTitle("Page A"));
    EXPECT_FALSE(p.isEditing());
    EXPECT_TRUE(p.historyView()->isHidden());
    ASSERT_TRUE(keyboardGone());
    EXPECT_FLOAT_EQ(urlFrame().size.width, restWidth);
    EXPECT_FLOAT_EQ(p.search()->alpha(), 1);
    EXPECT_FALSE(p.isPlaceholderHidden());

    // The first key replaces the address; a touch first lets it be edited in place.
    ASSERT_TRUE(t::tap(p.url()));
    EXPECT_EQ(p.url()->text(), server.url("/a"));
    EXPECT_TRUE(p.isHiddenCursor());
    EXPECT_TRUE(p.url()->isCaretHidden());
    ASSERT_TRUE(t::type("x"));
    EXPECT_EQ(p.url()->text(), "x");
    EXPECT_FALSE(p.isHiddenCursor());
    EXPECT_FALSE(p.url()->isCaretHidden());
    ASSERT_TRUE(t::tap("Cancel"));
    EXPECT_FALSE(p.isEditing());
    ASSERT_TRUE(keyboardGone());
    ASSERT_TRUE(t::tap(p.url()));
    ASSERT_TRUE(p.isHiddenCursor());
    ASSERT_TRUE(t::tap(p.url()));
    EXPECT_FALSE(p.isHiddenCursor());
    // The second tap ended the replace-all state, so the text is added to the address and gives
    // /a?q=1. This also shows that Cancel threw away the x typed before and put the address back.
    ASSERT_TRUE(t::type("?q=1\n"));
    ASSERT_TRUE(support::runUntil([&] { return !server.requestsFor("/a").empty() && p.currentUrl() == server.url("/a?q=1"); }, 15))
        << p.currentUrl();
    EXPECT_FALSE(p.isEditing());
}

TEST_F(OlderPageViewChromeTest, SearchingOnThePhone) {
    SearchData::dataWithID("Admin")->addString("fish soup");
    launch();
    auto& p = page();
    ASSERT_TRUE(t::tap(p.search()->searchField()));
    EXPECT_TRUE(p.isSearchEditing());
    EXPECT_FALSE(p.urlOverground()->isHidden()) << "the address field is dimmed";
    EXPECT_FALSE(p.searchView()->isHidden());
    EXPECT_TRUE(p.historyView()->isHidden());
    // The address field slides out to the left; the search bar takes the width up to Cancel.
    EXPECT_FLOAT_EQ(urlFrame().origin.x, -urlFrame().size.width);
    EXPECT_FLOAT_EQ(searchFrame().origin.x, 0);
    EXPECT_FLOAT_EQ(searchFrame().size.width, width() - 5 - cancelWidth());
    EXPECT_FALSE(p.cancelUrlButton()->isHidden());

    ASSERT_TRUE(t::type("fish"));
    auto table = p.searchView();
    // Stored searches are there as soon as the text is typed, while the suggestions come from the
    // server and have to be waited for.
    EXPECT_EQ(table->searchArray(), std::vector<std::string>{"fish soup"});
    ASSERT_TRUE(support::runUntil([&] { return table->googleArray().size() == 2; }, 15));
    EXPECT_EQ(table->googleArray(), (std::vector<std::string>{"fake one", "fake two"}));
    EXPECT_TRUE(t::findRow("fake two"));
    ASSERT_TRUE(t::type(" & chips\n"));
    ASSERT_TRUE(showsTitle("Search results"));
    // The typed text joins the earlier word to make fish & chips. The ampersand must be sent as
    // %26, or it would end the q parameter and the rest of the words would be lost.
    EXPECT_EQ(server.requestsFor("/search").back().target, "/search?q=fish%20%26%20chips");
    EXPECT_EQ(SearchData::dataWithID("Admin")->array().front(), "fish & chips");
    EXPECT_FALSE(p.isEditing());
    EXPECT_TRUE(p.searchView()->isHidden());
    ASSERT_TRUE(keyboardGone());
    EXPECT_FLOAT_EQ(urlFrame().origin.x, 5);

    // The text comes back for the next search, until the search history is cleared.
    ASSERT_TRUE(t::tap(p.search()->searchField()));
    EXPECT_EQ(p.search()->text(), "fish & chips");
    // Eight characters are the length of the tail after fish, spaces included. What is left
    // matches both stored searches, so both rows are expected.
    t::deleteBackward(8);
    ASSERT_TRUE(support::runUntil([&] { return t::findRow("fish soup") != nullptr; }, 5)) << t::dumpScreen();
    EXPECT_TRUE(t::findRow("fish & chips"));
    ASSERT_TRUE(t::tapRow("fish soup"));
    // The title already reads Search results from the search before, so it could not tell the new
    // load; the server's last request can.
    ASSERT_TRUE(support::runUntil([&] { return server.requestsFor("/search").back().target == "/search?q=fish%20soup"; }, 15));
    EXPECT_FALSE(p.isEditing());
    EXPECT_EQ(SearchData::dataWithID("Admin")->array().front(), "fish soup");
    CustomWebView::clearGoogleHistory();
    ASSERT_TRUE(keyboardGone());
    ASSERT_TRUE(t::tap(p.search()->searchField()));
    EXPECT_EQ(p.search()->text(), "");
    ASSERT_TRUE(t::tap("Cancel"));
    EXPECT_FALSE(p.isEditing());
}

TEST_F(OlderPageViewChromeTest, TheTabletOpensTheHintsInPopovers) {
    // Has to come before launch, since the idiom decides whether the bar is built with popovers or
    // with Cancel and full-width tables.
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    HistoryData::dataWithID("Admin")->addTitle("Alpha page", server.url("/a"));
    launch(ns::make<PlayingBrowser>());
    auto& p = page();
    EXPECT_FALSE(p.cancelUrlButton()) << "the tablet's older bar has no Cancel";
    // Unlike on the phone, the bar is a direct child of the page view and not of the scroll view.
    EXPECT_EQ(p.navigation()->superview().get(), &p);
    ASSERT_TRUE(p.historyPopoverController() && p.searchPopoverController());
    EXPECT_EQ(p.search()->searchField()->placeholder(), "Search");
    // At rest the fields end where the now-playing button begins; editing, they share the width.
    EXPECT_FLOAT_EQ(urlFrame().size.width, 418 - 32);
    EXPECT_FLOAT_EQ(searchFrame().origin.x, 423 - 32);
    EXPECT_FLOAT_EQ(searchFrame().size.width, 345 - 32);

    ASSERT_TRUE(t::tap(p.url()));
    EXPECT_TRUE(p.isUrlEditing());
    EXPECT_FLOAT_EQ(urlFrame().size.width, 418 + 32);
    EXPECT_FLOAT_EQ(searchFrame().origin.x, 423 + 32);
    ASSERT_TRUE(t::type("127.0"));
    EXPECT_TRUE(p.historyPopoverController()->isPopoverVisible());
    EXPECT_TRUE(t::findRow("Alpha page"));
    ASSERT_TRUE(t::type("zzz"));
    EXPECT_FALSE(p.historyPopoverController()->isPopoverVisible()) << "nothing matches";
    t::deleteBackward(3);
    ASSERT_TRUE(p.historyPopoverController()->isPopoverVisible());
    // A tap outside closes the hints and ends editing.
    p.historyPopoverController()->tapOutside();
    t::settle();
    EXPECT_FALSE(p.isEditing());
    EXPECT_FALSE(p.url()->isEditing());
    // Waits on the keyboard alone, because the fixture's helper also reads the Cancel button,
    // which is null here.
    ASSERT_TRUE(support::runUntil([&] { return !ui::Keyboard::isVisible(); }, 5));
    EXPECT_FLOAT_EQ(urlFrame().size.width, 418 - 32);

    // The search popover grows with its table and its row opens the search.
    ASSERT_TRUE(t::tap(p.search()->searchField()));
    EXPECT_TRUE(p.isSearchEditing());
    EXPECT_TRUE(p.searchPopoverController()->isPopoverVisible());
    EXPECT_FLOAT_EQ(p.searchPopoverController()->popoverContentSize().width, searchFrame().size.width - 30);
    ASSERT_TRUE(t::type("cats"));
    // The row comes from the fixed answer and has nothing to do with the word typed; tapping it
    // must search for the row's text, not for cats.
    ASSERT_TRUE(support::runUntil([&] { return t::findRow("fake one") != nullptr; }, 15));
    EXPECT_GE(p.searchPopoverController()->popoverContentSize().height, 350);
    ASSERT_TRUE(t::tapRow("fake one"));
    ASSERT_TRUE(showsTitle("Search results"));
    EXPECT_EQ(server.requestsFor("/search").back().target, "/search?q=fake%20one");
    EXPECT_FALSE(p.searchPopoverController()->isPopoverVisible());
    EXPECT_FALSE(p.isEditing());
}

TEST_F(OlderPageViewChromeTest, DraggingTheHintsOnThePhoneKeepsThem) {
    HistoryData::dataWithID("Admin")->addTitle("Alpha page", server.url("/a"));
    launch();
    auto& p = page();
    ASSERT_TRUE(t::tap(p.url()));
    ASSERT_TRUE(t::type("127"));
    ASSERT_FALSE(p.historyView()->isHidden());
    // Calls what the table reports when a drag begins. The text field loses the focus, but the
    // page's own editing state must outlive it, or the hints would close under the finger before a
    // row could be tapped.
    p.historyTableWillBeginDragging();
    t::settle();
    EXPECT_FALSE(p.url()->isEditing());
    EXPECT_FALSE(p.historyView()->isHidden()) << "the hints stay";
    EXPECT_TRUE(p.isEditing()) << "and the overlay";
    EXPECT_TRUE(p.isUrlEditing());
    ASSERT_TRUE(t::tapRow("Alpha page"));
    ASSERT_TRUE(showsTitle("Page A"));
    EXPECT_FALSE(p.isEditing());
    EXPECT_TRUE(p.historyView()->isHidden());
}

TEST_F(OlderPageViewChromeTest, ThePhoneBarInLandscape) {
    launch(ns::make<PlayingBrowser>());
    auto& p = page();
    ASSERT_TRUE(t::rotate(ui::InterfaceOrientation::LandscapeRight));
    t::settle();
    const ui::Float B = width();
    // Proves that the rotation took effect before the landscape sums are checked.
    ASSERT_GT(B, 400);
    // For a width of 480 the address field is 246 wide and the search bar runs from 251 to 416,
    // where the button's 64 points begin. The search bar keeps its 165 and the address field alone
    // pays for the button.
    EXPECT_FLOAT_EQ(urlFrame().size.width, B - 170 - 64);
    EXPECT_FLOAT_EQ(searchFrame().origin.x, B - 165 - 64);
    EXPECT_FLOAT_EQ(searchFrame().size.width, 165);
    // Editing the address, both fields stay, the search bar beside Cancel.
    ASSERT_TRUE(t::tap(p.url()));
    // The button's 64 no longer counts while editing; Cancel's width does. With 480 and a Cancel
    // of 60 the field is 245 wide and the search bar starts at 250.
    EXPECT_FLOAT_EQ(urlFrame().size.width, B - 160 - 15 - cancelWidth());
    EXPECT_FLOAT_EQ(searchFrame().origin.x, urlFrame().size.width + 5);
    EXPECT_FLOAT_EQ(p.search()->alpha(), 1);
    ASSERT_TRUE(t::tap("Cancel"));
    ASSERT_TRUE(keyboardGone());
    // Editing the search, the address field keeps 155 points.
    ASSERT_TRUE(t::tap(p.search()->searchField()));
    EXPECT_FLOAT_EQ(urlFrame().origin.x, 5);
    EXPECT_FLOAT_EQ(urlFrame().size.width, 155);
    EXPECT_FLOAT_EQ(searchFrame().origin.x, 160);
    // With the same numbers the search bar is 255 wide and ends at 415, 5 points plus Cancel's
    // width from the right edge.
    EXPECT_FLOAT_EQ(searchFrame().size.width, B - 160 - 5 - cancelWidth());
    ASSERT_TRUE(t::tap("Cancel"));
    ASSERT_TRUE(keyboardGone());
    EXPECT_FLOAT_EQ(urlFrame().size.width, B - 170 - 64);
}

TEST_F(OlderPageViewChromeTest, TheSearchHintsFindTheTextOnThePage) {
    server.serveBody("/words", html("Words", "<p>kiwi apple kiwi</p>"), "text/html");
    launch();
    auto& p = page();
    browser->loadURL(server.url("/words"));
    ASSERT_TRUE(showsTitle("Words"));
    ASSERT_TRUE(t::tap(p.search()->searchField()));
    ASSERT_TRUE(t::type("kiwi"));
    auto table = p.searchView();
    // The word stands twice in the body and not in the title. The same count returns in the footer
    // and, once the row is tapped, as the total in the find bar's label.
    EXPECT_EQ(table->onPageSearchCount(), 2u);
    EXPECT_EQ(table->footerLabel()->text(), "On This Page (2)");
    ASSERT_TRUE(support::runUntil([&] { return t::findRow("Find \"kiwi\"") != nullptr; }, 5)) << t::dumpScreen();
    ASSERT_TRUE(t::tapRow("Find \"kiwi\""));
    EXPECT_FALSE(p.isEditing());
    EXPECT_TRUE(p.searchView()->isHidden());
    EXPECT_EQ(p.stringForSearchLabel(), "1 / 2") << "the page's matches are marked";
    EXPECT_TRUE(browser->searchLabel()) << "the find bar shows";
    EXPECT_TRUE(t::tap("Done"));
}

TEST_F(OlderPageViewChromeTest, OnThePhoneTheOnPageFooterStaysAboveTheKeyboard) {
    server.serveBody("/words", html("Words", "<p>kiwi</p>"), "text/html");
    // Enough matching rows to push the footer under the keyboard; with only a few there would be
    // no overlap to test.
    for (int i = 0; i < 12; ++i) SearchData::dataWithID("Admin")->addString("kiwi " + std::to_string(i));
    launch();
    auto& p = page();
    browser->loadURL(server.url("/words"));
    ASSERT_TRUE(showsTitle("Words"));
    ASSERT_TRUE(t::tap(p.search()->searchField()));
    ASSERT_TRUE(t::type("kiwi"));
    auto table = p.searchView();
    // The suggestions add rows above the footer, so its place is final only once both have
    // arrived.
    ASSERT_TRUE(support::runUntil([&] { return table->googleArray().size() == 2; }, 15));
    t::settle();
    EXPECT_TRUE(table->isVisibleKeyboard());
    // Twelve searches and two suggestions put the footer below the keyboard's top: its picture moves up.
    const ui::Float bottom = table->rectForFooterInSection(1).origin.y + 23;
    const ui::Float overlap = bottom - table->contentOffset().y - (table->frame().size.height + 49 - 216);
    ASSERT_GT(overlap, 0) << t::dumpTree();
    EXPECT_FLOAT_EQ(table->moovableView()->frame().origin.y, -overlap);
    // Dragging the hints gives up the keyboard but keeps them; the picture goes back.
    p.searchTableWillBeginDragging();
    ASSERT_TRUE(support::runUntil([&] { return !table->isVisibleKeyboard(); }, 5));
    EXPECT_FALSE(table->isHidden());
    EXPECT_TRUE(p.isEditing());
    EXPECT_FLOAT_EQ(table->moovableView()->frame().origin.y, 0);
    ASSERT_TRUE(t::tap("Cancel"));
    EXPECT_FALSE(p.isEditing());
}

TEST_F(OlderPageViewChromeTest, TheNewerPlaceholderFadesAtItsRightEnd) {
    // Replaces the 6.1 from SetUp and must come before launch, which builds the bar.
    ui::Device::currentDevice()->setSystemVersion("7.0");
    launch();
    auto& p = page();
    auto mask = p.urlPlaceholderGradient();
    ASSERT_TRUE(mask);
    EXPECT_EQ(p.urlPlaceholder()->layer()->mask().get(), mask.get());
    const ui::Float w = p.urlPlaceholder()->bounds().size.width;
    // A width above 40 keeps the middle stop greater than zero, so the three stops stay in order.
    ASSERT_GT(w, 40);
    EXPECT_EQ(mask->frame(), p.urlPlaceholder()->bounds());
    ASSERT_EQ(mask->locations().size(), 3u);
    // Stops are fractions of the width, set 40 and 20 points from the right end: for a width of
    // 200 they are 0.8 and 0.9.
    EXPECT_FLOAT_EQ(mask->locations()[1], 1 - 40 / w);
    EXPECT_FLOAT_EQ(mask->locations()[2], 1 - 20 / w);
    EXPECT_FALSE(p.search());
    EXPECT_FALSE(p.historyView());
}

} // namespace
