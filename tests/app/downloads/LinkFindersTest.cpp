// The page link finders: direct links and their names, the scan of a page's HTML,
// and the scripts and the probe on real pages in the product engine, served on 127.0.0.1.
#include <gtest/gtest.h>

#include "downloads/ui/BPDownloadHelper.h"
#include "foundation/Clock.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/WebView.h"

namespace {

using Response = support::TestHTTPResponse;
using Links = std::vector<std::string>;

TEST(LinkFindersTest, DirectLinksAndTheirNames) {
    struct Case {
        std::string url;
        bool direct;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"http://host/path/Song.MP3?x=1", true, "Song.MP3"},
        {"http://host/watch?v=1", false, std::nullopt},
        {"  http://host/a/clip.mp4\n", true, "clip.mp4"},
        {"http://host/page.html", true, "page.html"},
        {"http://host/My%20Clip.mp4", true, "My Clip.mp4"},
        {"http://host/a%2F..%2Fevil.mp4", true, "evil.mp4"},
        {"http://host/archive.zip#frag", false, "archive.zip"},
        {"http://host/noext", false, std::nullopt},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(BPDownloadHelper::isDirectLink(c.url), c.direct);
        EXPECT_EQ(BPDownloadHelper::fileNameFromDirectLink(c.url), c.name);
    }
    EXPECT_EQ(BPDownloadHelper::removeForbiddenSymbolsFromFileName("a/b\\c:d?e"), "a_b_c_d_e");
}

TEST(LinkFindersTest, TheScanTakesTheFirstPatternThatMatches) {
    struct Case {
        const char* what;
        std::string html;
        Links found;
    };
    const Case cases[] = {
        {"quoted, in order, once", R"(<a href="http://h/a.mp4">x</a><a href="http://h/b.MOV">y</a><a href="http://h/a.mp4">)",
         {"http://h/a.mp4", "http://h/b.MOV"}},
        {"quoted ones hide unquoted ones", R"(<a href="http://h/a.mp4">x</a> see http://h/c.mp4 here)", {"http://h/a.mp4"}},
        {"a query after the extension", R"(<a href="http://h/a.mp4?t=1&amp;u=2">)", {"http://h/a.mp4?t=1&u=2"}},
        {"unquoted", "play http://h/c.mp4 now", {"http://h/c.mp4"}},
        {"escaped addresses", "var u='http%3A%2F%2Fh%2Fd.mp4%22'; \"http%3A%2F%2Fh%2Fe.mp4\"", {"http://h/e.mp4"}},
        {"not media", R"(<a href="http://h/a.html">)", {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(BPDownloadHelper::findLinksInHTML("mp4|mov", c.html), c.found);
    }
}

class Reports : public ns::Object, public BPDownloadHelperDelegate {
public:
    std::vector<std::string> got;
    void directLinkReady(BPDownloadHelper&, const std::string& url, const std::string& name, std::int64_t length,
                         const std::string& mime, ui::Point p) override {
        got.push_back("ready " + url + " " + name + " " + std::to_string(length) + " " + mime + " " +
                      std::to_string(int(p.x)));
    }
    void linkNotFound(BPDownloadHelper&, ui::Point) override { got.push_back("not found"); }
    void needToLoadInWebView(BPDownloadHelper&, const std::string& link, ui::Point) override {
        got.push_back("load " + link);
    }
};

std::string box(const std::string& tag, int x, int y, const std::string& attrs, const std::string& inner = "") {
    return "<" + tag + " " + attrs + " style='position:absolute;left:" + std::to_string(x) + "px;top:" +
           std::to_string(y) + "px;width:10px;height:10px;display:block'>" + inner + "</" + tag + ">";
}

class PageFindersTest : public ::testing::Test {
protected:
    support::TestHTTPServer server;
    ns::Ref<ui::WebView> web;
    ns::Ref<Reports> reports = ns::make<Reports>();

    void SetUp() override {
        if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
        ns::Clock::setVirtual(true);
        server.serveBody("/clip.mp4", std::string(1000, 'v'), "video/mp4");
        server.redirect("/local.mp4", "file:///etc/passwd");
        ui::ChromiumWebViewEngine::installAsDefault();
        web = ns::make<ui::WebView>(ui::Rect(0, 0, 320, 480));
    }
    void TearDown() override { web = nullptr; }
    void show(const std::string& body) {
        server.serveBody("/page", "<!doctype html><html><head><title>Finders</title></head>"
                                  "<body style='margin:0'>" + body + "</body></html>", "text/html");
        web->loadRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(server.url("/page"))));
        ASSERT_TRUE(support::runUntil([&] {
            return !web->isLoading() && web->stringByEvaluatingJavaScriptFromString(
                                            "location.href + ' ' + document.readyState") == server.url("/page") + " complete";
        }, 15));
    }
    std::string probe(ui::Point p) {
        auto helper = ns::make<BPDownloadHelper>();
        helper->setDelegate(reports);
        helper->findDownload(web, p);
        helper.reset();
        EXPECT_TRUE(support::runUntil([&] { return !reports->got.empty(); }, 15));
        support::runUntil([] { return false; }, 0.2);
        EXPECT_EQ(reports->got.size(), 1u) << "exactly one report";
        return reports->got.empty() ? "" : std::exchange(reports->got, {}).front();
    }
};

TEST_F(PageFindersTest, LinksAreFoundAroundThePressInTheirOrder) {
    show(box("a", 110, 100, "href='/left.mp4'") + box("a", 185, 185, "href='/upleft.mp4'") +
         box("a", 215, 215, "href='/downright.mp4'") + box("img", 50, 300, "src='/pic.jpg'"));
    EXPECT_EQ(BPDownloadHelper::getLinkAtPoint({130, 105}, *web), server.url("/left.mp4")) << "15 points to the left";
    EXPECT_EQ(BPDownloadHelper::getLinkAtPoint({200, 200}, *web), server.url("/upleft.mp4"));
    EXPECT_EQ(BPDownloadHelper::getLinkAtPoint({20, 20}, *web), std::nullopt);
    EXPECT_EQ(BPDownloadHelper::getImageByWebViewCoordinates({55, 305}, *web), server.url("/pic.jpg"));
    EXPECT_EQ(BPDownloadHelper::getImageByWebViewCoordinates({80, 305}, *web), std::nullopt);
    EXPECT_EQ(BPDownloadHelper::tagsAtPoint({55, 305}, *web), "img, body, html, ");
}

TEST_F(PageFindersTest, TheProbeAsksTheLinkAndReportsOnce) {
    show(box("a", 100, 100, "href='/clip.mp4'") + box("a", 100, 200, "href='/local.mp4'") +
         box("a", 100, 300, "href='javascript:void(0)'") + box("a", 250, 300, "href='file:///etc/hosts'"));
    EXPECT_EQ(probe({105, 105}), "ready " + server.url("/clip.mp4") + " clip.mp4 1000 video/mp4 105");
    EXPECT_EQ(probe({105, 205}), "not found") << "a redirect off the web is not followed";
    EXPECT_EQ(probe({105, 305}), "not found");
    EXPECT_EQ(probe({255, 305}), "not found") << "local files are never asked";
    EXPECT_EQ(probe({20, 450}), "not found");
}

TEST_F(PageFindersTest, APlayVideoLinkStartsThePlayerAndTheVideoIsAsked) {
    show("<div id='player' style='position:absolute;left:80px;top:80px;width:60px;height:60px'></div>" +
         box("a", 100, 100, "href='javascript:playVideo()'") +
         "<script>function playVideo(){var v=document.createElement('video');v.src='/clip.mp4';"
         "v.style.width='60px';v.style.height='60px';document.getElementById('player').appendChild(v);}</script>");
    EXPECT_EQ(probe({105, 105}), "ready " + server.url("/clip.mp4") + " clip.mp4 1000 video/mp4 105");
    EXPECT_EQ(BPDownloadHelper::getVideoLinkAtPoint({90, 90}, *web), server.url("/clip.mp4"));
}

TEST_F(PageFindersTest, AllMediaLinksOfAPage) {
    show("<a href='http://127.0.0.1:1/a.mp4'>a</a> <a href='http://127.0.0.1:1/b.mp3'>b</a>"
         "<a href='http://127.0.0.1:1/c.m4v'>c</a>");
    EXPECT_EQ(BPDownloadHelper::findAllVideoLinks(*web), (Links{"http://127.0.0.1:1/a.mp4", "http://127.0.0.1:1/c.m4v"}));
    EXPECT_EQ(BPDownloadHelper::findAllAudioLinks(*web), (Links{"http://127.0.0.1:1/b.mp3"}));
    EXPECT_EQ(BPDownloadHelper::findAllMediaLinks(*web).size(), 3u);
}

} // namespace
