// The product engine against real pages served on 127.0.0.1. The browser runs on
// the real clock; every wait here is bounded and nothing else moves time.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>

#include "foundation/Clock.h"
#include "foundation/HTTPCookie.h"
#include "foundation/HTTPCookieStorage.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/URLCredentialStorage.h"
#include "foundation/URLProtectionSpace.h"
#include "uikit/Bitmap.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/Image.h"
#include "uikit/WebView.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"

namespace {

using ui::WebView;
using ui::WebViewNavigationType;

const char* typeName(WebViewNavigationType t) {
    switch (t) {
    case WebViewNavigationType::LinkClicked: return "link";
    case WebViewNavigationType::FormSubmitted: return "form";
    case WebViewNavigationType::BackForward: return "backforward";
    case WebViewNavigationType::Reload: return "reload";
    case WebViewNavigationType::FormResubmitted: return "resubmit";
    case WebViewNavigationType::Other: return "other";
    }
    return "?";
}

class Recorder : public ns::Object, public ui::WebViewDelegate {
public:
    std::vector<std::string> events;
    std::vector<ns::Ref<ns::URLRequest>> asked;
    std::set<std::string> refuse;
    int ended = 0;
    // Sub-resources asked about: "url type main-document-url".
    std::vector<std::string> resources;
    std::set<std::string> refuseHosts;
    std::vector<std::string> messages;
    std::vector<ui::WebAuthenticationChallenge> challenges;
    std::function<void(const ui::WebAuthenticationChallenge&, ui::WebAuthenticationAnswer)> onChallenge;

    bool shouldLoadResource(WebView&, const ns::Ref<ns::URLRequest>& r, const std::string& type) override {
        resources.push_back(r->URL()->absoluteString() + " " + type + " " + r->mainDocumentURL()->absoluteString());
        return !refuseHosts.count(r->URL()->host());
    }
    bool didReceiveAuthenticationChallenge(WebView&, const ui::WebAuthenticationChallenge& c,
                                           ui::WebAuthenticationAnswer answer) override {
        challenges.push_back(c);
        if (!onChallenge) return false;
        onChallenge(c, std::move(answer));
        return true;
    }
    void didReceiveScriptMessage(WebView&, const std::string& m) override { messages.push_back(m); }

    bool shouldStartLoadWithRequest(WebView&, const ns::Ref<ns::URLRequest>& r, WebViewNavigationType t) override {
        std::string url = r->URL()->absoluteString();
        events.push_back(std::string("should ") + url + " " + typeName(t));
        asked.push_back(r);
        return !refuse.count(url);
    }
    void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
    void webViewDidFinishLoad(WebView&) override {
        events.push_back("finish");
        ++ended;
    }
    void didFailLoadWithError(WebView&, const ns::Error& e) override {
        events.push_back("fail " + std::to_string(e.code()));
        ++ended;
    }
    std::vector<std::string> take() { return std::exchange(events, {}); }
};

using Events = std::vector<std::string>;

std::string html(const std::string& title, const std::string& body = "") {
    return "<!doctype html><html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
}

class ChromiumWebViewEngineTest : public ::testing::Test {
protected:
    support::TestHTTPServer server;
    ns::Ref<Recorder> rec = ns::make<Recorder>();
    ns::Ref<WebView> web;

    void SetUp() override {
        if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
        ns::Clock::setVirtual(true);
        server.serveBody("/a", html("Page A", "<a href='/b'>to B</a><form action='/f' method='get'><input name='q'>"
                                              "<input type='submit' value='Search'></form>"
                                              "<form action='/p' method='post'><input type='submit' value='Post'></form>"),
                         "text/html");
        server.serveBody("/b", html("Page B", "<a href='/a'>to A</a>"), "text/html");
        server.serveBody("/f", html("Form"), "text/html");
        server.serveBody("/p", html("Posted"), "text/html");
        ui::ChromiumWebViewEngine::installAsDefault();
        web = ns::make<WebView>(ui::Rect(0, 0, 320, 400));
        web->setDelegate(rec);
    }
    void TearDown() override { web = nullptr; }

    bool load(const std::string& url) {
        int before = rec->ended;
        web->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(url)));
        return settleLoad(before);
    }
    // Waits (bounded) for the next load to end.
    bool settleLoad(int before) {
        return support::runUntil([&] { return rec->ended > before; }, 15);
    }
    std::string title() { return web->stringByEvaluatingJavaScriptFromString("document.title"); }
};

TEST_F(ChromiumWebViewEngineTest, LoadsAPageOnceAndTellsItsType) {
    ASSERT_TRUE(load(server.url("/a")));
    EXPECT_EQ(rec->take(), (Events{"should " + server.url("/a") + " other", "start", "finish"}));
    EXPECT_EQ(title(), "Page A");
    EXPECT_EQ(web->request()->URL()->absoluteString(), server.url("/a"));
    // A request made without a main document still shows as the main document once loaded.
    ASSERT_TRUE(web->request()->mainDocumentURL());
    EXPECT_EQ(web->request()->mainDocumentURL()->absoluteString(), server.url("/a"));
    EXPECT_DOUBLE_EQ(web->estimatedProgress(), 1.0);
    EXPECT_FALSE(web->isLoading());
}

TEST_F(ChromiumWebViewEngineTest, NavigationTypesComeFromThePage) {
    ASSERT_TRUE(load(server.url("/a")));
    rec->take();
    struct Case {
        std::string what;
        std::function<void()> act;
        std::string expected;
    };
    std::vector<Case> cases = {
        {"link", [&] { ASSERT_TRUE(web->engine()->tapText("to B")); }, "should " + server.url("/b") + " link"},
        {"back", [&] { web->goBack(); }, "should " + server.url("/a") + " backforward"},
        {"forward", [&] { web->goForward(); }, "should " + server.url("/b") + " backforward"},
        {"reload", [&] { web->reload(); }, "should " + server.url("/b") + " reload"},
        {"script", [&] { web->stringByEvaluatingJavaScriptFromString("location.href='/a'"); },
         "should " + server.url("/a") + " other"},
        {"form get", [&] { ASSERT_TRUE(web->engine()->tapText("Search")); }, "should " + server.url("/f?q=") + " form"},
        {"back again", [&] { web->goBack(); }, "should " + server.url("/a") + " backforward"},
        {"form post", [&] { ASSERT_TRUE(web->engine()->tapText("Post")); }, "should " + server.url("/p") + " form"},
        {"resubmit", [&] { web->reload(); }, "should " + server.url("/p") + " resubmit"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        int before = rec->ended;
        c.act();
        ASSERT_TRUE(settleLoad(before));
        EXPECT_EQ(rec->take(), (Events{c.expected, "start", "finish"}));
    }
    // Back/forward requests carry their type as a request property.
    web->goBack();
    int before = rec->ended;
    ASSERT_TRUE(settleLoad(before));
    auto& r = rec->asked.back();
    EXPECT_EQ(r->propertyForKey(ui::UIWebViewNavigationTypeProperty).asInt(), 2);
}

TEST_F(ChromiumWebViewEngineTest, WhatAPageOpensInANewWindowLoadsInTheView) {
    server.serveBody("/w", html("Windows", "<a href='/b' target='_blank'>new B</a>"), "text/html");
    ASSERT_TRUE(load(server.url("/w")));
    rec->take();
    int before = rec->ended;
    ASSERT_TRUE(web->engine()->tapText("new B"));
    ASSERT_TRUE(settleLoad(before));
    EXPECT_EQ(rec->take(), (Events{"should " + server.url("/b") + " link", "start", "finish"}));
    EXPECT_EQ(title(), "Page B");
    before = rec->ended;
    web->stringByEvaluatingJavaScriptFromString("window.open('/a')");
    ASSERT_TRUE(settleLoad(before));
    EXPECT_EQ(rec->take(), (Events{"should " + server.url("/a") + " other", "start", "finish"}));
    // Only web addresses come in this way.
    web->stringByEvaluatingJavaScriptFromString("window.open('data:text/html,<title>x</title>')");
    support::runFor(0.5);
    EXPECT_TRUE(rec->take().empty());
    EXPECT_EQ(title(), "Page A");
}

TEST_F(ChromiumWebViewEngineTest, BackAndForwardFollowTheHistory) {
    EXPECT_FALSE(web->canGoBack());
    ASSERT_TRUE(load(server.url("/a")));
    EXPECT_FALSE(web->canGoBack());
    ASSERT_TRUE(load(server.url("/b")));
    EXPECT_TRUE(web->canGoBack());
    EXPECT_FALSE(web->canGoForward());
    int before = rec->ended;
    web->goBack();
    ASSERT_TRUE(settleLoad(before));
    EXPECT_EQ(title(), "Page A");
    EXPECT_FALSE(web->canGoBack());
    EXPECT_TRUE(web->canGoForward());
}

TEST_F(ChromiumWebViewEngineTest, FailuresEndTheLoadOnceWithTheirCodes) {
    server.route("/empty", [](const support::TestHTTPRequest&) { return support::TestHTTPResponse::error(204); });
    server.serveBody("/movie", std::string(1000, 'x'), "video/mp4");
    server.serveBody("/zip", std::string(1000, 'x'), "application/zip");
    server.route("/slow", [](const support::TestHTTPRequest&) {
        auto r = support::TestHTTPResponse::text(html("Slow"), "text/html");
        r.stallSeconds = 3;
        r.stallAfterBytes = -1;
        return r;
    });
    struct Case {
        std::string url;
        std::string fail;
    };
    std::vector<Case> cases = {
        {server.url("/empty"), "fail 102"},
        {server.url("/movie"), "fail 204"},
        {server.url("/zip"), "fail 102"},
        {"http://no-such-host.invalid/", "fail -1003"},
    };
    ASSERT_TRUE(load(server.url("/a")));
    rec->take();
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        ASSERT_TRUE(load(c.url));
        EXPECT_EQ(rec->take(), (Events{"should " + c.url + " other", "start", c.fail}));
        // The page shown stays.
        EXPECT_EQ(title(), "Page A");
    }
    // Stopped while the server holds the answer.
    web->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(server.url("/slow"))));
    ASSERT_TRUE(support::runUntil([&] { return web->isLoading(); }, 10));
    ASSERT_TRUE(support::runUntil([&] { return !server.requestsFor("/slow").empty(); }, 5));
    web->stopLoading();
    support::runFor(0.5);
    EXPECT_EQ(rec->take(), (Events{"should " + server.url("/slow") + " other", "start", "fail -999"}));
}

TEST_F(ChromiumWebViewEngineTest, ARefusedNavigationNeverStarts) {
    ASSERT_TRUE(load(server.url("/a")));
    rec->take();
    rec->refuse.insert(server.url("/b"));
    ASSERT_TRUE(web->engine()->tapText("to B"));
    ASSERT_TRUE(support::runUntil([&] { return !rec->events.empty(); }, 10));
    support::runFor(0.3);
    EXPECT_EQ(rec->take(), (Events{"should " + server.url("/b") + " link"}));
    EXPECT_EQ(title(), "Page A");
    EXPECT_TRUE(server.requestsFor("/b").empty());
}

TEST_F(ChromiumWebViewEngineTest, ScriptsAnswerAsText) {
    ASSERT_TRUE(load(server.url("/a")));
    std::vector<std::pair<std::string, std::string>> cases = {
        {"'x' + 1", "x1"}, {"6 * 7", "42"}, {"0.5", "0.5"}, {"1 < 2", "true"}, {"undefined", ""},
        {"({a: 1})", ""}, {"throw new Error('no')", ""}, {"document.title", "Page A"}, {"NaN", "NaN"},
    };
    for (auto& [script, want] : cases) EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString(script), want) << script;
}

TEST_F(ChromiumWebViewEngineTest, TheUserAgentReachesTheServer) {
    ASSERT_TRUE(load(server.url("/a")));
    std::string own = server.requestsFor("/a").back().header("User-Agent");
    EXPECT_EQ(own.find("Headless"), std::string::npos) << own;
    EXPECT_NE(own.find("Chrome"), std::string::npos) << own;
    web->setCustomUserAgent("TrovaneTest/1.0 (agent)");
    ASSERT_TRUE(load(server.url("/b")));
    EXPECT_EQ(server.requestsFor("/b").back().header("User-Agent"), "TrovaneTest/1.0 (agent)");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("navigator.userAgent"), "TrovaneTest/1.0 (agent)");
}

TEST_F(ChromiumWebViewEngineTest, CookiesAreOneJar) {
    server.route("/set", [](const support::TestHTTPRequest&) {
        return support::TestHTTPResponse::text(html("Set"), "text/html").header("Set-Cookie", "fromServer=1; Path=/");
    });
    auto jar = ns::HTTPCookieStorage::sharedHTTPCookieStorage();
    // The app's jar is seen by the page's requests.
    jar->setCookie(ns::HTTPCookie::cookieWithProperties(ns::Value::dict(
        {{ns::HTTPCookieName, "fromApp"}, {ns::HTTPCookieValue, "2"}, {ns::HTTPCookieDomain, "127.0.0.1"},
         {ns::HTTPCookiePath, "/"}})));
    ASSERT_TRUE(load(server.url("/set")));
    EXPECT_NE(server.requestsFor("/set").back().header("Cookie").find("fromApp=2"), std::string::npos);
    // What the server and the page's script set is in the app's jar.
    web->stringByEvaluatingJavaScriptFromString("document.cookie='fromScript=3; path=/'");
    ASSERT_TRUE(load(server.url("/b")));
    auto names = [&] {
        std::set<std::string> out;
        for (auto& c : jar->cookiesForURL(ns::URL::URLWithString(server.url("/")))) out.insert(c->name() + "=" + c->value());
        return out;
    };
    ASSERT_TRUE(support::runUntil([&] { return names().count("fromScript=3") != 0; }, 5));
    EXPECT_TRUE(names().count("fromServer=1"));
    std::string sent = server.requestsFor("/b").back().header("Cookie");
    EXPECT_NE(sent.find("fromServer=1"), std::string::npos) << sent;
    // A cookie deleted in the app's jar is gone for the pages too.
    jar->deleteAllCookies();
    support::spin();
    ASSERT_TRUE(load(server.url("/a")));
    EXPECT_EQ(server.requestsFor("/a").back().header("Cookie"), "");
}

TEST_F(ChromiumWebViewEngineTest, StoredCredentialsAnswerAChallenge) {
    server.route("/private", [](const support::TestHTTPRequest& r) {
        // "user:secret"
        if (r.header("Authorization") == "Basic dXNlcjpzZWNyZXQ=")
            return support::TestHTTPResponse::text(html("Inside"), "text/html");
        auto denied = support::TestHTTPResponse::text(html("Denied"), "text/html", 401);
        denied.header("WWW-Authenticate", "Basic realm=\"club\"");
        return denied;
    });
    ASSERT_TRUE(load(server.url("/private")));
    EXPECT_EQ(title(), "Denied");
    auto space = ns::URLProtectionSpace::protectionSpaceWithHost("127.0.0.1", server.port(), "http", "club",
                                                                ns::URLAuthenticationMethodHTTPBasic);
    ns::URLCredentialStorage::sharedCredentialStorage()->setDefaultCredential(
        ns::URLCredential::credentialWithUser("user", "secret", ns::URLCredentialPersistenceForSession), space);
    ASSERT_TRUE(load(server.url("/private")));
    EXPECT_EQ(title(), "Inside");
}

TEST_F(ChromiumWebViewEngineTest, HTMLStringsLoadWithTheirBase) {
    int before = rec->ended;
    web->loadHTMLString(html("Given", "<a href='b'>next</a>"), ns::URL::URLWithString(server.url("/dir/")));
    ASSERT_TRUE(settleLoad(before));
    EXPECT_EQ(title(), "Given");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.links[0].href"), server.url("/dir/b"));
    EXPECT_TRUE(server.requestsFor("/dir/").empty());
    before = rec->ended;
    web->loadHTMLString(html("Blank based"), nullptr);
    ASSERT_TRUE(settleLoad(before));
    EXPECT_EQ(title(), "Blank based");
}

TEST_F(ChromiumWebViewEngineTest, SnapshotsShowThePage) {
    server.serveBody("/red", "<html><body style='margin:0;background:#ff0000'></body></html>", "text/html");
    ASSERT_TRUE(load(server.url("/red")));
    // The page is drawn from the pictures the browser sends of it, once they come.
    ns::Ref<ui::Bitmap> bitmap;
    ASSERT_TRUE(support::runUntil([&] {
        auto image = web->snapshot();
        bitmap = image ? image->CGImage() : nullptr;
        return bitmap && bitmap->pixel(100, 100).g < 50;
    }, 10));
    auto px = bitmap->pixel(100, 100);
    EXPECT_GT(px.r, 200);
    EXPECT_LT(px.g, 50);
    EXPECT_LT(px.b, 50);
}

TEST_F(ChromiumWebViewEngineTest, ABrowserDeathIsMarkedAndThePageComesBack) {
    int deaths = 0;
    ui::DevToolsBrowser::setDeathHandler([&] { ++deaths; });
    ASSERT_TRUE(load(server.url("/a")));
    rec->take();
    int firstProcess = ui::DevToolsBrowser::shared()->processId();
    int before = rec->ended;
    ui::DevToolsBrowser::shared()->killForTesting();
    ASSERT_TRUE(support::runUntil([&] { return deaths == 1; }, 10));
    ASSERT_TRUE(settleLoad(before));
    EXPECT_EQ(rec->take(), (Events{"should " + server.url("/a") + " other", "start", "finish"}));
    EXPECT_EQ(title(), "Page A");
    EXPECT_NE(ui::DevToolsBrowser::shared()->processId(), firstProcess);
    ui::DevToolsBrowser::setDeathHandler(nullptr);
}

// "localhost" reaches the same server under another host name.
std::string otherHost(const std::string& url) {
    auto at = url.find("127.0.0.1");
    return url.substr(0, at) + "localhost" + url.substr(at + 9);
}

TEST_F(ChromiumWebViewEngineTest, SubResourcesOfFramesAreAskedAboutAndRefusedOnesNeverSent) {
    server.serveBody("/ad.png", "x", "image/png");
    server.serveBody("/own.png", "x", "image/png");
    server.serveBody("/inner", html("Inner", "<img src='" + otherHost(server.url("/ad.png")) + "'><img src='/own.png'>"),
                     "text/html");
    server.serveBody("/outer", html("Outer", "<iframe src='/inner'></iframe>"), "text/html");
    rec->refuseHosts = {"localhost"};
    ASSERT_TRUE(load(server.url("/outer")));
    ASSERT_TRUE(support::runUntil([&] { return rec->ended >= 2 && !server.requestsFor("/own.png").empty(); }, 10));
    support::spin();
    EXPECT_TRUE(server.requestsFor("/ad.png").empty());
    bool askedAd = false;
    for (auto& r : rec->resources)
        if (r.rfind(otherHost(server.url("/ad.png")), 0) == 0) {
            askedAd = true;
            // The main document is the top one, not the frame's.
            EXPECT_EQ(r, otherHost(server.url("/ad.png")) + " Image " + server.url("/outer"));
        }
    EXPECT_TRUE(askedAd);
    // The frame's own document is a navigation of type other, within the top document.
    bool frameAsked = false;
    for (auto& r : rec->asked)
        if (r->URL()->absoluteString() == server.url("/inner")) {
            frameAsked = true;
            EXPECT_EQ(r->mainDocumentURL()->absoluteString(), server.url("/outer"));
        }
    EXPECT_TRUE(frameAsked);

    rec->refuseHosts.clear();
    ASSERT_TRUE(load(server.url("/outer")));
    ASSERT_TRUE(support::runUntil([&] { return !server.requestsFor("/ad.png").empty(); }, 10));
}

TEST_F(ChromiumWebViewEngineTest, OnlyTheAppsBridgedScriptsReachTheApp) {
    server.serveBody("/bridge", html("Bridge", "<button id='b'>b</button>"), "text/html");
    ASSERT_TRUE(load(server.url("/bridge")));
    // The page's own world has no bridge, and its scripts cannot post.
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("typeof appBridge + ' ' + typeof __trovaneBridge"),
              "undefined undefined");
    EXPECT_EQ(web->stringByEvaluatingBridgedJavaScript(
                  "document.getElementById('b').addEventListener('click',function(){appBridge('CLICKED');});"
                  "document.title"),
              "Bridge");
    EXPECT_EQ(web->stringByEvaluatingBridgedJavaScript("__trovaneBridge('[\"forged\",\"X\"]'); typeof appBridge"), "function");
    ASSERT_TRUE(web->engine()->tapText("b"));
    ASSERT_TRUE(support::runUntil([&] { return !rec->messages.empty(); }, 10));
    support::spin();
    EXPECT_EQ(rec->messages, (std::vector<std::string>{"CLICKED"}));
    // A new document: what the old one hooked is gone, and the world starts again.
    ASSERT_TRUE(load(server.url("/bridge")));
    EXPECT_EQ(web->stringByEvaluatingBridgedJavaScript("appBridge('AGAIN'); 'ok'"), "ok");
    ASSERT_TRUE(support::runUntil([&] { return rec->messages.size() == 2; }, 10));
    EXPECT_EQ(rec->messages.back(), "AGAIN");
}

TEST_F(ChromiumWebViewEngineTest, AChallengeIsAskedForTheHostThatMadeItAndAnsweredLater) {
    server.route("/guarded", [](const support::TestHTTPRequest& r) {
        // "ann:pw"
        if (r.header("Authorization") == "Basic YW5uOnB3") return support::TestHTTPResponse::text(html("Guarded"), "text/html");
        auto denied = support::TestHTTPResponse::text(html("Denied"), "text/html", 401);
        denied.header("WWW-Authenticate", "Basic realm=\"vault\"");
        return denied;
    });
    server.redirect("/hop", otherHost(server.url("/guarded")));
    ui::WebAuthenticationAnswer pending;
    rec->onChallenge = [&](const ui::WebAuthenticationChallenge&, ui::WebAuthenticationAnswer a) { pending = a; };
    int before = rec->ended;
    web->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(server.url("/hop"))));
    ASSERT_TRUE(support::runUntil([&] { return bool(pending); }, 10));
    ASSERT_EQ(rec->challenges.size(), 1u);
    auto& c = rec->challenges[0];
    EXPECT_EQ(c.protectionSpace->host(), "localhost");
    EXPECT_EQ(c.protectionSpace->port(), server.port());
    EXPECT_EQ(c.protectionSpace->protocol(), "http");
    EXPECT_EQ(c.protectionSpace->realm(), "vault");
    EXPECT_EQ(c.protectionSpace->authenticationMethod(), ns::URLAuthenticationMethodHTTPBasic);
    EXPECT_TRUE(c.mainFrame);
    EXPECT_EQ(c.previousFailureCount, 0);
    // A wrong answer is asked about again, then the right one loads the page.
    auto first = std::exchange(pending, nullptr);
    first(ns::URLCredential::credentialWithUser("ann", "wrong", ns::URLCredentialPersistenceNone));
    ASSERT_TRUE(support::runUntil([&] { return bool(pending); }, 10));
    EXPECT_EQ(rec->challenges.back().previousFailureCount, 1);
    std::exchange(pending, nullptr)(ns::URLCredential::credentialWithUser("ann", "pw", ns::URLCredentialPersistenceNone));
    ASSERT_TRUE(settleLoad(before));
    EXPECT_EQ(title(), "Guarded");
    EXPECT_EQ(server.requestsFor("/hop").size(), 1u);

    // Refusing the challenge refuses the navigation: the page stays.
    before = rec->ended;
    web->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(server.url("/guarded"))));
    ASSERT_TRUE(support::runUntil([&] { return bool(pending); }, 10));
    EXPECT_EQ(rec->challenges.back().protectionSpace->host(), "127.0.0.1");
    std::exchange(pending, nullptr)(nullptr);
    ASSERT_TRUE(settleLoad(before));
    EXPECT_EQ(rec->events.back(), "fail 102");
}

} // namespace

namespace {

TEST_F(ChromiumWebViewEngineTest, APageWithScriptsOffRunsNoneOfItsOwn) {
    server.serveBody("/s", html("Before", "<script>document.title = 'Ran';</script>"), "text/html");
    web->setJavaScriptEnabled(false);
    ASSERT_TRUE(load(server.url("/s")));
    EXPECT_EQ(title(), "Before") << "the page's script stayed off; the application's own still answers";
    web->setJavaScriptEnabled(true);
    ASSERT_TRUE(load(server.url("/s")));
    EXPECT_EQ(title(), "Ran");
}

} // namespace

namespace {

double realSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct HostilePage {
    const char* name;
    const char* body;
    // Whether the page answers soon once its script was ended (a huge document
    // keeps the page busy laying itself out for a long time on a slow machine).
    bool answersAgain;
};

// Pages that would hold whoever waits on them.
const HostilePage kHostilePages[] = {
    {"spin", "<!doctype html><title>Spin</title><p>spinning</p><script>setTimeout(function(){for(;;){}},50)</script>", true},
    {"title", "<!doctype html><title>Getter</title><script>Object.defineProperty(document,'title',"
              "{get:function(){for(;;){}}})</script><a href='/b'>to B</a>", true},
    {"alerts", "<!doctype html><title>Alerts</title><script>setTimeout(function(){for(;;)alert(1)},50)</script>", true},
    {"deep", "<!doctype html><title>Deep</title><script>var e=document.documentElement;"
             "for(var i=0;i<100000;i++){var d=document.createElement('div');e.appendChild(d);e=d;}</script>", false},
};

} // namespace

TEST_F(ChromiumWebViewEngineTest, HostilePagesDoNotHoldTheApplication) {
    auto other = ns::make<WebView>(ui::Rect(0, 0, 320, 400));
    auto otherRec = ns::make<Recorder>();
    other->setDelegate(otherRec);
    // Another site, as another tab would mostly show (one of the same site shares the page's process).
    other->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(otherHost(server.url("/b")))));
    ASSERT_TRUE(support::runUntil([&] { return otherRec->ended > 0; }, 15));
    for (auto& page : kHostilePages) {
        SCOPED_TRACE(page.name);
        server.serveBody(std::string("/hostile-") + page.name, page.body, "text/html");
        if (page.answersAgain) {
            web->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(server.url(std::string("/hostile-") + page.name))));
        } else {
            // A site of its own (its body given, nothing fetched): its busy process ends with the test
            // and is shared with no later page.
            web->loadHTMLString(page.body, ns::URL::URLWithString("http://busy.invalid/"));
        }
        ASSERT_TRUE(support::runUntil([&] { return web->request() && web->engine()->pageTitle() != "Page B"; }, 10));
        // Its scripts are under way.
        support::runFor(0.3);
        double start = realSeconds();
        web->stringByEvaluatingJavaScriptFromString("document.title");
        EXPECT_LE(realSeconds() - start, 1.0);
        // The other page (another tab) answers at once.
        start = realSeconds();
        EXPECT_EQ(other->stringByEvaluatingJavaScriptFromString("1+1"), "2");
        EXPECT_LE(realSeconds() - start, 1.0);
        start = realSeconds();
        web->stringByEvaluatingBridgedJavaScript("document.title");
        EXPECT_LE(realSeconds() - start, 1.0);
        // The page's title is known without asking the page.
        start = realSeconds();
        web->engine()->pageTitle();
        EXPECT_LE(realSeconds() - start, 0.05);
        // A page whose script was ended answers again.
        if (page.answersAgain) {
            EXPECT_TRUE(support::runUntil([&] { return web->engine()->isResponding() &&
                                                  web->stringByEvaluatingJavaScriptFromString("6*7") == "42"; }, 10));
        }
    }
}

TEST_F(ChromiumWebViewEngineTest, APageHeldByALoginAnswersNothingAndHoldsNobody) {
    server.route("/login", [](const support::TestHTTPRequest&) {
        auto r = support::TestHTTPResponse::text("no", "text/plain", 401);
        r.header("WWW-Authenticate", "Basic realm=\"test\"");
        return r;
    });
    ASSERT_TRUE(load(server.url("/a")));
    ui::WebAuthenticationAnswer held;
    rec->onChallenge = [&](const ui::WebAuthenticationChallenge&, ui::WebAuthenticationAnswer a) { held = std::move(a); };
    web->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(server.url("/login"))));
    ASSERT_TRUE(support::runUntil([&] { return bool(held); }, 10));
    // The login question is up: whatever the app asks of the page comes back at once.
    double start = realSeconds();
    for (int i = 0; i < 5; ++i) {
        web->stringByEvaluatingJavaScriptFromString("document.title");
        web->engine()->pageTitle();
        web->engine()->pageElements();
    }
    EXPECT_LE(realSeconds() - start, 0.5);
    held(nullptr);
    ASSERT_TRUE(support::runUntil([&] { return rec->ended >= 2; }, 10));
    EXPECT_EQ(title(), "Page A");
}

TEST_F(ChromiumWebViewEngineTest, ThePageListsItsLinksAndFields) {
    ASSERT_TRUE(load(server.url("/a")));
    std::string list = web->engine()->pageElements();
    EXPECT_NE(list.find("link \"to B\" " + server.url("/b")), std::string::npos) << list;
    EXPECT_NE(list.find("field text name=\"q\""), std::string::npos) << list;
    EXPECT_NE(list.find("field submit \"Search\""), std::string::npos) << list;
}

// Messages shaped as no browser sends them: each is dropped where it is handled,
// said in the log without what it carried, and the page goes on.
TEST_F(ChromiumWebViewEngineTest, AMessageItsHandlerCannotTakeIsDroppedAndThePageGoesOn) {
    ASSERT_TRUE(load(server.url("/a?secret=1")));
    ASSERT_TRUE(support::runUntil([&] { return web->engine()->pageTitle() == "Page A"; }, 10));
    std::vector<std::string> lines;
    ns::setLogSink([&](const std::string& line) { lines.push_back(line); });
    auto browser = ui::DevToolsBrowser::shared();
    const std::string target = std::static_pointer_cast<ui::ChromiumWebViewEngine>(web->engine())->targetId();
    ASSERT_FALSE(target.empty());
    auto info = [&](const std::string& fields) {
        return "{\"method\":\"Target.targetInfoChanged\",\"params\":{\"targetInfo\":{\"targetId\":\"" + target + "\"," +
               fields + "}}}";
    };
    const std::string address = server.url("/a?secret=1");
    const std::string messages[] = {
        // The handler reads a title that is not a text.
        info("\"title\":5,\"url\":\"" + address + "\""),
        // Envelopes of the wrong shape.
        "{\"id\":\"1\",\"result\":{}}",
        "{\"method\":7,\"params\":{}}",
        "{\"method\":\"Page.screencastFrame\",\"params\":[]}",
        "not json at all",
        // A reply nobody waits for, with an error that is no object.
        "{\"id\":999999,\"error\":\"x\"}",
    };
    for (auto& m : messages) browser->receiveForTesting(m);
    // What comes after them is handled (told again should the page's own title come in between).
    bool after = false;
    for (int i = 0; i < 5 && !after; ++i) {
        browser->receiveForTesting(info("\"title\":\"Still here\",\"url\":\"" + address + "\""));
        after = support::runUntil([&] { return web->engine()->pageTitle() == "Still here"; }, 1);
    }
    ns::setLogSink(nullptr);
    EXPECT_TRUE(after) << web->engine()->pageTitle() << " " << ::testing::PrintToString(lines);
    int dropped = 0;
    for (auto& l : lines) {
        if (l.find("dropped") != std::string::npos) ++dropped;
        EXPECT_EQ(l.find("secret"), std::string::npos) << l;
        EXPECT_EQ(l.find("127.0.0.1"), std::string::npos) << l;
    }
    EXPECT_EQ(dropped, 5);
    EXPECT_TRUE(browser->isRunning());
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("6*7"), "42");
}

// The browser comes up behind the screen: its start returns at once and the
// main loop goes on turning until the browser answers.
TEST(DevToolsBrowser, StartsInTheBackgroundAndTellsTheWaitingOnce) {
    if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
    auto browser = ns::make<ui::DevToolsBrowser>();
    std::vector<bool> told;
    browser->startInBackground([&](bool running) { told.push_back(running); });
    EXPECT_TRUE(browser->isRunning());
    EXPECT_FALSE(browser->isReady());
    EXPECT_TRUE(told.empty());
    // The next turn's work runs before anything of the browser's is handed out.
    bool turned = false;
    ns::RunLoop::main().performBlock([&] {
        turned = true;
        EXPECT_TRUE(told.empty());
    });
    ASSERT_TRUE(support::runUntil([&] { return !told.empty(); }, 30));
    EXPECT_TRUE(turned);
    EXPECT_EQ(told, std::vector<bool>{true});
    EXPECT_TRUE(browser->isReady());
    EXPECT_EQ(browser->defaultUserAgent().find("Headless"), std::string::npos) << browser->defaultUserAgent();
    EXPECT_NE(browser->defaultUserAgent().find("Chrome"), std::string::npos) << browser->defaultUserAgent();
    // Up already: told at once.
    browser->startInBackground([&](bool running) { told.push_back(running); });
    EXPECT_EQ(told, (std::vector<bool>{true, true}));
    browser->shutdown();

    // One that must answer now is waited for; those waiting hear of it once.
    auto second = ns::make<ui::DevToolsBrowser>();
    std::vector<bool> secondTold;
    second->startInBackground([&](bool running) { secondTold.push_back(running); });
    EXPECT_TRUE(second->ensureRunning());
    EXPECT_TRUE(second->isReady());
    EXPECT_FALSE(second->defaultUserAgent().empty());
    ASSERT_TRUE(support::runUntil([&] { return !secondTold.empty(); }, 30));
    support::runFor(0.1);
    EXPECT_EQ(secondTold, std::vector<bool>{true});
    second->shutdown();

    // A browser gone before it answered: the waiting hear that it is not running.
    auto third = ns::make<ui::DevToolsBrowser>();
    std::vector<bool> thirdTold;
    third->startInBackground([&](bool running) { thirdTold.push_back(running); });
    third->killForTesting();
    ASSERT_TRUE(support::runUntil([&] { return !thirdTold.empty(); }, 30));
    support::runFor(0.1);
    EXPECT_EQ(thirdTold, std::vector<bool>{false});
    EXPECT_FALSE(third->isRunning());
    third->shutdown();
}
