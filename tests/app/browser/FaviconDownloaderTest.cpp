// The page icon finder against pages and icons served on 127.0.0.1 by the headless
// browser. The browser runs on the real clock; every wait is bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <mutex>

#include "bookmarks/Bookmark.h"
#include "browser/FaviconDownloader.h"
#include "foundation/Clock.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/GraphicsContext.h"
#include "foundation/DataIO.h"
#include "support/MediaFixtures.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"
#include "support/TestHTTPServer.h"

namespace {

// At scale 1 a point is a pixel, so the sizes the tests compare are the pixel sizes asked for. The
// context is not opaque, so an alpha of 0 gives a fully transparent image.
ns::Ref<ui::Image> solid(int w, int h, double r, double g, double b, double a = 1) {
    auto ctx = ui::GraphicsContext::imageContext(ui::Size{double(w), double(h)}, false, 1);
    ctx->setRGBFillColor(r, g, b, a);
    ctx->fillRect(ui::Rect(0, 0, w, h));
    return ctx->makeUIImage();
}

std::string png(int w, int h, double r = 0, double g = 0, double b = 1) {
    auto bytes = ui::PNGRepresentation(solid(w, h, r, g, b));
    return std::string(bytes.begin(), bytes.end());
}

// Shared by the test and the finder's callback, hence the lock. The call count is there to catch a
// finder that answers twice.
struct Result {
    std::mutex lock;
    bool done = false;
    int calls = 0;
    ns::Ref<ui::Image> image;
    bool precomposed = false;
};

class FaviconDownloaderTest : public ::testing::Test {
protected:
    support::TestHTTPServer server;

    void SetUp() override {
        if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
        ui::ChromiumWebViewEngine::installAsDefault();
    }
    // Starts a search and runs the loop until the answer is in. The callback holds its own share
    // of the result, so an answer that comes after the wait has run out still has somewhere to go.
    // In that case the failure is recorded and the result returned has no image.
    std::shared_ptr<Result> find(const std::string& url) {
        auto result = std::make_shared<Result>();
        FaviconDownloader::faviconImageWithUrl(ns::URL::URLWithString(url), [result](ns::Ref<ui::Image> i, bool p) {
            std::lock_guard l(result->lock);
            result->image = std::move(i);
            result->precomposed = p;
            result->done = true;
            ++result->calls;
        });
        EXPECT_TRUE(support::runUntil([&] {
            std::lock_guard l(result->lock);
            return result->done;
        }, 30));
        return result;
    }
    // Replaces what is served at the one page address, so each case of a table can set its own
    // links before calling find.
    void page(const std::string& head) {
        server.serveBody("/page", "<!doctype html><html><head><title>p</title>" + head + "</head><body>x</body></html>",
                         "text/html");
    }
};

TEST_F(FaviconDownloaderTest, LinkOrderBeatsSizeAndSizesPickWithinAKind) {
    // The kind of link decides first and the size only within a kind: a 57 wide precomposed icon
    // wins over a 114 wide touch icon, but loses to a 114 wide precomposed one. The second case
    // also mixes upper and lower case in the link kind and uses a relative address that resolves
    // to /p114.png.
    struct Case {
        const char* name;
        std::string head;
        double expectedWidth;
    } cases[] = {
        {"precomposed before a larger touch icon",
         "<link rel='apple-touch-icon-precomposed' sizes='57x57' href='/p57.png'>"
         "<link rel='apple-touch-icon' sizes='114x114' href='/a114.png'>",
         57},
        {"the larger of two precomposed",
         "<link rel='Apple-Touch-Icon-Precomposed' sizes='57x57' href='/p57.png'>"
         "<link rel='apple-touch-icon-precomposed' sizes='114x114' href='sub/../p114.png'>",
         114},
        {"a touch icon before the page's icon link",
         "<link rel='shortcut icon' href='/i64.png'><link rel='apple-touch-icon' href='/a114.png'>", 114},
        {"the page's icon link", "<link rel='icon' href='/i64.png'>", 64},
    };
    server.serveBody("/p57.png", png(57, 57), "image/png");
    server.serveBody("/p114.png", png(114, 114), "image/png");
    server.serveBody("/a114.png", png(114, 114), "image/png");
    server.serveBody("/i64.png", png(64, 64), "image/png");
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        page(c.head);
        auto r = find(server.url("/page"));
        ASSERT_TRUE(r->image);
        // True even for the plain icon link, so the flag does not repeat the kind of link. It goes
        // with the size of the icon, and all the icons here are large enough.
        EXPECT_TRUE(r->precomposed);
        EXPECT_EQ(r->image->size().width, c.expectedWidth);
        EXPECT_EQ(r->calls, 1);
    }
}

TEST_F(FaviconDownloaderTest, WithoutLinksTheDefaultPathsAreTriedAndASmallIconBecomesItsColour) {
    page("");
    server.serveBody("/favicon.ico", png(16, 16, 1, 0, 0), "image/png");
    auto r = find(server.url("/page"));
    ASSERT_TRUE(r->image);
    EXPECT_FALSE(r->precomposed);
    // A 16 by 16 icon is too small to show, so the answer is an image one pixel wide in the icon's
    // average colour, here pure red.
    EXPECT_EQ(r->image->size().width, 1);
    auto p = r->image->uprightBitmap()->pixel(0, 0);
    EXPECT_EQ(p.r, 255);
    EXPECT_EQ(p.b, 0);
    std::vector<std::string> asked;
    for (auto& q : server.requests())
        if (q.target != "/page") asked.push_back(q.target);
    std::vector<std::string> expected{"/apple-touch-icon-precomposed.png", "/apple-touch-icon.png", "/favicon.ico"};
    // The page itself may ask for its icon too; the finder's requests come in this order.
    std::vector<std::string> finders;
    // Keeps the three default paths and drops immediate repeats. If the browser asks for
    // /favicon.ico on its own first, the list is favicon, precomposed, touch, favicon, and its
    // last three are the finder's requests in order. The minimum below guards against a list
    // shorter than three.
    for (auto& a : asked)
        if (std::find(expected.begin(), expected.end(), a) != expected.end() &&
            (finders.empty() || finders.back() != a))
            finders.push_back(a);
    EXPECT_EQ(std::vector<std::string>(finders.end() - std::min<std::size_t>(3, finders.size()), finders.end()), expected);
}

// Most sites have no touch icon, only an icon file at the default path.
TEST_F(FaviconDownloaderTest, AnIconFileAtTheDefaultPathGivesItsLargestEntrysColour) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    // The two entries differ in colour so that the answer tells which was used: blue means the 32
    // pixel one, although the red one comes first.
    std::string ico = support::media::makeIcon(dir.path(), "favicon.ico", {{16, 16, "red", false}, {32, 32, "blue", true}});
    ASSERT_FALSE(ico.empty());
    page("");
    server.serveBody("/favicon.ico", *ns::DataIO::readText(ico), "image/x-icon");
    auto r = find(server.url("/page"));
    ASSERT_TRUE(r->image);
    EXPECT_FALSE(r->precomposed);
    auto p = r->image->uprightBitmap()->pixel(0, 0);
    EXPECT_EQ(p.b, 255);
    EXPECT_EQ(p.r, 0);
}

TEST_F(FaviconDownloaderTest, BoundsOfLargeIcons) {
    // Both sides must reach 50. At 49 by 60 or 60 by 49 one side falls short and the flag is
    // false, but an image is still given.
    struct Case {
        int w, h;
        bool large;
    } cases[] = {{50, 50, true}, {49, 60, false}, {60, 49, false}};
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        page("<link rel='apple-touch-icon' href='/icon.png'>");
        server.serveBody("/icon.png", png(c.w, c.h), "image/png");
        auto r = find(server.url("/page"));
        ASSERT_TRUE(r->image);
        EXPECT_EQ(r->precomposed, c.large);
    }
}

TEST_F(FaviconDownloaderTest, NothingUsableGivesNil) {
    // Icons that are not images, too large, or not on the web are skipped.
    page("<link rel='apple-touch-icon-precomposed' href='data:image/png;base64,AAAA'>"
         "<link rel='apple-touch-icon' href='/huge.png'><link rel='icon' href='/text.ico'>");
    // One byte over the limit, the smallest size that has to be refused.
    server.serveBody("/huge.png", std::string(FaviconDownloader::kMaxIconBytes + 1, 'x'), "image/png");
    server.serveBody("/text.ico", "not an image", "image/x-icon");
    auto r = find(server.url("/page"));
    EXPECT_FALSE(r->image);
    EXPECT_FALSE(r->precomposed);

    // A page that does not load; an address that is not a web page.
    std::string dead;
    {
        // The server lives just for this block. Its address is kept after it has shut down, which
        // gives a page that cannot be reached.
        support::TestHTTPServer closed;
        dead = closed.url("/page");
    }
    r = find(dead);
    EXPECT_FALSE(r->image);
    r = find("file:///etc/hostname");
    EXPECT_FALSE(r->image);
    EXPECT_EQ(r->calls, 1);
}

TEST_F(FaviconDownloaderTest, AverageColourLeavesOutWhiteAndIsWhiteWithoutPixels) {
    auto half = ui::GraphicsContext::imageContext(ui::Size{10, 10}, false, 1);
    half->setRGBFillColor(0, 0.5, 1, 1);
    // Were white counted, the half-filled image would average to about 0.5, 0.75, 1. Leaving it
    // out gives back the fill colour, 0, 0.5, 1.
    half->fillRect(ui::Rect(0, 0, 10, 5)); // the rest stays transparent, counted as white
    ui::Float r, g, b, a;
    FaviconDownloader::averageImageColor(half->makeUIImage())->getRed(&r, &g, &b, &a);
    EXPECT_NEAR(r, 0, 0.01);
    EXPECT_NEAR(g, 0.5, 0.01);
    EXPECT_NEAR(b, 1, 0.01);
    // An all white image, a fully transparent one and no image at all leave no pixels to average.
    // White with full alpha has four components of 1, hence the sum of 4.
    for (auto image : {solid(8, 8, 1, 1, 1), solid(8, 8, 0, 0, 0, 0), ns::Ref<ui::Image>()}) {
        FaviconDownloader::averageImageColor(image)->getRed(&r, &g, &b, &a);
        EXPECT_EQ(r + g + b + a, 4);
    }
}

TEST_F(FaviconDownloaderTest, ABookmarkStoresThePagesIcon) {
    FaviconDownloader::install();
    page("<link rel='apple-touch-icon' sizes='72x72' href='/touch.png'>");
    server.serveBody("/touch.png", png(72, 72, 0, 1, 0), "image/png");
    auto b = Bookmark::bookmarkWithName("site", server.url("/page"));
    // Empty until the callback runs, so the wait can tell an answer of false from no answer yet.
    std::optional<bool> ok;
    b->updateFaviconWithCompletion([&](bool r) { ok = r; });
    ASSERT_TRUE(support::runUntil([&] { return ok.has_value(); }, 30));
    EXPECT_TRUE(*ok);
    // At 72 by 72 the icon counts as large, and the stored file's name records that.
    EXPECT_NE(b->faviconFileName().find("-precomposed.png"), std::string::npos);
    auto icon = b->favicon();
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size().width, 72);
    // The fetcher is shared by all bookmarks, so it is taken out again to keep later tests from
    // going through the finder.
    Bookmark::setFaviconFetcher(nullptr);
}

} // namespace
