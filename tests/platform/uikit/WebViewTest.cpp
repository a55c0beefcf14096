#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "foundation/Clock.h"
#include "foundation/Notification.h"
#include "uikit/Image.h"
#include "uikit/ScriptedWebViewEngine.h"
#include "uikit/WebView.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"

namespace {

using ui::ScriptedWebViewEngine;
using ui::WebView;
using ui::WebViewNavigationType;
using Page = ScriptedWebViewEngine::Page;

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

// Writes down every delegate call; refuses the URLs it is told to.
class Recorder : public ns::Object, public ui::WebViewDelegate {
public:
    std::vector<std::string> events;
    std::vector<ns::Ref<ns::URLRequest>> asked;
    std::vector<ns::Error> errors;
    std::set<std::string> refuse;
    std::function<void(WebView&)> onStart, onFinish;

    bool shouldStartLoadWithRequest(WebView&, const ns::Ref<ns::URLRequest>& r, WebViewNavigationType t) override {
        std::string url = r->URL()->absoluteString();
        events.push_back(std::string("should ") + url + " " + typeName(t));
        asked.push_back(r);
        return !refuse.count(url);
    }
    void webViewDidStartLoad(WebView& w) override {
        events.push_back("start");
        if (onStart) onStart(w);
    }
    void webViewDidFinishLoad(WebView& w) override {
        events.push_back("finish");
        if (onFinish) onFinish(w);
    }
    void didFailLoadWithError(WebView&, const ns::Error& e) override {
        events.push_back("fail " + std::to_string(e.code()));
        errors.push_back(e);
    }
    std::vector<std::string> take() { return std::exchange(events, {}); }
};

using Events = std::vector<std::string>;

class WebViewTest : public ::testing::Test {
protected:
    ns::Ref<ScriptedWebViewEngine::Site> site = ns::make<ScriptedWebViewEngine::Site>();
    ns::Ref<Recorder> rec = ns::make<Recorder>();
    ns::Ref<WebView> web;

    void SetUp() override {
        ns::Clock::setVirtual(true);
        ScriptedWebViewEngine::installAsDefault(site);
        site->addPage("http://a.test/", page("A"));
        site->addPage("http://b.test/", page("B"));
        site->addPage("http://c.test/", page("C"));
        web = ns::make<WebView>(ui::Rect(0, 0, 320, 400));
        web->setDelegate(rec);
    }

    static Page page(const std::string& title) {
        Page p;
        p.html = "<html><head><title>" + title + "</title></head><body>page " + title + "</body></html>";
        return p;
    }
    ScriptedWebViewEngine& engine() { return *ns::cast<ScriptedWebViewEngine>(web->engine()); }
    void load(const std::string& url) { web->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(url))); }
    std::string shown() { return web->request() ? web->request()->URL()->absoluteString() : ""; }
    // Loads url to its end and forgets the calls it made.
    void visit(const std::string& url) {
        load(url);
        support::spin();
        rec->take();
    }
};

TEST_F(WebViewTest, ALoadAsksStartsAndFinishesOnLaterTurns) {
    site->addPage("http://slow.test/", [] {
        Page p = page("Slow");
        p.loadTime = 2;
        return p;
    }());
    load("http://slow.test/");
    EXPECT_TRUE(rec->events.empty());
    EXPECT_FALSE(web->isLoading());
    support::spin();
    EXPECT_EQ(rec->take(), (Events{"should http://slow.test/ other", "start"}));
    EXPECT_TRUE(web->isLoading());
    EXPECT_EQ(shown(), "http://slow.test/");
    support::advance(1.5);
    EXPECT_TRUE(rec->events.empty());
    support::advance(0.5);
    EXPECT_EQ(rec->take(), (Events{"finish"}));
    EXPECT_FALSE(web->isLoading());
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "Slow");
    // The request the delegate saw names its main document.
    EXPECT_EQ(rec->asked.at(0)->mainDocumentURL()->absoluteString(), "http://slow.test/");
}

TEST_F(WebViewTest, ARefusedNavigationLeavesThePageAsItWas) {
    visit("http://a.test/");
    rec->refuse = {"http://b.test/"};
    load("http://b.test/");
    support::spin();
    EXPECT_EQ(rec->take(), (Events{"should http://b.test/ other"}));
    EXPECT_EQ(shown(), "http://a.test/");
    EXPECT_FALSE(web->canGoBack());
    engine().clickLink("http://b.test/");
    support::spin();
    EXPECT_EQ(rec->take(), (Events{"should http://b.test/ link"}));
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "A");
    // A refused navigation does not disturb a load in progress either.
    site->addPage("http://slow.test/", [] {
        Page p = page("Slow");
        p.loadTime = 1;
        return p;
    }());
    load("http://slow.test/");
    support::spin();
    load("http://b.test/");
    support::spin();
    support::advance(1);
    EXPECT_EQ(rec->take(), (Events{"should http://slow.test/ other", "start", "should http://b.test/ other", "finish"}));
    EXPECT_EQ(shown(), "http://slow.test/");
}

TEST_F(WebViewTest, NavigationTypes) {
    visit("http://a.test/");
    site->addPage("http://a.test/login", page("Welcome"));
    engine().submitForm("/login", "POST", "user=me&pass=x");
    support::spin();
    EXPECT_EQ(rec->take(), (Events{"should http://a.test/login form", "start", "finish"}));
    EXPECT_EQ(rec->asked.back()->HTTPMethod(), "POST");
    EXPECT_EQ(std::string(rec->asked.back()->HTTPBody().begin(), rec->asked.back()->HTTPBody().end()), "user=me&pass=x");
    web->reload();
    support::spin();
    EXPECT_EQ(rec->take(), (Events{"should http://a.test/login resubmit", "start", "finish"}));
    engine().clickLink("http://b.test/");
    support::spin();
    web->reload();
    support::spin();
    engine().navigateByScript("http://c.test/");
    support::spin();
    web->goBack();
    support::spin();
    EXPECT_EQ(rec->take(), (Events{"should http://b.test/ link", "start", "finish", "should http://b.test/ reload", "start",
                                   "finish", "should http://c.test/ other", "start", "finish",
                                   "should http://b.test/ backforward", "start", "finish"}));
}

TEST_F(WebViewTest, BackAndForward) {
    visit("http://a.test/");
    visit("http://b.test/");
    visit("http://c.test/");
    EXPECT_TRUE(web->canGoBack());
    EXPECT_FALSE(web->canGoForward());
    web->goBack();
    support::spin();
    web->goBack();
    support::spin();
    EXPECT_EQ(shown(), "http://a.test/");
    EXPECT_FALSE(web->canGoBack());
    EXPECT_TRUE(web->canGoForward());
    web->goBack(); // nothing to go back to
    support::spin();
    web->goForward();
    support::spin();
    EXPECT_EQ(shown(), "http://b.test/");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "B");
    rec->take();
    // A new page from the middle drops the forward list.
    site->addPage("http://d.test/", page("D"));
    visit("http://d.test/");
    EXPECT_FALSE(web->canGoForward());
    EXPECT_EQ(engine().historyURLs(), (std::vector<std::string>{"http://a.test/", "http://b.test/", "http://d.test/"}));
    // Refused back navigation: the list stays where it was.
    rec->refuse = {"http://b.test/"};
    web->goBack();
    support::spin();
    EXPECT_EQ(engine().historyIndex(), 2);
}

TEST_F(WebViewTest, ScriptsAreAnsweredByThePageTheSiteAndTheBuiltIns) {
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "");
    Page p = page("Scripted");
    p.scripts["getAuthFormIndex()"] = "0";
    p.scriptPatterns.push_back({R"(loginFromFormWithIndex\((\d+)\))", "user$1"});
    p.scriptHandler = [](ScriptedWebViewEngine& e, const std::string& s) -> std::optional<std::string> {
        if (s == "go()") {
            e.navigateByScript("http://b.test/");
            return "";
        }
        return std::nullopt;
    };
    site->addPage("http://s.test/page#top", p);
    site->setScriptHandler([](ScriptedWebViewEngine&, const std::string& s) -> std::optional<std::string> {
        if (s == "window.devicePixelRatio") return std::string("2");
        return std::nullopt;
    });
    web->setCustomUserAgent("TestAgent/1.0");
    visit("http://s.test/page");
    struct Case {
        const char* script;
        const char* result;
    } cases[] = {
        {"getAuthFormIndex()", "0"},
        {"loginFromFormWithIndex(3)", "user3"},
        {"window.devicePixelRatio", "2"},
        {"document.title", "Scripted"},
        {"document.URL", "http://s.test/page"},
        {"self.location.href;", "http://s.test/page"},
        {"document.body.innerHTML", "page Scripted"},
        {"navigator.userAgent", "TestAgent/1.0"},
        {"undefinedThing()", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString(c.script), c.result) << c.script;
    EXPECT_EQ(engine().evaluatedScripts().size(), std::size(cases) + 1);
    EXPECT_EQ(engine().sentRequests().back()->valueForHTTPHeaderField("User-Agent"), "TestAgent/1.0");
    // A script that navigates.
    web->stringByEvaluatingJavaScriptFromString("go()");
    support::spin();
    EXPECT_EQ(rec->take(), (Events{"should http://b.test/ other", "start", "finish"}));
}

TEST_F(WebViewTest, FailuresStopsAndReplacedLoads) {
    load("http://nowhere.test/");
    support::spin();
    EXPECT_EQ(rec->take(), (Events{"should http://nowhere.test/ other", "start", "fail -1003"}));
    EXPECT_EQ(rec->errors.back().domain(), ns::URLErrorDomain);
    EXPECT_EQ(rec->errors.back().userInfo()[ns::URLErrorFailingURLStringErrorKey].asString(), "http://nowhere.test/");
    EXPECT_FALSE(web->isLoading());

    Page bad = page("Bad");
    bad.error = ns::Error(ui::WebKitErrorDomain, ui::WebKitErrorFrameLoadInterruptedByPolicyChange, "interrupted");
    site->addPage("http://bad.test/", bad);
    load("http://bad.test/");
    support::spin();
    EXPECT_EQ(rec->take(), (Events{"should http://bad.test/ other", "start", "fail 102"}));

    Page slow = page("Slow");
    slow.loadTime = 5;
    site->addPage("http://slow.test/", slow);
    load("http://slow.test/");
    support::spin();
    web->stopLoading();
    EXPECT_FALSE(web->isLoading());
    support::advance(6);
    EXPECT_EQ(rec->take(), (Events{"should http://slow.test/ other", "start", "fail -999"}));

    // An accepted navigation cancels the load in progress.
    load("http://slow.test/");
    support::spin();
    load("http://a.test/");
    support::spin();
    support::advance(6);
    EXPECT_EQ(rec->take(), (Events{"should http://slow.test/ other", "start", "should http://a.test/ other", "fail -999",
                                   "start", "finish"}));
    EXPECT_EQ(engine().historyURLs(), (std::vector<std::string>{"http://a.test/"}));
}

TEST_F(WebViewTest, RedirectsAreAskedForAgain) {
    Page hop;
    hop.redirectTo = "/landing";
    site->addPage("http://r.test/start", hop);
    site->addPage("http://r.test/landing", page("Landed"));
    load("http://r.test/start");
    support::spin();
    EXPECT_EQ(rec->take(), (Events{"should http://r.test/start other", "start", "should http://r.test/landing other", "finish"}));
    EXPECT_EQ(shown(), "http://r.test/landing");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "Landed");

    rec->refuse = {"http://r.test/landing"};
    load("http://r.test/start");
    support::spin();
    EXPECT_EQ(rec->take(), (Events{"should http://r.test/start other", "start", "should http://r.test/landing other",
                                   "fail 102"}));
}

TEST_F(WebViewTest, SubFramesLoadInsideTheirPage) {
    Page p = page("Framed");
    p.frames = {"http://ads.test/banner"};
    site->addPage("http://f.test/", p);
    load("http://f.test/");
    support::spin();
    EXPECT_EQ(rec->take(), (Events{"should http://f.test/ other", "start", "should http://ads.test/banner other", "start",
                                   "finish", "finish"}));
    EXPECT_EQ(rec->asked.back()->mainDocumentURL()->absoluteString(), "http://f.test/");
    rec->refuse = {"http://ads.test/banner"};
    load("http://f.test/");
    support::spin();
    EXPECT_EQ(rec->take(), (Events{"should http://f.test/ other", "start", "should http://ads.test/banner other", "finish"}));
}

TEST_F(WebViewTest, HTMLStringsAndFiles) {
    web->loadHTMLString("<html><title> Local &amp; Page </title><body>hello</body></html>", nullptr);
    support::spin();
    EXPECT_EQ(rec->take(), (Events{"should about:blank other", "start", "finish"}));
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "Local & Page");
    support::TempDir dir;
    std::string path = dir.write("page.html", std::string("<title>From disk</title>"));
    web->loadRequest(ns::URLRequest::requestWithURL(ns::URL::fileURLWithPath(path)));
    support::spin();
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "From disk");
    web->loadRequest(ns::URLRequest::requestWithURL(ns::URL::fileURLWithPath(dir.file("missing.html"))));
    support::spin();
    EXPECT_EQ(rec->events.back(), "fail -1100");
}

TEST_F(WebViewTest, DelegateCallsMayReenterTheView) {
    // Stopping from the start call ends the load there.
    rec->onStart = [](WebView& w) { w.stopLoading(); };
    load("http://a.test/");
    support::spin();
    EXPECT_EQ(rec->take(), (Events{"should http://a.test/ other", "start", "fail -999"}));
    // Loading the next page from the finish call chains loads.
    rec->onStart = nullptr;
    rec->onFinish = [this](WebView& w) {
        if (shown() == "http://a.test/") w.loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString("http://b.test/")));
    };
    load("http://a.test/");
    support::spin();
    EXPECT_EQ(rec->take(), (Events{"should http://a.test/ other", "start", "finish", "should http://b.test/ other", "start",
                                   "finish"}));
}

TEST_F(WebViewTest, AViewThatGoesMidLoadCallsNobody) {
    Page slow = page("Slow");
    slow.loadTime = 1;
    site->addPage("http://slow.test/", slow);
    load("http://slow.test/");
    support::spin();
    rec->take();
    web.reset();
    support::advance(2);
    EXPECT_TRUE(rec->events.empty());
}

TEST_F(WebViewTest, SnapshotDrawsThePage) {
    visit("http://a.test/");
    auto img = web->snapshot(1);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->size(), (ui::Size{320, 400}));
    EXPECT_EQ(img->pixelAt(300, 380), (ui::Bitmap::RGBA{255, 255, 255, 255}));
    // The title is written at the top.
    bool ink = false;
    for (int x = 8; x < 40 && !ink; ++x)
        for (int y = 8; y < 26 && !ink; ++y) ink = img->pixelAt(x, y).r < 100;
    EXPECT_TRUE(ink);
    EXPECT_TRUE(web->scrollView());
    EXPECT_EQ(web->scrollView()->frame(), web->bounds());
}

TEST_F(WebViewTest, TheScrollViewHoldsTheDocumentAndTellsThePageWhereItIs) {
    auto scroll = web->scrollView();
    ASSERT_FALSE(web->subviews().empty());
    EXPECT_EQ(web->subviews().front(), scroll);
    EXPECT_EQ(scroll->subviews().back(), web->documentView());
    EXPECT_EQ(scroll->delegate(), static_cast<ui::ScrollViewDelegate*>(web.get()));
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.innerWidth"), "");  // no page yet

    Page tall = page("Tall");
    tall.contentSize = {320, 1200};
    site->addPage("http://tall.test/", tall);
    visit("http://tall.test/");
    EXPECT_EQ(scroll->contentSize(), (ui::Size{320, 1200}));
    EXPECT_EQ(web->documentView()->frame(), ui::Rect(0, 0, 320, 1200));
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.innerWidth"), "320");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.innerHeight"), "400");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.body.scrollHeight"), "1200");
    scroll->setContentOffset({0, 500});
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.pageYOffset"), "500");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.pageXOffset;"), "0");
    // The snapshot shows the part scrolled to: the title at the document's top is out of sight.
    auto img = web->snapshot(1);
    ASSERT_TRUE(img);
    bool ink = false;
    for (int x = 8; x < 40 && !ink; ++x)
        for (int y = 8; y < 26 && !ink; ++y) ink = img->pixelAt(x, y).r < 100;
    EXPECT_FALSE(ink);

    // A page without a size of its own is as large as the view; a new page starts at the top.
    visit("http://a.test/");
    EXPECT_EQ(scroll->contentSize(), (ui::Size{320, 400}));
    EXPECT_EQ(scroll->contentOffset(), (ui::Point{0, 0}));
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.pageYOffset"), "0");
}

TEST_F(WebViewTest, TheDocumentFollowsRotationAndGrowth) {
    auto scroll = web->scrollView();
    visit("http://a.test/");
    // A page without a size of its own fills the view, also after a rotation.
    web->setFrame(ui::Rect(0, 0, 480, 300));
    web->layoutIfNeeded();
    EXPECT_EQ(scroll->frame(), ui::Rect(0, 0, 480, 300));
    EXPECT_EQ(scroll->contentSize(), (ui::Size{480, 300}));
    EXPECT_EQ(web->documentView()->frame(), ui::Rect(0, 0, 480, 300));
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.innerWidth"), "480");

    // Growing keeps the place scrolled to; shrinking pulls it back inside.
    engine().changeContentSize({480, 2000});
    EXPECT_EQ(scroll->contentSize(), (ui::Size{480, 2000}));
    scroll->setContentOffset({0, 1500});
    engine().changeContentSize({480, 2400});
    EXPECT_EQ(scroll->contentOffset(), (ui::Point{0, 1500}));
    engine().changeContentSize({480, 1000});
    EXPECT_EQ(scroll->contentOffset(), (ui::Point{0, 700}));
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.pageYOffset"), "700");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.body.scrollHeight"), "1000");
}

TEST_F(WebViewTest, ScalingToFitZoomsAWidePageOutToTheViewWidth) {
    Page wide = page("Wide");
    wide.contentSize = {960, 1200};
    site->addPage("http://wide.test/", wide);
    auto scroll = web->scrollView();

    visit("http://wide.test/");
    EXPECT_EQ(scroll->zoomScale(), 1);
    EXPECT_EQ(scroll->maximumZoomScale(), 1);  // no zooming without scaling to fit
    EXPECT_EQ(scroll->contentSize(), (ui::Size{960, 1200}));

    web->setScalesPageToFit(true);
    visit("http://wide.test/");
    EXPECT_NEAR(scroll->zoomScale(), 1.0 / 3, 1e-9);
    EXPECT_NEAR(scroll->minimumZoomScale(), 1.0 / 3, 1e-9);
    EXPECT_EQ(scroll->maximumZoomScale(), 5);
    EXPECT_NEAR(scroll->contentSize().width, 320, 1e-6);
    EXPECT_NEAR(scroll->contentSize().height, 400, 1e-6);
    // The page hears offsets in its own points.
    scroll->setZoomScale(1);
    scroll->setContentOffset({300, 600});
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.pageXOffset"), "300");
    scroll->setZoomScale(2);
    scroll->setContentOffset({300, 600});
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("window.pageYOffset"), "300");
}

TEST_F(WebViewTest, ProgressIsPostedFromStartToEnd) {
    std::vector<std::pair<double, bool>> seen;  // progress, sent by this view
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        ui::WebProgressEstimateChangedNotification, ns::Value(), [&](const ns::Notification& n) {
            seen.emplace_back(n.userInfo[ui::WebProgressEstimatedProgressKey].asDouble(),
                              n.object.template as<WebView>() == web);
        });
    Page slow = page("Slow");
    slow.loadTime = 1;
    site->addPage("http://slow.test/", slow);
    load("http://slow.test/");
    support::spin();
    EXPECT_EQ(seen, (std::vector<std::pair<double, bool>>{{0.1, true}}));
    EXPECT_DOUBLE_EQ(web->estimatedProgress(), 0.1);
    support::advance(1);
    EXPECT_EQ(seen.back(), (std::pair<double, bool>{1.0, true}));
    // A failed load ends its progress too.
    seen.clear();
    load("http://nowhere.test/");
    support::spin();
    EXPECT_EQ(seen, (std::vector<std::pair<double, bool>>{{0.1, true}, {1.0, true}}));
    ns::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(WebViewEngine, MIMETypesItShows) {
    auto web = ns::make<WebView>(ui::Rect(0, 0, 10, 10));
    struct {
        const char* type;
        bool shown;
    } cases[] = {{"text/html", true},         {"TEXT/HTML; charset=utf-8", true}, {"text/csv", true},
                 {"image/png", true},         {"application/pdf", true},          {"application/xhtml+xml", true},
                 {"video/mp4", false},        {"audio/mpeg", false},              {"application/zip", false},
                 {"application/octet-stream", false}, {"", false},               {"text/", false}};
    for (const auto& c : cases) EXPECT_EQ(web->canShowMIMEType(c.type), c.shown) << c.type;
}

TEST(WebViewEngine, WithoutAFactoryEveryLoadFails) {
    auto web = ns::make<WebView>(ui::Rect(0, 0, 10, 10));
    auto rec = ns::make<Recorder>();
    web->setDelegate(rec);
    web->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString("http://example.test/")));
    support::spin();
    EXPECT_EQ(rec->events, (Events{"should http://example.test/ other", "start", "fail -1003"}));
}

} // namespace
