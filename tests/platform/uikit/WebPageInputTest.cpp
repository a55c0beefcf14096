// A page in the desktop window under a virtual X server, used with the mouse and
// the keys as a person would (xdotool): clicks, typing, holds and the wheel reach
// the page through the window's own input path, and an idle page costs nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/VirtualDisplay.h"
#include "foundation/Clock.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/DisplayWindow.h"
#include "uikit/LongPressGestureRecognizer.h"
#include "uikit/Screen.h"
#include "uikit/ScrollView.h"
#include "uikit/TextField.h"
#include "uikit/ViewController.h"
#include "uikit/WebView.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"
#include "support/ChildProcess.h"


namespace {

namespace t = ui::testing;

bool onPath(const char* tool) { return support::toolOnPath(tool); }
pid_t spawn(const std::vector<std::string>& args) { return support::spawnQuietly(args); }

support::VirtualDisplay& xserver() { return support::VirtualDisplay::shared(); }

const char* kStart =
    "<!doctype html><html><head><title>Start</title></head><body style='margin:0;font:16px sans-serif'>"
    "<a href='/next' style='position:absolute;left:0;top:0;width:320px;height:60px;background:#ccf'>Next page</a>"
    "<form action='/submit' method='post' style='position:absolute;left:0;top:80px'>"
    "<input name='q' style='width:200px;height:40px;font-size:16px'>"
    "<input type='submit' value='Send' style='width:100px;height:40px'></form>"
    "<a href='/clip.mp4' style='position:absolute;left:0;top:140px;width:320px;height:60px;background:#cfc'>Video</a>"
    "<div style='position:absolute;left:0;top:220px;width:10px;height:3000px'></div>"
    "</body></html>";

class Holder : public ns::Object {};

class WebPageInputTest : public ::testing::Test {
protected:
    support::TestHTTPServer server;
    ns::Ref<ui::ViewController> controller;
    ns::Ref<ui::WebView> web;
    ns::Ref<ui::Window> window;
    ns::Ref<ui::DisplayWindow> display;
    ns::Ref<ui::LongPressGestureRecognizer> hold;
    ns::Ref<Holder> target = ns::make<Holder>();
    int holds = 0;
    int loads = 0;

    void SetUp() override {
        if (xserver().name().empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
        if (!onPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
        if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
        ns::Clock::setVirtual(true);
        ui::Screen::mainScreen()->setScale(1);
        server.serveBody("/", kStart, "text/html");
        server.serveBody("/next", "<!doctype html><title>Next</title><p>next", "text/html");
        server.route("/submit", [](const support::TestHTTPRequest& r) {
            return support::TestHTTPResponse::text("<!doctype html><title>Got</title><p>" + r.body, "text/html");
        });
        server.serveBody("/clip.mp4", std::string(1000, 'v'), "video/mp4");
        ui::ChromiumWebViewEngine::installAsDefault();
        controller = ns::make<ui::ViewController>();
        web = ns::make<ui::WebView>(ui::Rect(0, 0, 320, 480));
        controller->view()->addSubview(web);
        // The application's own gesture on the page: a hold on a link.
        hold = ns::make<ui::LongPressGestureRecognizer>(target, [this](ns::Object* sender) {
            auto* g = dynamic_cast<ui::GestureRecognizer*>(sender);
            if (g && g->state() == ui::GestureRecognizerState::Began) ++holds;
        });
        web->addGestureRecognizer(hold);
        window = t::showWindow(controller);
        std::string why;
        display = ui::DisplayWindow::open(xserver().name().c_str(), [] {}, &why);
        ASSERT_TRUE(display) << why;
        ::setenv("DISPLAY", xserver().name().c_str(), 1);
        web->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(server.url("/"))));
        ASSERT_TRUE(support::runUntil([&] { return shows("Start") && framesReceived() > 0 && !web->isLoading(); }, 15))
            << "title \"" << web->engine()->pageTitle() << "\", " << framesReceived() << " pictures, "
            << (web->isLoading() ? "loading" : "not loading");
        t::settle();
        display->redraw();
    }
    void TearDown() override {
        if (display) display->close();
        web = nullptr;
        window = nullptr;
    }

    std::uint64_t framesReceived() {
        return std::static_pointer_cast<ui::ChromiumWebViewEngine>(web->engine())->framesReceived();
    }
    bool shows(const std::string& title) { return web->engine()->pageTitle() == title; }

    // Runs xdotool on the window; wait says how the run loop waits meanwhile.
    bool tool(std::vector<std::string> args, const std::function<bool()>& until, bool timersMayFire = false) {
        std::vector<std::string> full = {"xdotool"};
        for (auto& a : args) full.push_back(a == "WIN" ? std::to_string(display->windowId()) : a);
        pid_t pid = spawn(full);
        if (pid <= 0) return false;
        // A click must not turn into a hold while it is on its way: no timer fires unless asked.
        bool ok = timersMayFire ? t::runUntil(until, 10) : support::runUntil(until, 10);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    bool click(int x, int y, const std::function<bool()>& until) {
        return tool({"mousemove", "--window", "WIN", std::to_string(x), std::to_string(y), "click", "1"}, until);
    }
};

TEST_F(WebPageInputTest, AClickOnALinkLoadsTheNextPage) {
    EXPECT_TRUE(click(100, 30, [&] { return shows("Next"); }));
    EXPECT_EQ(server.requestsFor("/next").size(), 1u);
    EXPECT_EQ(holds, 0);
}

TEST_F(WebPageInputTest, TypedKeysFillAFieldAndAClickPostsTheForm) {
    ASSERT_TRUE(click(100, 100, [&] { return web->isFirstResponder(); }));
    EXPECT_TRUE(tool({"type", "--window", "WIN", "--delay", "5", "hello wx"},
                     [&] { return web->stringByEvaluatingJavaScriptFromString("document.forms[0].q.value") == "hello wx"; }));
    EXPECT_TRUE(tool({"key", "--window", "WIN", "BackSpace", "Left", "y"},
                     [&] { return web->stringByEvaluatingJavaScriptFromString("document.forms[0].q.value") == "hello yw"; }));
    EXPECT_TRUE(click(250, 100, [&] { return shows("Got"); }));
    auto posted = server.requestsFor("/submit");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].method, "POST");
    EXPECT_EQ(posted[0].body, "q=hello+yw");
    // The new document has no field with the focus.
    EXPECT_TRUE(support::runUntil([&] { return !web->isFirstResponder(); }, 5));
}

TEST_F(WebPageInputTest, AFieldClickedAgainTakesTheKeysBack) {
    auto field = ns::make<ui::TextField>(ui::Rect(0, 440, 320, 30));
    controller->view()->addSubview(field);
    ASSERT_TRUE(click(100, 100, [&] { return web->isFirstResponder(); }));
    // The application's own field takes the keys, then the page's field is clicked again.
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(click(100, 100, [&] { return web->isFirstResponder(); }));
    EXPECT_TRUE(tool({"type", "--window", "WIN", "--delay", "5", "z"},
                     [&] { return web->stringByEvaluatingJavaScriptFromString("document.forms[0].q.value") == "z"; }));
    EXPECT_EQ(field->text(), "");
}

TEST_F(WebPageInputTest, AHoldOnALinkIsTheApplicationsAndNotAClick) {
    // Held until the application's gesture is recognized, then let go.
    EXPECT_TRUE(tool({"mousemove", "--window", "WIN", "100", "170", "mousedown", "1"}, [&] { return holds == 1; }, true));
    EXPECT_TRUE(tool({"mouseup", "1"}, [] { return true; }));
    support::runFor(0.5);
    EXPECT_EQ(holds, 1);
    EXPECT_TRUE(server.requestsFor("/clip.mp4").empty());
    EXPECT_TRUE(shows("Start"));
}

TEST_F(WebPageInputTest, TheWheelScrollsALongPage) {
    auto scroll = web->scrollView();
    // The document's size comes after its load.
    ASSERT_TRUE(support::runUntil([&] { return scroll->contentSize().height > 1000; }, 5));
    EXPECT_TRUE(tool({"mousemove", "--window", "WIN", "100", "300", "click", "--repeat", "3", "5"},
                     [&] { return scroll->contentOffset().y >= 100; }));
    // The page follows, and what it draws next is the part scrolled to.
    EXPECT_TRUE(support::runUntil([&] { return web->stringByEvaluatingJavaScriptFromString("window.scrollY") ==
                                               std::to_string(int(scroll->contentOffset().y)); }, 5));
    EXPECT_EQ(holds, 0);
}

TEST_F(WebPageInputTest, AnIdlePageCostsNothing) {
    auto browser = ui::DevToolsBrowser::shared();
    // The last pictures of the load come in.
    support::runFor(0.5);
    std::uint64_t captures = browser->commandsSent("Page.captureScreenshot");
    std::uint64_t frames = framesReceived(), pictures = display->framesDrawn();
    std::uint64_t evaluations = browser->commandsSent("Runtime.evaluate");
    // Five seconds of an idle window with the page in it.
    support::runFor(5);
    EXPECT_EQ(browser->commandsSent("Page.captureScreenshot"), captures);
    EXPECT_EQ(browser->commandsSent("Runtime.evaluate"), evaluations);
    EXPECT_EQ(framesReceived(), frames);
    EXPECT_EQ(display->framesDrawn(), pictures);
    // A change of the page is drawn when its picture comes.
    web->stringByEvaluatingJavaScriptFromString("document.body.style.background='#f00'");
    EXPECT_TRUE(support::runUntil([&] { return framesReceived() > frames && display->framesDrawn() > pictures; }, 5));
}

TEST_F(WebPageInputTest, APageBehindAnotherScreenDrawsNothing) {
    // A page that keeps changing (a moving picture), then another screen over it.
    web->stringByEvaluatingJavaScriptFromString(
        "var d=document.createElement('div');d.style.cssText='position:absolute;left:0;top:300px;width:50px;height:50px;"
        "background:#00f';document.body.appendChild(d);var n=0;setInterval(function(){d.style.left=(++n%200)+'px';},40);''");
    std::uint64_t frames = framesReceived();
    ASSERT_TRUE(support::runUntil([&] { return framesReceived() > frames + 3; }, 10));
    auto other = ns::make<ui::ViewController>();
    controller->presentViewController(other, false);
    t::settle();
    display->redraw();
    ASSERT_FALSE(web->window()) << "the page's screen is behind the other one";
    std::uint64_t drawn = display->framesDrawn();
    frames = framesReceived();
    // The page's pictures go on coming while the other screen shows: not one is drawn.
    ASSERT_TRUE(support::runUntil([&] { return framesReceived() > frames + 10; }, 15));
    support::advance(5);
    EXPECT_EQ(display->framesDrawn(), drawn);
    // Back in front, the page is drawn as it is now.
    controller->dismissViewControllerAnimated(false);
    t::settle();
    EXPECT_TRUE(support::runUntil([&] { return display->framesDrawn() > drawn; }, 5));
}

} // namespace
