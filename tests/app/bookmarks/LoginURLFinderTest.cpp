// The login URL finder against pages served on 127.0.0.1 and loaded by the
// headless browser, and its use from the login editor.
#include <gtest/gtest.h>

#include "bookmarks/BrowserCurrentUserID.h"
#include "bookmarks/LoginViewController.h"
#include "bookmarks/PasswordManagerUtil.h"
#include "core/DReachability.h"
#include "foundation/Clock.h"
#include "uikit/AlertView.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/NavigationController.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"

namespace t = ui::testing;

namespace {

std::string page(const std::string& body) { return "<!doctype html><html><body>" + body + "</body></html>"; }

constexpr const char* kLoginForm = "<form method='post' action='https://accounts.example/session'>"
                                   "<input type='text' name='u'><input type='password' name='p'></form>";

class LoginURLFinderTest : public ::testing::Test {
protected:
    support::TestHTTPServer server;

    // A skip here returns before the engine is installed or a page is served, and the test body
    // then does not run.
    void SetUp() override {
        if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
        ns::Clock::setVirtual(true);
        ui::ChromiumWebViewEngine::installAsDefault();
        server.serveBody("/login", page(kLoginForm), "text/html");
        // The sign-up form, with its two password fields, stands before a form that would be
        // accepted alone. Only a search that ends at the first form gives no answer here.
        server.serveBody("/signup",
                         page("<form method='post' action='https://join.example/'><input type='email'>"
                              "<input type='password'><input type='password'></form>") +
                             page(kLoginForm),
                         "text/html");
        // The same fields as a login form, but invisible, so that visibility alone decides the
        // result.
        server.serveBody("/hidden",
                         page("<form method='post' action='https://hidden.example/'>"
                              "<input type='text' style='visibility:hidden'>"
                              "<input type='password' style='visibility:hidden'></form>"),
                         "text/html");
        server.serveBody("/get", page("<form method='get' action='https://get.example/'><input type='text'>"
                                      "<input type='password'></form>"),
                         "text/html");
        // The second link's text says nothing about signing in; only its address does, and in
        // mixed case. The first link is there to be ignored.
        server.serveBody("/home", page("<a href='/about'>About</a><a href='/auth/Sign-In'>Enter</a>"), "text/html");
        server.serveBody("/auth/Sign-In", page(kLoginForm), "text/html");
        // These two pages link to each other through addresses that both look like sign-in links,
        // so a search without a limit would go round for ever.
        server.serveBody("/loop", page("<a href='/loop2?login=1'>Log in</a>"), "text/html");
        server.serveBody("/loop2", page("<a href='/loop?login=2'>Log in again</a>"), "text/html");
        server.serveBody("/plain", page("<p>Nothing here</p><a href='/about'>About</a>"), "text/html");
        // A relative action has no host of its own and must be resolved against the page. The
        // upper-case method must count as post too.
        server.serveBody("/relative", page("<form method='POST' action='/do-login'><input type='text'>"
                                           "<input type='password'></form>"),
                         "text/html");
    }

    // The finder's answer for a typed address; "<none>" for no answer in time.
    std::string answerFor(const std::string& typed) {
        auto util = ns::make<PasswordManagerUtil>();
        std::optional<std::optional<std::string>> got;
        util->checkUrl(typed, [&](const std::optional<std::string>& host) { got = host; });
        if (!t::runUntil([&] { return got.has_value(); }, 20)) return "<none>";
        return got->value_or("<nil>");
    }
    // The address as a person types it: without the scheme.
    std::string typed(const std::string& path) { return server.url(path).substr(std::string("http://").size()); }
};

} // namespace

TEST(LoginURLFinderAddress, TypedHostsGetTheWebScheme) {
    EXPECT_EQ(PasswordManagerUtil::urlStringWithScheme("mail.example/login"), "http://mail.example/login");
    // A scheme counts without slashes after it and in any letter case, and the text comes back
    // unchanged.
    EXPECT_EQ(PasswordManagerUtil::urlStringWithScheme("About:Blank"), "About:Blank");
    EXPECT_EQ(PasswordManagerUtil::urlStringWithScheme("https://mail.example/"), "https://mail.example/");
    EXPECT_FALSE(PasswordManagerUtil::isContainsScheme("mail.example"));
    EXPECT_TRUE(PasswordManagerUtil::isContainsScheme("ftp://files.example/x"));
}

TEST_F(LoginURLFinderTest, AnswersTheOriginOfTheLoginFormOnly) {
    struct Case {
        const char* path;
        const char* answer;
    } cases[] = {
        {"/login", "https://accounts.example"},
        {"/signup", "<nil>"},  // a sign-up form ends the search, later forms included
        {"/hidden", "<nil>"},
        {"/get", "<nil>"},
        {"/plain", "<nil>"},
        {"/relative", "self"},  // the origin the page came from
    };
    // The port is known only at run time, so the table says "self" and the loop puts this origin
    // in its place.
    const std::string self = "http://127.0.0.1:" + std::to_string(server.port());
    for (auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(answerFor(typed(c.path)), std::string(c.answer) == "self" ? self : c.answer);
    }
    // The page at /plain links to /about and has no form, so this shows that the finder does not
    // fall back on just any link.
    EXPECT_TRUE(server.requestsFor("/about").empty()) << "links that are no sign-in links are not followed";
}

TEST_F(LoginURLFinderTest, FollowsOneSignInLink) {
    // The start page has no form; the answer comes from the form on the page behind its sign-in
    // link.
    EXPECT_EQ(answerFor(server.url("/home")), "https://accounts.example");
    EXPECT_EQ(server.requestsFor("/auth/Sign-In").size(), 1u);
    EXPECT_EQ(answerFor(server.url("/loop")), "<nil>");
    EXPECT_EQ(server.requestsFor("/loop2").size(), 1u);
    // The single request is the start page itself. A second one would mean that the link on /loop2
    // had been followed back.
    EXPECT_EQ(server.requestsFor("/loop").size(), 1u) << "at most one link per search";
}

TEST_F(LoginURLFinderTest, AnAddressThatDoesNotLoadAnswersNothing) {
    // Nothing is expected to listen on port 1. The failed load must still end in a callback,
    // "<nil>", and not in silence until the timeout.
    EXPECT_EQ(answerFor("http://127.0.0.1:1/"), "<nil>");
}

TEST_F(LoginURLFinderTest, AStoppedSearchNeverAnswers) {
    auto util = ns::make<PasswordManagerUtil>();
    bool answered = false;
    util->checkUrl(server.url("/home"), [&](const std::optional<std::string>&) { answered = true; });
    // The stop follows the start directly, and the wait after it leaves time for a late callback
    // or a followed link to show up.
    util->stop();
    t::wait(5);
    EXPECT_FALSE(answered);
    EXPECT_TRUE(server.requestsFor("/auth/Sign-In").empty());
}

TEST_F(LoginURLFinderTest, TheLoginEditorOffersTheFoundHost) {
    setBrowserCurrentUserID("Admin");
    auto root = ns::make<ui::ViewController>();
    auto nav = ns::make<ui::NavigationController>(root);
    auto window = t::showWindow(nav);
    // A null storage opens the editor without a saved host, so the address is typed in below.
    auto e = LoginViewController::presentWithHostStorage(nullptr, nav);
    t::settle();
    ASSERT_TRUE(t::type(e->hostCell()->textField(), typed("/login")));
    ASSERT_TRUE(t::tapRow("Get login URL"));
    // The editor holds its finder only while a search runs: it is there now and gone once the
    // result or Cancel ends the search.
    EXPECT_TRUE(e->util());
    EXPECT_TRUE(t::findViewWithText("Searching for login URL")) << t::dumpScreen();
    ASSERT_TRUE(t::runUntil([&] { return t::findView<ui::AlertView>() != nullptr; }, 20));
    auto alert = t::findView<ui::AlertView>();
    EXPECT_EQ(alert->title(), "Use new login URL?");
    EXPECT_EQ(alert->message(), "https://accounts.example");
    EXPECT_FALSE(e->util());
    EXPECT_FALSE(t::findViewWithText("Searching for login URL"));
    ASSERT_TRUE(t::tap("Yes"));
    EXPECT_EQ(e->hostCell()->textField()->text(), "https://accounts.example");

    // Nothing found says whether the network is there.
    ASSERT_TRUE(t::tapRow("Get login URL"));
    // The field still holds the host accepted above, so the search starts from there. No
    // reachability has been reported in this test so far, which decides the message.
    ASSERT_TRUE(t::runUntil([&] { return t::findView<ui::AlertView>() != nullptr; }, 20));
    EXPECT_EQ(t::findView<ui::AlertView>()->message(), "No internet connection");
    ASSERT_TRUE(t::tap("OK"));
    // After this report the same outcome, no login form found, gets the other message.
    DReachability::instance()->reachabilityChanged(net::ReachableViaWiFi);
    e->hostCell()->textField()->setText(typed("/plain"));
    ASSERT_TRUE(t::tapRow("Get login URL"));
    ASSERT_TRUE(t::runUntil([&] { return t::findView<ui::AlertView>() != nullptr; }, 20));
    EXPECT_EQ(t::findView<ui::AlertView>()->message(), "No new login URL available");
    ASSERT_TRUE(t::tap("OK"));

    // Cancel stops the search and takes the display away.
    e->hostCell()->textField()->setText(typed("/home"));
    ASSERT_TRUE(t::tapRow("Get login URL"));
    ASSERT_TRUE(t::tap("Cancel"));
    EXPECT_FALSE(e->util());
    EXPECT_FALSE(t::findViewWithText("Searching for login URL"));
    // The wait gives a search that had survived Cancel the time to raise its alert.
    t::wait(5);
    EXPECT_EQ(t::findView<ui::AlertView>(), nullptr);
}
