// The downloading browser's navigation filter: audio links are probed with a test
// request whose answer decides between the offer and the page, the answer kinds
// that count as downloads, and the blocked domain.
#include <gtest/gtest.h>

#include "DownloadTestSupport.h"
#include "core/settings/MDSettings.h"
#include "downloads/logic/BPDownloadManager.h"
#include "downloads/ui/ZQBrowserViewController.h"
#include "foundation/URLRequest.h"
#include "foundation/UserDefaults.h"
#include "support/TestHTTPServer.h"
#include "uikit/ActionSheet.h"
#include "uikit/AlertView.h"
#include "uikit/ScriptedWebViewEngine.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;
using Response = support::TestHTTPResponse;

class LinkInterceptionTest : public ::testing::Test {
protected:
    support::TestHTTPServer server;
    ns::Ref<dltest::RecordingServices> services = dltest::installServices();
    ns::Ref<ui::ScriptedWebViewEngine::Site> site = ns::make<ui::ScriptedWebViewEngine::Site>();
    // The default interception rule, under which audio links are tested first.
    ns::Ref<ZQBrowserViewController> browser;
    ns::Ref<ui::Window> window;

    void SetUp() override {
        // Every address the page view loads is a page.
        site->setPageProvider([](const ns::URLRequest&) {
            ui::ScriptedWebViewEngine::Page page;
            page.title = "Page";
            return std::optional(page);
        });
        ui::ScriptedWebViewEngine::installAsDefault(site);
        MDSettings::instance()->setBrsDownloadingMode(1);
        MDSettings::instance()->setHomePage("about:blank");
        browser = ns::make<ZQBrowserViewController>();
        window = t::showWindow(browser);
        t::settle();
    }
    // A tap on a link to url: what the filter answers at once.
    bool follow(const std::string& url) {
        auto request = ns::URLRequest::requestWithURL(ns::URL::URLWithString(url));
        return browser->webViewShouldStartLoad(*browser->webView(), request, ui::WebViewNavigationType::LinkClicked);
    }
    // Lets a test request in flight come back: to an offer (its sheet) or to the page.
    void settleProbe() {
        ASSERT_TRUE(t::runUntil([&] { return ui::ActionSheet::topSheet() || !browser->ignoreRequests(); }, 10));
        t::settle();
    }
    std::string sheetTitle() {
        auto sheet = ui::ActionSheet::topSheet();
        return sheet ? sheet->title() : "";
    }
    void closeSheet() {
        if (ui::ActionSheet::topSheet()) {
            ASSERT_TRUE(t::tap("Cancel"));
        }
        t::settle();
    }
};

TEST_F(LinkInterceptionTest, AnAudioLinkIsTestedFirstAndAPageAnswerLoadsItOnce) {
    server.serveBody("/a/song.mp3", "<html>not a song</html>", "text/html");
    const std::string url = server.url("/a/song.mp3");
    EXPECT_FALSE(follow(url)) << "refused while the test request runs";
    EXPECT_TRUE(browser->ignoreRequests());
    settleProbe();
    EXPECT_EQ(server.requestsFor("/a/song.mp3").size(), 1u);
    EXPECT_FALSE(ui::ActionSheet::topSheet());
    // The page view was asked to load it, and the filter let it through once.
    ASSERT_TRUE(browser->webView()->request());
    EXPECT_EQ(browser->webView()->request()->URL()->absoluteString(), url);
    // The next time it is tested again.
    EXPECT_FALSE(follow(url));
    settleProbe();
    EXPECT_EQ(server.requestsFor("/a/song.mp3").size(), 2u);
}

TEST_F(LinkInterceptionTest, TheTestAnswersThatCountAsDownloads) {
    auto withType = [](const std::string& type, const std::string& disposition = "") {
        return [type, disposition](const support::TestHTTPRequest&) {
            auto r = Response::text("bytes", type);
            if (!disposition.empty()) r.header("Content-Disposition", disposition);
            return r;
        };
    };
    server.route("/t/audio.mp3", withType("audio/mpeg"));
    server.route("/t/named.mp3", withType("application/x-download; name=my_song.mp3"));
    server.route("/t/unnamed.mp3", withType("application/x-download"));
    server.route("/t/stream.mp3", withType("application/octet-stream", "attachment; filename=\"clip.mp4\""));
    server.route("/t/notes.mp3", withType("application/octet-stream", "attachment; filename=\"notes.txt\""));
    server.redirect("/t/moved.mp3", "/t/audio.mp3");
    struct Case {
        const char* path;
        std::optional<std::string> offered; // the name offered, or nothing (loaded as a page)
        std::string offeredURL;
    };
    const Case cases[] = {
        {"/t/audio.mp3", "audio.mp3", "/t/audio.mp3"},
        {"/t/named.mp3", "my_song.mp3", "/t/named.mp3"},
        {"/t/unnamed.mp3", std::nullopt, ""},
        {"/t/stream.mp3", "clip.mp4", "/t/stream.mp3"},
        {"/t/notes.mp3", std::nullopt, ""},
        {"/t/moved.mp3", "audio.mp3", "/t/audio.mp3"}, // the address after the redirect
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_FALSE(follow(server.url(c.path)));
        settleProbe();
        if (c.offered) {
            EXPECT_EQ(browser->downloadFileName(), c.offered);
            EXPECT_EQ(browser->downloadURL(), server.url(c.offeredURL));
            EXPECT_EQ(sheetTitle(), "Download options\n" + *c.offered);
        } else {
            EXPECT_FALSE(ui::ActionSheet::topSheet());
            EXPECT_EQ(browser->webView()->request()->URL()->absoluteString(), server.url(c.path));
        }
        closeSheet();
    }
}

TEST_F(LinkInterceptionTest, TheBlockedDomainIsNeverLoadedNorProbed) {
    server.serveBody("/b/clip.mp4", "video", "video/mp4");
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("127.0.0.1:" + std::to_string(server.port()) + "/b/"),
                                                        "ZQBlockedDomain");
    for (const char* path : {"/b/clip.mp4", "/b/song.mp3", "/b/page.html"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(follow(server.url(path)));
        t::settle();
        EXPECT_FALSE(browser->ignoreRequests());
        EXPECT_FALSE(ui::ActionSheet::topSheet());
        EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    }
    EXPECT_TRUE(server.requests().empty());
    // Elsewhere the same kind of link is offered.
    EXPECT_FALSE(follow(server.url("/c/clip.mp4")));
    t::settle();
    EXPECT_EQ(browser->downloadFileName(), "clip.mp4");
    closeSheet();
}

} // namespace
