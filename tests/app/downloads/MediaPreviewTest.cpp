// The media preview: the page with the audio element for the link, "Download"
// opening the "Save to..." dialog for it, and the two screens closing together
// when the dialog saves.
#include <gtest/gtest.h>

#include "DownloadTestSupport.h"
#include "downloads/logic/BPDownloadManager.h"
#include "downloads/ui/BPDownloadSaveToController.h"
#include "downloads/ui/BPMediaPreviewViewController.h"
#include "foundation/Strings.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "support/TestHTTPServer.h"
#include "uikit/ScriptedWebViewEngine.h"
#include "uikit/TextField.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;

class MediaPreview : public ::testing::Test {
protected:
    void SetUp() override {
        services = dltest::installServices();
        BPDownloadManager::instance()->setClearFinishedDownloads(0);
        server.routePrefix("/", [](const support::TestHTTPRequest&) { return support::TestHTTPResponse::text("ID3 bytes", "audio/mpeg"); });
        ZeltoMediaEngine::sharedEngine();
        ui::ScriptedWebViewEngine::installAsDefault(site);
        window = t::showWindow(ns::make<ui::ViewController>());
    }
    void TearDown() override {
        window = nullptr;
        ui::WebViewEngine::setDefaultFactory(nullptr);
    }
    // As the downloading browser opens it.
    void open(const std::string& url, const std::string& name, bool canDownload = true, bool autorename = true) {
        preview = ns::make<BPMediaPreviewViewController>();
        preview->setCanDownload(canDownload);
        window->rootViewController()->presentViewController(preview, true);
        preview->setURLToOpen(url);
        preview->setFileName(name);
        preview->setAutorename(autorename);
        preview->playMedia();
        t::settle();
    }
    std::string page() {
        auto engine = std::dynamic_pointer_cast<ui::ScriptedWebViewEngine>(preview->webView()->engine());
        auto p = engine ? engine->currentPage() : nullptr;
        return p ? p->html : std::string();
    }
    ns::Ref<BPDownloadSaveToController> dialog() {
        auto top = t::visibleViewController();
        return top ? ns::cast<BPDownloadSaveToController>(top) : nullptr;
    }

    ns::Ref<dltest::RecordingServices> services;
    support::TestHTTPServer server;
    ns::Ref<ui::ScriptedWebViewEngine::Site> site = ns::make<ui::ScriptedWebViewEngine::Site>();
    ns::Ref<ui::Window> window;
    ns::Ref<BPMediaPreviewViewController> preview;
};

} // namespace

TEST_F(MediaPreview, ThePagePlaysTheLinkInAnAudioElement) {
    std::string url = server.url("/song.mp3?a=1&b=\"2\"");
    open(url, "song.mp3");
    EXPECT_EQ(page(), "<center><audio src=\"" + ns::strings::escapingHTML(url) +
                          "\" controls autoplay style='vertical-align:middle' id='myvideo'></audio></center>");
    EXPECT_FALSE(preview->webView()->mediaPlaybackRequiresUserAction());
    EXPECT_TRUE(preview->webView()->mediaPlaybackAllowsAirPlay());
    EXPECT_FALSE(preview->webView()->scrollView()->isScrollEnabled());
    ui::Rect b = preview->view()->bounds();
    EXPECT_EQ(preview->webView()->frame(), ui::Rect(0, b.height() / 2, b.width(), b.height() / 2));
    EXPECT_EQ(preview->positionForBar(), 3);
    ASSERT_TRUE(t::tap("Done"));
    t::settle();
    EXPECT_FALSE(window->rootViewController()->presentedViewController());
}

TEST_F(MediaPreview, DownloadOpensTheDialogAndSavingClosesBothScreens) {
    open(server.url("/song.mp3"), "song.mp3", true, true);
    ASSERT_TRUE(t::tap("Download"));
    t::settle();
    auto d = dialog();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->URL(), server.url("/song.mp3"));
    EXPECT_EQ(d->fileName(), "song.mp3");
    EXPECT_TRUE(d->autorename());
    // Cancelling the dialog leaves the preview open.
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
    EXPECT_EQ(t::visibleViewController(), preview);
    ASSERT_TRUE(t::tap("Download"));
    t::settle();
    ASSERT_TRUE(dialog());
    ASSERT_TRUE(t::tap("Save"));
    t::settle();
    EXPECT_FALSE(window->rootViewController()->presentedViewController());
    auto downloads = BPDownloadManager::instance()->downloads();
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0]->fileName(), "song.mp3");
}

TEST_F(MediaPreview, AVideoNameLeavesTheDialogsOwnRenamingAndDownloadCanBeOff) {
    open(server.url("/clip.mp4"), "clip.mp4", true, true);
    ASSERT_TRUE(t::tap("Download"));
    t::settle();
    ASSERT_TRUE(dialog());
    EXPECT_FALSE(dialog()->autorename());
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
    ASSERT_TRUE(t::tap("Done"));
    t::settle();
    open(server.url("/song.mp3"), "song.mp3", false);
    ASSERT_TRUE(t::tap("Download"));
    t::settle();
    EXPECT_EQ(t::visibleViewController(), preview);
    preview->setURLToOpen(std::nullopt);
    preview->setCanDownload(true);
    preview->downloadClick();
    t::settle();
    EXPECT_EQ(t::visibleViewController(), preview);
}

TEST_F(MediaPreview, ARenamedLinkIsQueuedWithTheExtensionAndNeverLeavesItsFolder) {
    open(server.url("/song.mp3"), "song.mp3");
    auto alert = ns::make<ui::AlertView>("", "", ns::Weak<ui::AlertViewDelegate>(), std::string("Cancel"), std::vector<std::string>{"OK"});
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    alert->setTag(1);
    alert->textFieldAtIndex(0)->setText("  ../night  ");
    preview->didDismissWithButtonIndex(*alert, 1);
    t::settle();
    auto downloads = BPDownloadManager::instance()->downloads();
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0]->fileName().find('/'), std::string::npos);
    EXPECT_NE(downloads[0]->fileName().find("night.mp3"), std::string::npos);
    EXPECT_FALSE(window->rootViewController()->presentedViewController());
}
