// "TV Out" in the real engine: the page's video reads the local file and its
// time moves, for an H.264 mp4 and a VP8 WebM, on the device's screen and the
// second one (the browser plays in real time; every wait is bounded).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "files/TVOutViewController.h"
#include "foundation/Clock.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"
#include "system/ExternalScreen.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"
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
            // The engine's autoplay policy waits for a person (it does not follow
            // the view's mediaPlaybackRequiresUserAction): a click on the video as
            // the window passes it, then play.
            if (playedSeconds(view) == 0) {
                std::string at = view->stringByEvaluatingJavaScriptFromString(
                    "(function(){var r=document.querySelector('video').getBoundingClientRect();"
                    "return (r.left+r.width/2)+' '+(r.top+r.height/2);})()");
                double x = 0, y = 0;
                ASSERT_EQ(std::sscanf(at.c_str(), "%lf %lf", &x, &y), 2) << at;
                ASSERT_TRUE(view->engine()->clickAt({x, y}, 1));
                // The press on the controls' play button: a play with the click's activation.
                view->stringByEvaluatingJavaScriptFromString("document.querySelector('video').play()");
            }
            EXPECT_TRUE(t::runUntil([&] { return playedSeconds(view) > 0.5; }, 20))
                << "stuck at " << playedSeconds(view) << " " << state(view);
        }
        sys::ExternalScreen::disconnect();
        window->setRootViewController(nullptr);
        t::settle();
    }
}

} // namespace
