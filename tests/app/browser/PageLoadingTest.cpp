// The page view's request filter, load counter, page scripts and server logins on
// the headless browser against pages served on 127.0.0.1 (and under the name
// "localhost", a second origin on the same server). Every wait is bounded.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "bookmarks/HistoryData.h"
#include "bookmarks/PasswordManager.h"
#include "browser/ABBlackList.h"
#include "browser/BPBrowserViewController.h"
#include "browser/GoogleSuggest.h"
#include "foundation/Clock.h"
#include "foundation/Notification.h"
#include "foundation/URLCredentialStorage.h"
#include "foundation/UserDefaults.h"
#include "uikit/AlertView.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"
#include "support/TestHTTPServer.h"

namespace {

namespace t = ui::testing;
namespace fs = std::filesystem;

std::string html(const std::string& title, const std::string& body = "") {
    return "<!doctype html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

// The same address under the second origin.
std::string otherOrigin(const std::string& url) {
    auto at = url.find("127.0.0.1");
    return url.substr(0, at) + "localhost" + url.substr(at + 9);
}

void makeHostList(const std::string& path, const std::vector<std::string>& hosts, bool withTable = true) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    if (withTable) {
        sqlite3_exec(db, "CREATE TABLE blacklist (host TEXT)", nullptr, nullptr, nullptr);
        for (auto& h : hosts) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "INSERT INTO blacklist VALUES (?)", -1, &st, nullptr);
            sqlite3_bind_text(st, 1, h.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_finalize(st);
        }
    } else {
        sqlite3_exec(db, "CREATE TABLE other (x TEXT)", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
}

TEST(ABBlackList, MatchesTheHostAndItsSubdomainsOnly) {
    support::TempDir dir;
    std::string db = dir.path() + "/list.sqlite";
    makeHostList(db, {"ads.example", "Track.Example.org", "wild_card.test", "cdn%.example"});
    struct Case {
        std::string host;
        bool listed;
    } cases[] = {
        {"ads.example", true},
        {"ADS.Example", true},
        {"a.ads.example", true},
        {"x.y.z.ads.example", true},
        {"badads.example", false},
        {"ads.example.com", false},
        {"track.example.org", true},
        {"example.org", false},
        {"", false},
        // The stored "_" is LIKE's one-character wildcard.
        {"wildXcard.test", true},
        {"cdn7.example", true},
        {"x.cdn.example", true},
        {"cdn7.example.net", false},
        // Outside text never changes the query.
        {"x' OR '1'='1", false},
        {"%", false},
    };
    for (auto& c : cases) EXPECT_EQ(ABBlackList::containsHostInDatabase(c.host, db), c.listed) << c.host;
    EXPECT_FALSE(ABBlackList::containsHostInDatabase("ads.example", dir.path() + "/missing.sqlite"));
    // A list that changes is read again.
    std::string other = dir.path() + "/other.sqlite";
    makeHostList(other, {"one.example"});
    EXPECT_FALSE(ABBlackList::containsHostInDatabase("two.example", other));
    std::remove(other.c_str());
    makeHostList(other, {"two.example", "three.example"});
    EXPECT_TRUE(ABBlackList::containsHostInDatabase("two.example", other));
    std::string broken = dir.path() + "/broken.sqlite";
    makeHostList(broken, {}, false);
    EXPECT_FALSE(ABBlackList::containsHostInDatabase("ads.example", broken));
    std::string garbage = dir.path() + "/garbage.sqlite";
    FILE* f = std::fopen(garbage.c_str(), "w");
    std::fputs("not a database at all, just text that goes on for a while", f);
    std::fclose(f);
    EXPECT_FALSE(ABBlackList::containsHostInDatabase("ads.example", garbage));
}

TEST(WhiteList, MatchesAListedHostAnywhereInTheHost) {
    support::TempDir dir;
    std::string db = dir.path() + "/list.sqlite";
    makeHostList(db, {"tube"});
    EXPECT_TRUE(WhiteList::containsHostInDatabase("www.youtube.com", db));
    EXPECT_TRUE(WhiteList::containsHostInDatabase("TUBE", db));
    EXPECT_FALSE(WhiteList::containsHostInDatabase("tub.com", db));
    EXPECT_FALSE(WhiteList::containsHostInDatabase("", db));
}

TEST(ABBlackList, TheSwitchIsAUserDefault) {
    EXPECT_FALSE(ABBlackList::enabled());
    ABBlackList::setEnabled(true);
    EXPECT_TRUE(ABBlackList::enabled());
    EXPECT_TRUE(ns::UserDefaults::standardUserDefaults()->boolForKey("AdBlockEnableBlackList"));
    EXPECT_FALSE(WhiteList::enabled());
}

TEST(CustomWebView, OriginsAndLoggedAddresses) {
    auto u = [](const char* s) { return ns::URL::URLWithString(s); };
    EXPECT_EQ(CustomWebView::originOfURL(u("HTTP://Example.COM/a?b")), "http://example.com");
    EXPECT_EQ(CustomWebView::originOfURL(u("https://example.com:443/")), "https://example.com");
    EXPECT_EQ(CustomWebView::originOfURL(u("https://example.com:8443/")), "https://example.com:8443");
    EXPECT_EQ(CustomWebView::originOfURL(u("about:blank")), "");
    EXPECT_EQ(CustomWebView::loggableURL(u("http://ann:secret@example.com:81/p/q?token=1#x")), "http://example.com:81/p/q");
    EXPECT_TRUE(CustomWebView::isPrivateCommandURL(u("javascriptcall:WINDOWOPEN%20http://a/")));
    EXPECT_EQ(CustomWebView::scriptString("a'b\"c\\d\ne\xE2\x80\xA8"), "'a\\'b\\\"c\\\\d\\ne\\u2028'");
}

class Browser : public BPBrowserViewController {
public:
    int refreshes = 0;
    bool authentication = true;
    std::vector<std::string> popups;
    bool browserAuthentication() override { return authentication; }
    void refreshEnabled() override { ++refreshes; }
    void popupWindow(const std::string& address) override { popups.push_back(address); }
};

class PageLoadingTest : public ::testing::Test {
protected:
    support::TestHTTPServer server;
    support::TempDir resources;
    ns::Ref<Browser> browser;
    ns::Ref<ui::Window> window;

    void SetUp() override {
        if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
        ns::Clock::setVirtual(true);
        // The bundle with a host list of our own: "localhost" is an ad host here.
        for (auto& e : fs::directory_iterator(TROVANE_RESOURCES_DIR))
            if (e.path().filename() != "adblock.sqlite") fs::create_symlink(e.path(), resources.path() + "/" + e.path().filename().string());
        makeHostList(resources.path() + "/adblock.sqlite", {"localhost"});
        ::setenv("TROVANE_RESOURCES", resources.path().c_str(), 1);
        ui::ChromiumWebViewEngine::installAsDefault();
        browser = ns::make<Browser>();
        window = t::showWindow(browser);
        ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value(std::string("Admin")));
        // The first page (blank) has loaded.
        support::runUntil([&] { return browser->refreshes > 0 && page().loadCount() == 0; }, 10);
        browser->refreshes = 0;
        ASSERT_EQ(page().ID(), "Admin");
    }
    void TearDown() override {
        while (auto a = ui::AlertView::topAlert()) a->dismissWithClickedButtonIndex(a->cancelButtonIndex(), false);
        window = nullptr;
        browser = nullptr;
        ::unsetenv("TROVANE_RESOURCES");
    }
    CustomWebView& page() { return *browser->webView(); }
    std::string js(const std::string& script) { return page().stringByEvaluatingJavaScriptFromString(script); }
    bool open(const std::string& url) {
        int before = browser->refreshes;
        browser->loadURL(url);
        return support::runUntil(
            [&] {
                auto r = page().request();
                return browser->refreshes > before && page().loadCount() == 0 && r && r->URL()->absoluteString() == url;
            },
            15);
    }
    ns::Ref<ui::AlertView> waitForAlert(const std::string& title) {
        ns::Ref<ui::AlertView> found;
        support::runUntil(
            [&] {
                for (auto& a : ui::AlertView::visibleAlerts())
                    if (a->title() == title || a->message() == title) found = a;
                return bool(found);
            },
            10);
        return found;
    }
    int indexOf(const ns::Ref<ui::AlertView>& a, const std::string& button) {
        for (int i = 0; i < a->numberOfButtons(); ++i)
            if (a->buttonTitleAtIndex(i) == button) return i;
        return -1;
    }
};

TEST_F(PageLoadingTest, ListedHostsInFramesNeverReachTheServerWhileTheSwitchIsOn) {
    server.serveBody("/ad.png", "x", "image/png");
    server.serveBody("/own.png", "x", "image/png");
    server.serveBody("/inner", html("Inner", "<img src='" + otherOrigin(server.url("/ad.png")) + "'><img src='/own.png'>"),
                     "text/html");
    server.serveBody("/outer", html("Outer", "<iframe src='/inner'></iframe>"), "text/html");
    ABBlackList::setEnabled(true);
    ASSERT_TRUE(open(server.url("/outer")));
    ASSERT_TRUE(server.waitForRequests(3));
    support::spin();
    EXPECT_FALSE(server.requestsFor("/own.png").empty());
    EXPECT_TRUE(server.requestsFor("/ad.png").empty());

    ABBlackList::setEnabled(false);
    ASSERT_TRUE(open(server.url("/outer")));
    ASSERT_TRUE(support::runUntil([&] { return !server.requestsFor("/ad.png").empty(); }, 10));

    // A page of the listed host itself is its own: its resources load.
    ABBlackList::setEnabled(true);
    server.clearRequests();
    ASSERT_TRUE(open(otherOrigin(server.url("/inner"))));
    ASSERT_TRUE(support::runUntil([&] { return !server.requestsFor("/ad.png").empty(); }, 10));
}

TEST_F(PageLoadingTest, TheLoadCounterEndsOnceForAPageWithThreeFrames) {
    server.serveBody("/f", html("Frame"), "text/html");
    server.serveBody("/three", html("Three", "<iframe src='/f?1'></iframe><iframe src='/f?2'></iframe><iframe src='/f?3'></iframe>"),
                     "text/html");
    auto history = HistoryData::dataWithID(std::string("Admin"));
    std::size_t entries = history->count();
    ASSERT_TRUE(open(server.url("/three")));
    support::spin();
    EXPECT_EQ(server.requestsFor("/f").size(), 3u);
    EXPECT_EQ(browser->refreshes, 1);
    EXPECT_EQ(history->count(), entries + 1);
    EXPECT_EQ(page().loadCount(), 0);
}

TEST_F(PageLoadingTest, TheWarningPageNamesTheLinkItWasMadeFor) {
    std::string link = server.url("/file.zip?a=1&b=<2>");
    int before = browser->refreshes;
    page().loadWarningPageWithLink(link);
    ASSERT_TRUE(support::runUntil([&] { return browser->refreshes > before; }, 10));
    EXPECT_EQ(js("document.getElementsByTagName('h1')[0].textContent"), "Browser cannot open the file.");
    EXPECT_EQ(js("document.getElementsByTagName('a')[0].textContent"), link);
    EXPECT_EQ(page().urlString(), js("document.getElementsByTagName('a')[0].href"));
    EXPECT_EQ(js("document.title"), "Browser cannot open the file");
}

TEST_F(PageLoadingTest, FindInPageMarksCountsAndStepsThroughTheMainFrameAndAChildFrame) {
    server.serveBody("/child", html("Child", "<p>Apple in the frame</p>"), "text/html");
    server.serveBody("/find", html("Find", "<p>An apple, an APPLE.</p><p style='display:none'>apple hidden</p>"
                                           "<iframe src='/child'></iframe><p>aaa</p>"),
                     "text/html");
    ASSERT_TRUE(open(server.url("/find")));
    EXPECT_EQ(page().selectSearchTextOnPage("apple"), 3);
    EXPECT_EQ(page().stringForSearchLabel(), "1 / 3");
    EXPECT_EQ(page().countTextOnPage("APPLE"), 3);
    // The marked text keeps the page's own letter case.
    EXPECT_EQ(js("SelectedDivWithSearchText.textContent"), "apple");
    page().selectNextTextOnPage();
    EXPECT_EQ(page().stringForSearchLabel(), "2 / 3");
    EXPECT_EQ(js("SelectedDivWithSearchText.textContent"), "APPLE");
    page().selectNextTextOnPage();
    EXPECT_EQ(page().stringForSearchLabel(), "3 / 3");
    // The third match is in the child frame's document.
    EXPECT_EQ(js("SelectedDivWithSearchText.ownerDocument === window.frames[0].document"), "true");
    EXPECT_EQ(js("SelectedDivWithSearchText.textContent"), "Apple");
    page().selectNextTextOnPage();
    EXPECT_EQ(page().stringForSearchLabel(), "1 / 3");
    page().selectPrevTextOnPage();
    EXPECT_EQ(page().stringForSearchLabel(), "3 / 3");
    page().clearSearchTextSelectionOnPage();
    EXPECT_EQ(page().stringForSearchLabel(), "0 / 0");
    // The page's text is whole again.
    EXPECT_EQ(js("document.body.getElementsByTagName('p')[0].textContent"), "An apple, an APPLE.");
    EXPECT_EQ(js("window.frames[0].document.body.textContent"), "Apple in the frame");
    // Overlapping matches count and step.
    EXPECT_EQ(page().selectSearchTextOnPage("aa"), 2);
    page().selectNextTextOnPage();
    EXPECT_EQ(page().stringForSearchLabel(), "2 / 2");
    EXPECT_EQ(js("SelectedDivWithSearchText.previousSibling.nodeValue"), "a");
    page().selectNextTextOnPage();
    EXPECT_EQ(page().stringForSearchLabel(), "1 / 2");
    EXPECT_EQ(page().selectSearchTextOnPage(""), 0);
    EXPECT_EQ(page().selectSearchTextOnPage("it's \"quoted\" \\ </script>"), 0);
}

TEST_F(PageLoadingTest, AFailedTypedAddressIsSearchedOnceThenFailuresShowOneAlert) {
    server.routePrefix("/search", [](const support::TestHTTPRequest& r) {
        return support::TestHTTPResponse::text(html("Results " + r.queryValue("q").value_or("")), "text/html");
    });
    auto setSearch = [](const std::string& origin) {
        ns::UserDefaults::standardUserDefaults()->setObject(ns::Value(origin), BPWebSearchURLKey);
    };
    setSearch("http://127.0.0.1:" + std::to_string(server.port()));
    // A port nothing listens on any more.
    std::string closed;
    {
        support::TestHTTPServer gone;
        closed = gone.url("/");
    }
    std::string typed = closed.substr(std::string("http://").size(), closed.size() - 8);
    browser->loadURL(typed);
    ASSERT_TRUE(support::runUntil([&] { return js("document.title") == "Results " + typed; }, 15)) << js("document.title");
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());

    // When the search fails too, the alert comes, once per code.
    setSearch(closed.substr(0, closed.size() - 1));
    int before = browser->refreshes;
    browser->loadURL(typed);
    auto alert = waitForAlert("Could not connect to the server.");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "OK");
    EXPECT_GT(browser->refreshes, before);
    before = browser->refreshes;
    page().loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(closed + "again")));
    ASSERT_TRUE(support::runUntil([&] { return browser->refreshes > before; }, 15));
    support::spin();
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
}

TEST_F(PageLoadingTest, EmptyPopUpsAreRefusedWhenPopUpsAreOff) {
    server.serveBody("/pop", html("Pop"), "text/html");
    page().setAllowPopup(false);
    ASSERT_TRUE(open(server.url("/pop")));
    EXPECT_EQ(js("typeof oldWindowOpen"), "function");
    EXPECT_EQ(js("window.open('', '_blank') === false"), "true");
    EXPECT_EQ(js("window.open('about:blank#x') === false"), "true");
    // Installed once per document: a second finished load keeps the first hook.
    page().modifyWindowOpen();
    EXPECT_EQ(js("window.open === oldWindowOpen"), "false");
}

TEST_F(PageLoadingTest, ATracksNameComesFromTheLongestLineAroundItsAddress) {
    server.serveBody("/track", html("Track", "<div><div>Artist<br>Artist - A Long Title<br>3:45"
                                             "<input type='hidden' value='http://media.example/t/a.m4a?extra=1'></div></div>"
                                             "<input value='http://media.example/t/plain'>"),
                     "text/html");
    ASSERT_TRUE(open(server.url("/track")));
    EXPECT_EQ(page().songStringForVKURL("http://media.example/t/a.m4a"), std::optional<std::string>("Artist - A Long Title.m4a"));
    EXPECT_EQ(page().songStringForVKURL("http://media.example/none"), std::nullopt);
}

class LoginTest : public PageLoadingTest {
protected:
    void SetUp() override {
        PageLoadingTest::SetUp();
        if (IsSkipped()) return;
        std::string form = "<form method='post' action='/signin'><input type='text' name='u' id='u'>"
                           "<input type='password' name='p' id='p'><input type='submit' value='Sign in'></form>";
        server.serveBody("/login", html("Login", form), "text/html");
        server.serveBody("/signin", html("Signed in"), "text/html");
        // Another origin's page whose form posts to the first origin.
        server.serveBody("/foreign", html("Foreign", "<form method='post' action='" + server.url("/signin") +
                                                         "'><input type='text' id='u'><input type='password' id='p'></form>"),
                         "text/html");
    }
    void signIn(const std::string& login, const std::string& password) {
        js("document.getElementById('u').value = " + CustomWebView::scriptString(login) +
           "; document.getElementById('p').value = " + CustomWebView::scriptString(password) + ";");
        int before = browser->refreshes;
        ASSERT_TRUE(page().engine()->tapText("Sign in"));
        ASSERT_TRUE(support::runUntil([&] { return browser->refreshes > before && page().loadCount() == 0; }, 15));
    }
    std::string origin() { return "http://127.0.0.1:" + std::to_string(server.port()); }
};

TEST_F(LoginTest, APostedLoginIsOfferedForSavingAndFilledOnTheSameOriginOnly) {
    ASSERT_TRUE(open(server.url("/login")));
    signIn("ann", "s3cret");
    auto ask = waitForAlert("Save password?");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->message(), origin());
    ask->tapButtonAtIndex(indexOf(ask, "Yes"));
    support::spin();
    auto store = PasswordManager::instanceWithID(std::string("Admin"));
    EXPECT_EQ(store->passwordForLogin("ann", origin()), std::optional<std::string>("s3cret"));

    ASSERT_TRUE(open(server.url("/login")));
    EXPECT_EQ(js("document.getElementById('u').value"), "ann");
    EXPECT_EQ(js("document.getElementById('p').value"), "s3cret");

    // Nothing of the first origin goes into another origin's form, wherever it posts.
    ASSERT_TRUE(open(otherOrigin(server.url("/foreign"))));
    EXPECT_EQ(js("document.getElementById('u').value"), "");
    EXPECT_EQ(js("document.getElementById('p').value"), "");
    ASSERT_TRUE(open(otherOrigin(server.url("/login"))));
    EXPECT_EQ(js("document.getElementById('p').value"), "");

    // The same login again asks nothing.
    ASSERT_TRUE(open(server.url("/login")));
    signIn("ann", "s3cret");
    t::wait(0.3);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(LoginTest, NeverForThisWebsiteStopsTheQuestion) {
    ASSERT_TRUE(open(server.url("/login")));
    signIn("bob", "pw");
    auto ask = waitForAlert("Save password?");
    ASSERT_TRUE(ask);
    ask->tapButtonAtIndex(indexOf(ask, "Never for this website"));
    support::spin();
    auto store = PasswordManager::instanceWithID(std::string("Admin"));
    EXPECT_FALSE(store->isCachingForHost(origin()));
    ASSERT_TRUE(open(server.url("/login")));
    signIn("bob", "other");
    t::wait(0.3);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(LoginTest, PageScriptsCannotGiveCommandsByNavigating) {
    ASSERT_TRUE(open(server.url("/login")));
    int asked = int(server.requestCount());
    js("window.location = 'JAVASCRIPTCALL:WINDOWOPEN " + server.url("/popup") + "';");
    js("window.location = 'javascriptcall:ONLOGINHINTCLICK ann';");
    support::spin();
    t::wait(0.5);
    EXPECT_TRUE(browser->popups.empty());
    EXPECT_EQ(int(server.requestCount()), asked);
    EXPECT_EQ(js("document.title"), "Login");
}

TEST_F(LoginTest, TheLoginFieldShowsTheSavedLoginsAndAChosenOneFillsTheForm) {
    auto store = PasswordManager::instanceWithID(std::string("Admin"));
    store->setPassword(std::string("pw-ann"), std::string("ann"), origin());
    store->setPassword(std::string("pw-<b>"), std::string("<b>o'b"), origin());
    ASSERT_TRUE(open(server.url("/login")));
    js("document.getElementById('u').value = ''; document.getElementById('p').value = '';");
    js("document.getElementById('u').focus();");
    ASSERT_TRUE(support::runUntil([&] { return js("document.getElementById('loginHint') ? 'y' : 'n'") == "y"; }, 10));
    EXPECT_EQ(js("document.getElementById('loginHint').getElementsByTagName('label').length"), "2");
    // A login is text, never markup.
    EXPECT_EQ(js("document.getElementById('loginHint').getElementsByTagName('b').length"), "0");
    js("(function(){var ls = document.getElementById('loginHint').getElementsByTagName('label');"
       "for (var i = 0; i < ls.length; i++) if (ls[i].textContent == \"<b>o'b\") "
       "ls[i].dispatchEvent(new MouseEvent('mousedown', {bubbles: true}));})();");
    ASSERT_TRUE(support::runUntil([&] { return js("document.getElementById('p').value") == "pw-<b>"; }, 10));
    EXPECT_EQ(js("document.getElementById('u').value"), "<b>o'b");
}

TEST_F(LoginTest, AServerLoginShowsTheSavedHintsAndLoadsWithTheTypedLogin) {
    server.route("/area", [](const support::TestHTTPRequest& r) {
        // "ann:pw"
        if (r.header("Authorization") == "Basic YW5uOnB3") return support::TestHTTPResponse::text(html("Area"), "text/html");
        auto denied = support::TestHTTPResponse::text(html("Denied"), "text/html", 401);
        denied.header("WWW-Authenticate", "Basic realm=\"area\"");
        return denied;
    });
    server.redirect("/elsewhere", otherOrigin(server.url("/area")));
    auto store = PasswordManager::instanceWithID(std::string("Admin"));
    store->setPassword(std::string("old"), std::string("ann"), origin());
    // A redirect to another host that challenges names that host; "Cancel" refuses the page.
    browser->loadURL(server.url("/elsewhere"));
    auto alert = waitForAlert("Authentication Required");
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->message().substr(0, alert->message().find('\n')), otherOrigin(origin()));
    EXPECT_EQ(alert->textFieldAtIndex(0)->text(), "");
    int before = browser->refreshes;
    alert->tapButtonAtIndex(0);
    ASSERT_TRUE(support::runUntil([&] { return browser->refreshes > before; }, 15));
    EXPECT_EQ(server.requestsFor("/area").size(), 1u);
    EXPECT_NE(js("document.title"), "Denied");

    browser->loadURL(server.url("/area"));
    alert = waitForAlert("Authentication Required");
    ASSERT_TRUE(alert);
    // The challenging origin, with the warning for a password sent readable.
    EXPECT_EQ(alert->message(), origin() + "\nThe password is sent without encryption.");
    EXPECT_EQ(alert->textFieldAtIndex(0)->text(), "ann");
    EXPECT_EQ(alert->textFieldAtIndex(1)->text(), "old");
    alert->textFieldAtIndex(1)->setText("pw");
    before = browser->refreshes;
    alert->tapButtonAtIndex(1);
    ASSERT_TRUE(support::runUntil([&] { return browser->refreshes > before && js("document.title") == "Area"; }, 15));
    EXPECT_EQ(server.requestsFor("/area").size(), 3u);
    auto ask = waitForAlert("Save password?");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->title(), origin());
    ask->tapButtonAtIndex(indexOf(ask, "Yes"));
    support::spin();
    EXPECT_EQ(store->passwordForLogin("ann", origin()), std::optional<std::string>("pw"));
}

TEST_F(LoginTest, OnlyThePageItselfAsksForALoginNotItsPicturesOrFrames) {
    auto challenge = [](const support::TestHTTPRequest&) {
        auto denied = support::TestHTTPResponse::text(html("Denied"), "text/html", 401);
        denied.header("WWW-Authenticate", "Basic realm=\"parts\"");
        return denied;
    };
    server.route("/secret.png", challenge);
    server.route("/framed", challenge);
    server.serveBody("/parts", html("Parts", "<img src='/secret.png'><iframe src='/framed'></iframe>"), "text/html");
    ASSERT_TRUE(open(server.url("/parts")));
    ASSERT_TRUE(support::runUntil([&] { return !server.requestsFor("/secret.png").empty() && !server.requestsFor("/framed").empty(); }, 10));
    support::spin();
    EXPECT_EQ(js("document.title"), "Parts");
    for (auto& a : ui::AlertView::visibleAlerts()) EXPECT_NE(a->title(), "Authentication Required");
    // Refused, not answered: neither was asked again with a login.
    for (auto& r : server.requestsFor("/secret.png")) EXPECT_EQ(r.header("Authorization"), "");
    for (auto& r : server.requestsFor("/framed")) EXPECT_EQ(r.header("Authorization"), "");
}

} // namespace
