// "TV Out" in the real engine: the page's video reads the local file and its
// time moves by itself, for an H.264 mp4 and a VP8 WebM, on the device's screen
// and the second one (the browser plays in real time; every wait is bounded).
// A web view that leaves media to the person's action keeps the same page still.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/TVOutViewController.h"
#include "foundation/Clock.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"
#include "system/ExternalScreen.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/ViewController.h"
#include "uikit/WebView.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;

double playedSeconds(const ns::Ref<ui::WebView>& view) {
    std::string s = view->stringByEvaluatingJavaScriptFromString(
        "(function(){var v=document.querySelector('video');return v?String(v.currentTime):'-1';})()");
    return s.empty() ? -1 : std::atof(s.c_str());
}

std::string state(const ns::Ref<ui::WebView>& view) {
    return view->stringByEvaluatingJavaScriptFromString(
        "(function(){var v=document.querySelector('video');return location.href+' '+(v?[v.currentSrc,"
        "v.readyState,v.networkState,v.paused,v.error&&v.error.code].join(' '):'no video')})()");
}

int readyState(const ns::Ref<ui::WebView>& view) {
    std::string s = view->stringByEvaluatingJavaScriptFromString(
        "(function(){var v=document.querySelector('video');return v?String(v.readyState):'0';})()");
    return std::atoi(s.c_str());
}

TEST(TVOutPlayback, TheVideosTimeMovesForAnMP4AndAWebMOnBothScreens) {
    if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
    TROVANE_REQUIRE_FFMPEG();
    ns::Clock::setVirtual(true);
    ui::ChromiumWebViewEngine::installAsDefault();
    support::TempDir dir{"trovane-tv"};
    support::media::VideoOptions options;
    options.seconds = 20;
    for (const char* name : {"my clip's take.mp4", "a clip.webm"}) {
        SCOPED_TRACE(name);
        std::string file = support::media::makeVideo(dir.path(), name, options);
        ASSERT_FALSE(file.empty());
        auto screen = sys::ExternalScreen::connect(ui::Size{640, 360});
        auto tv = ns::make<TVOutViewController>();
        auto window = t::showWindow(tv);
        tv->loadFile(file);
        t::settle();
        ASSERT_TRUE(tv->externalVideoView());
        for (auto view : {tv->videoView(), tv->externalVideoView()}) {
            // The file is read: the engine knows the video's length.
            ASSERT_TRUE(t::runUntil([&] { return readyState(view) >= 1; }, 20)) << state(view);
            // Nobody clicks: the view needs no user action for its media.
            EXPECT_TRUE(t::runUntil([&] { return playedSeconds(view) > 0.5; }, 20))
                << "stuck at " << playedSeconds(view) << " " << state(view);
        }
        sys::ExternalScreen::disconnect();
        window->setRootViewController(nullptr);
        t::settle();
    }
}

TEST(TVOutPlayback, AVideoStartsByItselfOnlyWhereTheViewNeedsNoUserAction) {
    if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
    TROVANE_REQUIRE_FFMPEG();
    ns::Clock::setVirtual(true);
    ui::ChromiumWebViewEngine::installAsDefault();
    support::TempDir dir{"trovane-autoplay"};
    support::media::VideoOptions options;
    options.seconds = 20;
    // With sound: a muted video may start anywhere.
    options.audio = true;
    std::string file = support::media::makeVideo(dir.path(), "clip.webm", options);
    ASSERT_FALSE(file.empty());
    // A local page, as only such a page may read the local file.
    std::string page = dir.path() + "/page.html";
    {
        std::FILE* f = std::fopen(page.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("<!doctype html><video controls autoplay src='clip.webm'></video>", f);
        std::fclose(f);
    }
    struct Case {
        bool requiresUserAction;
        bool plays;
    };
    for (Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.requiresUserAction ? "requires a user action" : "needs none");
        auto root = ns::make<ui::ViewController>();
        auto window = t::showWindow(root);
        auto view = ns::make<ui::WebView>(ui::Rect{0, 0, 320, 240});
        root->view()->addSubview(view);
        view->setMediaPlaybackRequiresUserAction(c.requiresUserAction);
        EXPECT_EQ(view->mediaPlaybackRequiresUserAction(), c.requiresUserAction);
        view->loadRequest(ns::URLRequest::requestWithURL(ns::URL::fileURLWithPath(page)));
        if (c.plays) {
            EXPECT_TRUE(t::runUntil([&] { return playedSeconds(view) > 0.5; }, 20))
                << "stuck at " << playedSeconds(view) << " " << state(view);
        } else {
            // Enough data to play: an autoplay the page was allowed has started by now.
            ASSERT_TRUE(t::runUntil([&] { return readyState(view) >= 4; }, 20)) << state(view);
            EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("String(document.querySelector('video').paused)"),
                      "true")
                << state(view);
            // Nor may the page's own script start it.
            view->stringByEvaluatingJavaScriptFromString(
                "document.querySelector('video').play().then(function(){window.outcome='played'},"
                "function(e){window.outcome=e.name})");
            EXPECT_TRUE(t::runUntil(
                [&] { return !view->stringByEvaluatingJavaScriptFromString("window.outcome||''").empty(); }, 20));
            EXPECT_EQ(view->stringByEvaluatingJavaScriptFromString("window.outcome"), "NotAllowedError");
            EXPECT_EQ(playedSeconds(view), 0);
            // Told afterwards that it needs none, the page shown starts its video.
            view->setMediaPlaybackRequiresUserAction(false);
            EXPECT_TRUE(t::runUntil([&] { return playedSeconds(view) > 0.5; }, 20))
                << "stuck at " << playedSeconds(view) << " " << state(view);
        }
        view->removeFromSuperview();
        window->setRootViewController(nullptr);
        t::settle();
    }
}

} // namespace
