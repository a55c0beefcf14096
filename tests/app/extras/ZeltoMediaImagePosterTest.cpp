// The cover uploader against a local image host: the multipart form it sends, the
// two pages it reads the link from, and every way the upload can fail.
#include <gtest/gtest.h>

#include <atomic>

#include "extras/sharing/ZeltoMediaImagePoster.h"
#include "foundation/Clock.h"
#include "foundation/UserDefaults.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"
#include "uikit/Color.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/ImageCodec.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

// A 120 by 80 cover with a gradient, as JPEG.
ns::Bytes coverJPEG() {
    ui::beginImageContext({120, 80}, true, 1);
    for (int x = 0; x < 120; x += 10) {
        ui::Color::colorWithRed(x / 120.0, 0.3, 1 - x / 120.0)->setFill();
        ui::rectFill(ui::Rect(x, 0, 10, 80));
    }
    auto image = ui::imageFromCurrentImageContext();
    ui::endImageContext();
    return ui::JPEGRepresentation(image, 0.9);
}

struct Recorder : ZeltoMediaImagePosterDelegate {
    int calls = 0;
    std::optional<std::string> link;
    void imageLinkDidReceive(const std::optional<std::string>& l) override {
        ++calls;
        link = l;
    }
};

// The parts of a multipart body: name -> (filename, content type, data).
struct Part {
    std::string filename, type, data;
};
std::map<std::string, Part> parseMultipart(const std::string& body, const std::string& boundary) {
    std::map<std::string, Part> parts;
    const std::string delim = "--" + boundary;
    std::size_t at = body.find(delim);
    while (at != std::string::npos) {
        at += delim.size();
        if (body.compare(at, 2, "--") == 0) break;
        at += 2; // \r\n
        std::size_t headersEnd = body.find("\r\n\r\n", at);
        std::string headers = body.substr(at, headersEnd - at);
        std::size_t next = body.find("\r\n" + delim, headersEnd);
        Part p;
        p.data = body.substr(headersEnd + 4, next - headersEnd - 4);
        auto value = [&](const std::string& key) {
            std::size_t k = headers.find(key + "=\"");
            if (k == std::string::npos) return std::string();
            k += key.size() + 2;
            return headers.substr(k, headers.find('"', k) - k);
        };
        std::size_t ct = headers.find("Content-Type: ");
        if (ct != std::string::npos) p.type = headers.substr(ct + 14);
        p.filename = value("filename");
        parts[value("name")] = p;
        at = next == std::string::npos ? next : next + 2;
    }
    return parts;
}

struct HostFixture {
    support::TestHTTPServer server;
    std::atomic<int> pageFetches{0};
    ns::Ref<Recorder> recorder = ns::make<Recorder>();
    ns::Ref<ZeltoMediaImagePoster> poster = ns::make<ZeltoMediaImagePoster>();

    HostFixture() {
        ns::Clock::setVirtual(true);
        ns::UserDefaults::standardUserDefaults()->setObject(ns::Value(server.url("")), ZQImageHostURLKey);
        server.route("/upload.php", [this](const support::TestHTTPRequest&) {
            return support::TestHTTPResponse::text("<html><a href=\"" + server.url("/view/abc") +
                                                       "\">your image</a> <a href=\"http://elsewhere/\">x</a></html>",
                                                   "text/html");
        });
        server.route("/view/abc", [this](const support::TestHTTPRequest&) {
            ++pageFetches;
            return support::TestHTTPResponse::text(
                "<img src=\"/logo.png\"><p>src</p><img id=\"pic\" alt=\"cover\" SRC=\"images/abc.jpg\">",
                "text/html; charset=iso-8859-1");
        });
    }
    bool post(const ns::Bytes& jpeg) { return poster->postImage(jpeg, recorder); }
    // On real events only: moving virtual time could run the upload's 10 s timeout
    // before a loaded machine's server answered.
    void waitForAnswer() { ASSERT_TRUE(support::runUntil([&] { return recorder->calls > 0; }, 15)); }
};

} // namespace

TEST(ZeltoMediaImagePoster, UploadsTheCoverWithTheFormAndHandsOverTheHostedImagesAddress) {
    HostFixture f;
    ns::Bytes jpeg = coverJPEG();
    ASSERT_EQ(ui::ImageCodec::sniff(jpeg.data(), jpeg.size()), ui::ImageCodec::Format::JPEG);
    ASSERT_TRUE(f.post(jpeg));
    f.waitForAnswer();
    EXPECT_EQ(f.recorder->calls, 1);
    ASSERT_TRUE(f.recorder->link);
    EXPECT_EQ(*f.recorder->link, f.server.url("/images/abc.jpg"));
    EXPECT_FALSE(f.poster->connection());

    auto uploads = f.server.requestsFor("/upload.php");
    ASSERT_EQ(uploads.size(), 1u);
    const auto& r = uploads[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.header("Content-Type"), "multipart/form-data; boundary=--BPboundaryolololololololo");
    EXPECT_EQ(r.header("Accept"), "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8");
    std::string origin = f.server.url("");
    origin.pop_back();
    EXPECT_EQ(r.header("Origin"), origin);
    EXPECT_EQ(r.header("Referer"), f.server.url("/host.php"));
    EXPECT_NE(r.header("User-Agent").find("iPhone OS 6_0"), std::string::npos);
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    // Every delimiter line starts with four hyphens.
    EXPECT_EQ(r.body.rfind("----BPboundaryolololololololo\r\n", 0), 0u);
    EXPECT_NE(r.body.find("\r\n----BPboundaryolololololololo--\r\n"), std::string::npos);
    auto parts = parseMultipart(r.body, "--BPboundaryolololololololo");
    ASSERT_EQ(parts.size(), 5u);
    EXPECT_EQ(parts["imgcontent"].data, "safe");
    EXPECT_EQ(parts["MAX_FILE_SIZE"].data, " ");
    EXPECT_EQ(parts["action"].data, "1");
    EXPECT_EQ(parts["img_resize"].data, "");
    const Part& file = parts["userfile[]"];
    EXPECT_EQ(file.filename, ZeltoMediaImagePoster::hashFromData(jpeg));
    EXPECT_EQ(file.type, "image/jpeg");
    ASSERT_EQ(file.data, std::string(jpeg.begin(), jpeg.end()));
    auto decoded = ui::ImageCodec::decode(ns::Bytes(file.data.begin(), file.data.end()));
    ASSERT_TRUE(decoded.bitmap);
    EXPECT_EQ(decoded.bitmap->width(), 120);
}

TEST(ZeltoMediaImagePoster, FileNamesFollowTheHash) {
    struct Case {
        std::uint32_t hash;
        const char* name;
    };
    const Case cases[] = {{12345, "12345.jpg"}, {42, "image.jpg"}, {9999, "image.jpg"}, {10000, "10000.jpg"},
                          {2147483648u, "-2147483648.jpg"}, {4294967295u, "-1.jpg"}};
    for (const auto& c : cases) EXPECT_EQ(ZeltoMediaImagePoster::fileNameForHash(c.hash), c.name) << c.hash;
    ns::Bytes a{1, 2, 3}, b{1, 2, 4};
    EXPECT_NE(ZeltoMediaImagePoster::hashOfData(a), ZeltoMediaImagePoster::hashOfData(b));
    EXPECT_EQ(ZeltoMediaImagePoster::hashOfData(a), ZeltoMediaImagePoster::hashOfData(ns::Bytes{1, 2, 3}));
}

TEST(ZeltoMediaImagePoster, ThePagePatterns) {
    using P = ZeltoMediaImagePoster;
    EXPECT_EQ(P::getImagePageLink("x <a href=\"http://h/a\">1</a> <a href=\"http://h/b\">"), "http://h/a");
    EXPECT_EQ(P::getImagePageLink("<a href=\"https://h/a\">"), std::nullopt);
    EXPECT_EQ(P::getImagePageLink("<a href=\"http://h/a"), std::nullopt);
    EXPECT_EQ(P::getImagePageLink(""), std::nullopt);
    EXPECT_EQ(P::getImageLink("<img src=\"no\"><img id=x SRC=\"V.jpg\">"), "V.jpg");
    EXPECT_EQ(P::getImageLink("<img src=\"only-before\">"), std::nullopt);
    EXPECT_EQ(P::getImageLink("<img id=\"a\">"), std::nullopt);
    EXPECT_EQ(P::getImageLink("<img id=\"a\" src=\"open"), std::nullopt);
}

TEST(ZeltoMediaImagePoster, FailuresGiveNullOnce) {
    struct Case {
        const char* name;
        std::function<void(HostFixture&)> set;
        bool pageFetched;
    };
    const Case cases[] = {
        {"no anchor",
         [](HostFixture& f) {
             f.server.route("/upload.php", [](const support::TestHTTPRequest&) {
                 return support::TestHTTPResponse::text("<html>Upload failed</html>", "text/html");
             });
         },
         false},
        {"page without the tag",
         [](HostFixture& f) {
             f.server.route("/view/abc", [&f](const support::TestHTTPRequest&) {
                 ++f.pageFetches;
                 return support::TestHTTPResponse::text("<img src=\"x\">", "text/html");
             });
         },
         true},
        {"page gone",
         [](HostFixture& f) {
             f.server.route("/upload.php", [](const support::TestHTTPRequest&) {
                 return support::TestHTTPResponse::text("<a href=\"http://127.0.0.1:9/view\">", "text/html");
             });
         },
         false},
        {"host down", [](HostFixture&) {
             ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("http://127.0.0.1:9"), ZQImageHostURLKey);
         }, false},
    };
    for (const auto& c : cases) {
        HostFixture f;
        c.set(f);
        ASSERT_TRUE(f.post(coverJPEG())) << c.name;
        f.waitForAnswer();
        t::wait(1);
        EXPECT_EQ(f.recorder->calls, 1) << c.name;
        EXPECT_EQ(f.recorder->link, std::nullopt) << c.name;
        EXPECT_EQ(f.pageFetches.load() > 0, c.pageFetched) << c.name;
    }
}

TEST(ZeltoMediaImagePoster, AStalledUploadTimesOutAfterTenSeconds) {
    HostFixture f;
    f.server.route("/upload.php", [](const support::TestHTTPRequest&) {
        auto r = support::TestHTTPResponse::text("late");
        r.stallSeconds = 30;
        return r;
    });
    ASSERT_TRUE(f.post(coverJPEG()));
    ASSERT_TRUE(t::runUntil([&] { return f.server.requestCount() >= 1; }));
    t::wait(9);
    EXPECT_EQ(f.recorder->calls, 0);
    ASSERT_TRUE(t::runUntil([&] { return f.recorder->calls > 0; }, 5));
    EXPECT_EQ(f.recorder->link, std::nullopt);
}

TEST(ZeltoMediaImagePoster, CancelAndAClearedDelegateStopTheCall) {
    {
        HostFixture f;
        ASSERT_TRUE(f.post(coverJPEG()));
        f.poster->cancel();
        t::wait(2);
        EXPECT_EQ(f.recorder->calls, 0);
        EXPECT_FALSE(f.poster->connection());
    }
    HostFixture f;
    ASSERT_TRUE(f.post(coverJPEG()));
    f.poster->setDelegate({});
    ASSERT_TRUE(t::runUntil([&] { return f.pageFetches.load() >= 1; }));
    t::wait(2);
    EXPECT_EQ(f.recorder->calls, 0);
}

TEST(ZeltoMediaImagePoster, AnUploadThatCannotStartTellsTheEarlierDelegate) {
    HostFixture f;
    auto earlier = ns::make<Recorder>();
    f.poster->setDelegate(earlier);
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("not a url at all \x01"), ZQImageHostURLKey);
    EXPECT_FALSE(f.post(coverJPEG()));
    EXPECT_EQ(earlier->calls, 1);
    EXPECT_EQ(f.recorder->calls, 0);
    EXPECT_EQ(f.poster->delegate().lock(), earlier);
}
