// Media that a page plays itself: the probe, the names, the policy, the offer by
// the jumping button or the second sheet, and the product's per-site marker.
#include <gtest/gtest.h>

#include "DownloadTestSupport.h"
#include "core/BPUtils.h"
#include "core/settings/MDSettings.h"
#include "downloads/logic/BPDownloadManager.h"
#include "downloads/ui/MediaPlayerJumpingIcon.h"
#include "downloads/ui/ZQBrowserViewControllerNuvalk.h"
#include "foundation/UserDefaults.h"
#include "support/TestHTTPServer.h"
#include "uikit/ActionSheet.h"
#include "uikit/Layer.h"
#include "uikit/ScriptedWebViewEngine.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;
using Response = support::TestHTTPResponse;

// Gives an empty list when no sheet is up, so a missing sheet shows as a readable mismatch and not
// as a crash.
std::vector<std::string> sheetButtons() {
    std::vector<std::string> out;
    if (auto sheet = ui::ActionSheet::topSheet())
        for (int i = 0; i < sheet->numberOfButtons(); ++i) out.push_back(sheet->buttonTitleAtIndex(i));
    return out;
}

// The browser is created in SetUp and not as a member initialiser, because the server's routes and
// the settings have to be in place first.
class CapturedMediaTest : public ::testing::Test {
protected:
    support::TestHTTPServer server;
    ns::Ref<dltest::RecordingServices> services = dltest::installServices();
    ns::Ref<ZQBrowserViewControllerNuvalk> browser;
    ns::Ref<ui::Window> window;

    void SetUp() override {
        // The paths separate name from type: watch has no extension, so its name must come from
        // the answer's type, and song.bin reveals that it is audio only through its type.
        server.serveBody("/v/clip.mp4", std::string(4000, 'v'), "video/mp4");
        server.serveBody("/v/watch", std::string(4000, 'v'), "video/mp4");
        server.serveBody("/v/song.bin", std::string(4000, 'a'), "audio/mpeg");
        server.redirect("/v/moved", "/v/clip.mp4");
        MDSettings::instance()->setBrsDownloadingMode(1);
        BPDownloadManager::instance()->setClearFinishedDownloads(0);
        // No start page: a failed load would put its alert over the page.
        MDSettings::instance()->setHomePage("about:blank");
        browser = ns::make<ZQBrowserViewControllerNuvalk>();
        window = t::showWindow(browser);
        t::settle();
    }
    // Plays url and lets the probe and the 1 s offer delay pass.
    void play(const std::string& url) {
        // The wait starts only when the probe is over, since the offer is delayed by a further
        // second. A failed ASSERT here leaves play() alone; the calling test carries on.
        browser->pageMediaStarted(url);
        ASSERT_TRUE(t::runUntil([&] { return !browser->probingCapturedMedia(); }, 10));
        t::wait(1.1);
    }
};

TEST_F(CapturedMediaTest, APlayedVideoIsProbedNamedAndOfferedInTheSecondSheet) {
    play(server.url("/v/watch"));
    EXPECT_EQ(browser->downloadFileName(), "watch.mp4") << "named after the answer's type";
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Download", "Copy Link", "Cancel"}));
    EXPECT_EQ(ui::ActionSheet::topSheet()->title(), "Download options\nwatch.mp4");
    EXPECT_TRUE(browser->askDownloadInterceptedIsVisible());
    // Cancel also clears the remembered address and the visible flag, so the next play starts from
    // nothing.
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
    EXPECT_FALSE(browser->askDownloadInterceptedIsVisible());
    EXPECT_FALSE(browser->downloadURL());

    play(server.url("/v/moved"));
    EXPECT_EQ(browser->downloadURL(), server.url("/v/clip.mp4")) << "the redirect's target is offered";
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
}

TEST_F(CapturedMediaTest, WhatIsNotOfferedIsDroppedSilently) {
    struct Case {
        const char* what;
        std::string url;
    };
    // The first two addresses are not on the server at all. The third is fetched by the probe and
    // dropped because of its type.
    const Case cases[] = {
        {"a local file", "file:///etc/passwd.mp4"},
        {"a data source", "data:video/mp4;base64,AAAA"},
        {"audio is not a product type", server.url("/v/song.bin")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        play(c.url);
        EXPECT_FALSE(ui::ActionSheet::topSheet()) << t::dumpScreen();
    }
    // Exactly one request: the probe was made, and no download followed it.
    EXPECT_TRUE(server.requestsFor("/v/song.bin").size() == 1u);
}

TEST_F(CapturedMediaTest, APlaylistIsNotProbedAndTakesThePageTitle) {
    // play() is not used because no probe is expected. Only the offer delay has to pass, and the
    // server must have seen no request by then.
    browser->pageMediaStarted(server.url("/v/live.m3u8"));
    t::wait(1.1);
    EXPECT_TRUE(server.requestsFor("/v/live.m3u8").empty());
    EXPECT_EQ(browser->downloadFileName(), "live.m3u8") << "the scripted page has no title";
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Download", "Copy Link", "Cancel"}));
}

TEST_F(CapturedMediaTest, TheJumpingButtonOffersTheMediaAndDownloadGoesStraightToDocuments) {
    // The controls appear before the media starts, so the button is already there when the media
    // is judged. That turns the offer from a sheet into the button.
    browser->pageMediaControlsShown();
    auto button = browser->jumpingButton();
    ASSERT_TRUE(button && button->superview() == browser->webView());
    EXPECT_EQ(button->tag(), MediaPlayerJumpingIcon::kButtonTag);
    EXPECT_TRUE(button->isHidden()) << "hidden until the media is judged";
    EXPECT_TRUE(UIButtonJumpingIcon::isJumping(*button));
    EXPECT_EQ(button->center().y, 22);
    // A second report finds the button by its tag and adds no other.
    browser->pageMediaControlsShown();
    EXPECT_EQ(browser->webView()->viewWithTag(MediaPlayerJumpingIcon::kButtonTag), button) << "once per container";

    // The animation comes back within 0.1 s when taken away.
    button->layer()->removeAllAnimations();
    // Half as long again as the 0.1 s the animation may take to return.
    t::wait(0.15);
    EXPECT_TRUE(button->layer()->animationForKey(UIButtonJumpingIcon::kAnimationKey));

    play(server.url("/v/clip.mp4"));
    // The same kind of media that opened a sheet in the tests above opens none here, because the
    // button carries the offer.
    EXPECT_FALSE(ui::ActionSheet::topSheet());
    ASSERT_TRUE(t::runUntil([&] { return !button->isHidden(); }, 3)) << t::dumpScreen();
    EXPECT_EQ(browser->interceptedURL(), server.url("/v/clip.mp4"));
    ASSERT_TRUE(t::tap(button)) << t::dumpScreen();
    t::settle();
    // The marker is set by the tap on the button and is gone again once Download has been chosen,
    // as the last line checks.
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults()->integerForKey(ASKDOWNLOAD_INTERCEPTED), 1);
    ASSERT_TRUE(t::tap("Download"));
    t::settle();
    EXPECT_FALSE(browser->presentedViewController()) << "no dialog";
    auto all = BPDownloadManager::instance()->downloads();
    // Exactly one entry, so the tap on Download queued the media once, with no dialog in between.
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->fileName(), "clip.mp4");
    EXPECT_EQ(all[0]->saveDirectory(), BPUtils::documentsFolder() + "/");
    EXPECT_FALSE(ns::UserDefaults::standardUserDefaults()->objectForKey(ASKDOWNLOAD_INTERCEPTED).asBool());
}

TEST_F(CapturedMediaTest, ThePerSiteMarkerIsAddedOnceAndLowersOnlyTheHost) {
    struct Case {
        std::string url;
        // Empty means that correctRequest returned null and the request goes out as it is.
        std::optional<std::string> replaced;
    };
    // The marker is joined with a question mark when there is no query. With a query, only the m.
    // host with mp4 gets it, joined by an ampersand; x=1 and hd leave the request alone. The first
    // row shows the host lowered while Show/Clip.html keeps its capitals.
    const Case cases[] = {
        {"http://WWW.MarkedVideo.example/Show/Clip.html", "http://www.markedvideo.example/Show/Clip.html?qarnix"},
        {"http://www.markedvideo.example/a.html?x=1", std::nullopt},
        {"http://www.markedvideo.example/a.html?qarnix", std::nullopt},
        {"http://m.markedvideo.example/Watch", "http://m.markedvideo.example/Watch?qarnix"},
        {"http://m.markedvideo.example/Watch?mp4", "http://m.markedvideo.example/Watch?mp4&qarnix"},
        {"http://m.markedvideo.example/Watch?hd", std::nullopt},
        {"http://other.example/a.html", std::nullopt},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto r = browser->correctRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(c.url)),
                                         ui::WebViewNavigationType::LinkClicked);
        // Both sides are optionals, so a null result and a replaced address are covered by one
        // comparison.
        EXPECT_EQ(r ? std::optional(r->URL()->absoluteString()) : std::nullopt, c.replaced);
    }
}

} // namespace

namespace {

// A page of the social network, whose songs the page itself names.
class SocialMediaTest : public CapturedMediaTest {
protected:
    // The scripted site and the domain setting come before the base SetUp, because that is where
    // the browser is created and has to find them.
    void SetUp() override {
        // The handler reads song when the script runs, so each case can change the answer without
        // a new handler. Other scripts get no answer from it.
        site->setScriptHandler([this](ui::ScriptedWebViewEngine&, const std::string& script) -> std::optional<std::string> {
            if (script.find("songStringForVKURL(") == std::string::npos) return std::nullopt;
            return song;
        });
        ui::ScriptedWebViewEngine::installAsDefault(site);
        // The server's address counts as the network's media domain.
        ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("0.1"), "ZQSocialMediaDomains");
        CapturedMediaTest::SetUp();
    }
    ns::Ref<ui::ScriptedWebViewEngine::Site> site = ns::make<ui::ScriptedWebViewEngine::Site>();
    std::string song;
};

} // namespace

TEST_F(SocialMediaTest, TheSongsNameFromThePageNamesTheDownload) {
    struct Case {
        const char* what;
        std::string song;
        std::string name;
    };
    // The limit counts the extension: 123 characters and .mp4 make 127 bytes and are taken, while
    // 124 make 128 and the name falls back to the address.
    const Case cases[] = {
        {"separators become underscores", "AC/DC - Back/In Black", "AC_DC - Back_In Black.mp4"},
        {"no name on the page", "", "clip.mp4"},
        {"127 bytes are taken", std::string(123, 'x'), std::string(123, 'x') + ".mp4"},
        {"128 bytes are not", std::string(124, 'x'), "clip.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before play(), since the page is asked for the name while the media is being
        // handled.
        song = c.song;
        play(server.url("/v/clip.mp4"));
        EXPECT_EQ(browser->downloadFileName(), c.name);
        // Allowed without asking the site policy: offered.
        EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Download", "Copy Link", "Cancel"}));
        // The sheet must go before the next round, which would otherwise read the buttons of this
        // one.
        ASSERT_TRUE(t::tap("Cancel"));
        t::settle();
    }
}
