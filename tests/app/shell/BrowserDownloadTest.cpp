// The road of a download from a page: the product's Browser tab on the headless
// browser against pages served on 127.0.0.1, the "Download options" sheet, the
// "Save to..." dialog with the library's folders, the real queue, the filing into
// the chosen folder and the library.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/BPUtils.h"
#include "core/remote/BPRemoteSettings.h"
#include "core/settings/MDSettings.h"
#include "downloads/logic/BPDownloadManager.h"
#include "downloads/ui/BPDownloadSaveToController.h"
#include "downloads/ui/ZQBrowserViewControllerNuvalk.h"
#include "foundation/Clock.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/PathUtilities.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "media/VLCPlayer.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "foundation/Notification.h"
#include "shell/ZQTabBarController+Filing.h"
#include "support/MediaFixtures.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"
#include "support/TestHTTPServer.h"
#include "uikit/ActionSheet.h"
#include "uikit/AlertView.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/NavigationController.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;
namespace media = support::media;
using Filing = ZQTabBarControllerFiling;

std::string html(const std::string& title, const std::string& body) {
    return "<!doctype html><html><head><title>" + title + "</title></head><body style='margin:0'>" + body +
           "</body></html>";
}

std::vector<std::string> sheetButtons() {
    std::vector<std::string> out;
    if (auto sheet = ui::ActionSheet::topSheet())
        for (int i = 0; i < sheet->numberOfButtons(); ++i) out.push_back(sheet->buttonTitleAtIndex(i));
    return out;
}

std::string readAll(const std::string& path) {
    auto bytes = ns::DataIO::readFile(path);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

class BrowserDownloadTest : public ::testing::Test {
protected:
    support::TestHTTPServer server;
    support::TempDir source;
    ns::Ref<ZQBrowserViewControllerNuvalk> browser;
    ns::Ref<ui::Window> window;
    ns::Ref<ns::Object> filingOwner = ns::make<ns::Object>();
    ns::Ref<ZeltoMediaFolder> cafe;
    std::string clip;

    void SetUp() override {
        if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
        TROVANE_REQUIRE_FFMPEG();
        ns::Clock::setVirtual(true);
        auto engine = ZeltoMediaEngine::sharedEngine();
        engine->setSupportedVideoExtensions({"mp4", "m3u8", "ts"});
        MDSettings::instance()->setAutoRenameOnDownload(0);
        MDSettings::instance()->setBrsDownloadingMode(1);
        Filing::addObservers(filingOwner);
        cafe = ZeltoMediaFolder::rootFolder()->createWithName("Café");
        ASSERT_TRUE(cafe);
        clip = media::makeMP4(source.path(), "clip.mp4", 1);
        ASSERT_FALSE(clip.empty());
        server.serveFile("/media/clip.mp4", clip, "video/mp4");
        // The tab opens on a local page (the maker's start page is not reachable here).
        server.serveBody("/home", html("Home", "home"), "text/html");
        MDSettings::instance()->setHomePage(server.url("/home"));
        ui::ChromiumWebViewEngine::installAsDefault();
        ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value("Admin"));
        browser = ns::make<ZQBrowserViewControllerNuvalk>();
        window = t::showWindow(browser);
    }
    void show(const std::string& path, const std::string& title, const std::string& body) {
        server.serveBody(path, html(title, body), "text/html");
        browser->loadURL(server.url(path));
        ASSERT_TRUE(support::runUntil([&] {
            return browser->webView()->stringByEvaluatingJavaScriptFromString("location.href + document.readyState") ==
                   server.url(path) + "complete";
        }, 15));
    }
    bool waitForSheet() {
        return support::runUntil([] { return ui::ActionSheet::topSheet() != nullptr; }, 15);
    }
    ns::Ref<BPDownloadSaveToController> dialog() {
        auto nav = browser->presentedViewController();
        if (!nav) return nullptr;
        return ns::cast<BPDownloadSaveToController>(std::dynamic_pointer_cast<ui::NavigationController>(nav)->viewControllers().front());
    }
    // The page's report comes on real time; the offer 1 s of virtual time later.
    bool waitForCapturedOffer() {
        if (!support::runUntil([&] { return browser->downloadURL().has_value() && !browser->probingCapturedMedia(); }, 20))
            return false;
        return t::runUntil([] { return ui::ActionSheet::topSheet() != nullptr; }, 5);
    }
    bool waitForFile(const std::string& path) {
        return support::runUntil([&] { return ns::FileManager::defaultManager().fileExistsAtPath(path); }, 30);
    }
};

TEST_F(BrowserDownloadTest, AVideoLinkIsOfferedSavedIntoAChosenFolderFiledAndListed) {
    show("/page", "Clips", "<a href='/media/clip.mp4'>the clip</a>");
    ASSERT_TRUE(t::tap("the clip"));
    ASSERT_TRUE(waitForSheet()) << t::dumpScreen();
    EXPECT_EQ(ui::ActionSheet::topSheet()->title(), "Download options\nclip.mp4");
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Download", "Open", "Copy Link", "Cancel"}));
    // The page the link stood on stays behind the sheet (no warning page over it).
    EXPECT_EQ(browser->webView()->stringByEvaluatingJavaScriptFromString("document.title"), "Clips");
    ASSERT_TRUE(t::tap("Download"));
    t::settle();
    auto d = dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->fileName(), "clip.mp4");
    ASSERT_TRUE(t::tapRow("Files")) << t::dumpScreen();
    t::settle();
    EXPECT_TRUE(t::findRow("Café")) << t::dumpScreen();
    ASSERT_TRUE(t::tapRow("Café"));
    ASSERT_TRUE(t::tap("Save"));
    t::settle();
    EXPECT_FALSE(browser->presentedViewController());
    std::string filed = ns::strings::appendingPathComponent(cafe->fullPath(), "clip.mp4");
    ASSERT_TRUE(waitForFile(filed));
    EXPECT_EQ(readAll(filed), readAll(clip)) << "byte-identical";
    EXPECT_TRUE(support::runUntil([&] { return ZeltoMediaEngine::sharedEngine()->itemForPath(filed) != nullptr; }, 15));
    EXPECT_FALSE(server.requestsFor("/media/clip.mp4").empty());
}

TEST_F(BrowserDownloadTest, ALongPressBesideALinkFindsIt) {
    show("/press", "Press", "<a id='l' href='/media/clip.mp4' style='position:absolute;width:8px;height:8px;"
                            "display:block;background:red'></a>");
    // The link sits 15 points left of where the finger lands (the page view's centre).
    auto web = browser->webView();
    ui::Point centre{web->bounds().width() / 2, web->bounds().height() / 2};
    ui::Point h = browser->htmlPointByWebViewPoint(centre);
    web->stringByEvaluatingJavaScriptFromString("var l=document.getElementById('l');l.style.left='" +
                                                std::to_string(int(h.x) - 15 - 4) + "px';l.style.top='" +
                                                std::to_string(int(h.y) - 4) + "px';'';");
    ASSERT_TRUE(t::longPress(web, 1.0));
    ASSERT_TRUE(waitForSheet()) << t::dumpScreen();
    EXPECT_EQ(browser->downloadURL(), server.url("/media/clip.mp4"));
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Download", "Open", "Copy Link", "Cancel"}));
    ASSERT_TRUE(t::tap("Copy Link"));
    t::settle();
    EXPECT_FALSE(browser->downloadURL());
}

TEST_F(BrowserDownloadTest, DownloadAllQueuesEveryMediaLinkOfThePage) {
    server.serveFile("/media/two.mp4", clip, "video/mp4");
    server.serveFile("/media/three.mp4", clip, "video/mp4");
    show("/all", "All", "<a href='" + server.url("/media/clip.mp4") + "'>1</a><a href='" + server.url("/media/two.mp4") +
                            "'>2</a><a href='" + server.url("/media/three.mp4") + "'>3</a><a href='/x.html'>page</a>");
    ASSERT_TRUE(t::tap("Actions")) << t::dumpScreen();
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Download all (3)", "Add bookmark", "Set as Home Page", "Cancel"}));
    ASSERT_TRUE(t::tap("Download all (3)"));
    t::settle();
    auto d = dialog();
    ASSERT_TRUE(d && d->URLs());
    EXPECT_EQ(d->URLs()->size(), 3u);
    ASSERT_TRUE(t::tap("Save"));
    t::settle();
    for (auto* name : {"clip.mp4", "two.mp4", "three.mp4"})
        EXPECT_TRUE(waitForFile(ns::strings::appendingPathComponent(BPUtils::documentsFolder(), name))) << name;
}

TEST_F(BrowserDownloadTest, AnAutoplayingVideoIsCaughtProbedAndOffered) {
    show("/autoplay", "Autoplay", "<video autoplay muted src='/media/clip.mp4'></video>");
    ASSERT_TRUE(waitForCapturedOffer()) << t::dumpScreen();
    EXPECT_EQ(ui::ActionSheet::topSheet()->title(), "Download options\nclip.mp4");
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Download", "Copy Link", "Cancel"}));
    EXPECT_EQ(browser->downloadURL(), server.url("/media/clip.mp4"));
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
}

TEST_F(BrowserDownloadTest, APagesVideoStopsTheLibrarysPlayer) {
    av::VLCPlayer::setUseDummyOutputs(true);
    // A WebM the engine plays, made here.
    std::string webm = source.file("clip.webm");
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=64x48:rate=10 -t 6 -c:v libvpx -b:v 100k '" +
                           webm + "'").c_str()),
              0);
    server.serveFile("/media/clip.webm", webm, "video/webm");
    std::string song = media::makeMP3(BPUtils::documentsFolder(), "long.mp3", 30);
    ZeltoMediaEngine::sharedEngine()->addItemAtPath(song);
    auto item = ZeltoMediaEngine::sharedEngine()->itemForPath(song);
    ASSERT_TRUE(item);
    auto player = ZeltoMediaPlayerController::sharedController();
    player->setItems({item});
    ASSERT_TRUE(player->play());
    ASSERT_TRUE(support::runUntil([&] { return player->isPlaying(); }, 10));
    int fullScreen = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        "UIMoviePlayerControllerDidEnterFullscreenNotification", ns::Value(), [&](const ns::Notification&) { ++fullScreen; });
    // Started by the page's script, not by autoplay: it is the playing video that reports.
    show("/watch", "Watch", "<video id='v' muted src='/media/clip.webm'></video>"
                            "<script>document.getElementById('v').play();</script>");
    EXPECT_TRUE(support::runUntil([&] { return !player->isPlaying(); }, 20))
        << "playing: " << browser->webView()->stringByEvaluatingJavaScriptFromString(
                              "String(!document.getElementById('v').paused)");
    EXPECT_EQ(fullScreen, 1);
    EXPECT_EQ(browser->webView()->stringByEvaluatingJavaScriptFromString("String(document.getElementById('v').paused)"),
              "false");
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    if (ui::ActionSheet::topSheet()) t::tap("Cancel");
    t::settle();
}

TEST_F(BrowserDownloadTest, APlaylistSourceIsNamedFromThePageAndDownloadsAsALocalCopy) {
    media::HLSOptions options;
    options.seconds = 4;
    options.segmentSeconds = 2;
    options.variants = {{160, 120, 200000}};
    auto set = media::makeHLS(source.path(), "set", options);
    ASSERT_FALSE(set.dir.empty());
    std::string url = media::serveHLS(server, set);
    show("/live", "News: Today (live)", "<video autoplay muted src='" + url + "'></video>");
    ASSERT_TRUE(waitForCapturedOffer()) << t::dumpScreen();
    EXPECT_EQ(browser->downloadFileName(), "News__Today__live_.m3u8");
    ASSERT_TRUE(t::tap("Download"));
    t::settle();
    auto d = dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->fileName(), "News__Today__live_.m3u8");
    ASSERT_TRUE(t::tap("Save"));
    t::settle();
    std::string playlist = ns::strings::appendingPathComponent(BPUtils::documentsFolder(), "News__Today__live_.m3u8");
    ASSERT_TRUE(support::runUntil([&] { return ZeltoMediaEngine::sharedEngine()->itemForPath(playlist) != nullptr; }, 60));
    std::string text = readAll(playlist);
    EXPECT_EQ(text.find("http"), std::string::npos) << "the copy names local segments only";
    // The segments sit in the folder named after the playlist, where the player looks for them.
    std::string segments = ns::strings::deletingPathExtension(playlist);
    std::string inFolder = ns::strings::appendingPathComponent(segments, "probe.m3u8");
    ASSERT_TRUE(ns::DataIO::writeText(inFolder, text, true));
    std::string run = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + inFolder + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(run.c_str()), 0) << "the local copy plays";
}

TEST_F(BrowserDownloadTest, ARefusedSiteGetsThePolicyText) {
    ns::Locale::setCurrentLocale("en_US");
    ns::Value rule;
    rule["DOMAIN"] = "0.1";  // the registrable part of 127.0.0.1
    rule["DISABLED_FOR"] = "US|DE";
    ns::Value settings;
    settings["SPECIAL_DOMAINS"].push(rule);
    BPRemoteSettings::instance()->setSettings(settings);
    show("/refused", "Refused", "<a href='/media/clip.mp4'>the clip</a>");
    ASSERT_TRUE(t::tap("the clip"));
    ASSERT_TRUE(support::runUntil([] { return ui::AlertView::topAlert() != nullptr; }, 15));
    auto alert = ui::AlertView::topAlert();
    EXPECT_EQ(alert->title(), "We are sorry");
    EXPECT_EQ(alert->message(), "Download from this website is prohibited due to its terms of use");
    EXPECT_FALSE(ui::ActionSheet::topSheet());
    EXPECT_FALSE(browser->downloadURL());
}

} // namespace
