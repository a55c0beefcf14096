// Web-form uploads: the multipart body rewriting, the file picker, and a file
// chosen for a page's file input and posted to a server on 127.0.0.1.
#include <gtest/gtest.h>

#include <random>

#include "bookmarks/BrowserCurrentUserID.h"
#include "browser/BPBrowserViewController.h"
#include "browser/FAFilePickerViewController.h"
#include "browser/RequestBodyFile.h"
#include "core/BPUtils.h"
#include "foundation/Clock.h"
#include "foundation/FileManager.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/URL.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/NavigationController.h"
#include "uikit/TableView.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"
#include "support/TestHTTPServer.h"

namespace t = ui::testing;

namespace {

auto& fm() { return ns::FileManager::defaultManager(); }

std::string writeFile(const std::string& path, const std::string& content) {
    fm().createDirectoryAtPath(ns::strings::deletingLastPathComponent(path), true);
    EXPECT_TRUE(fm().createFileAtPath(path, ns::Bytes(content.begin(), content.end())));
    return path;
}

// Bytes that a text-only path would break: NULs, CR LF, the boundary's dashes.
std::string binaryContent(std::size_t size) {
    std::mt19937 gen(7);
    std::string s(size, '\0');
    for (auto& c : s) c = char(gen() & 0xff);
    s.replace(100, 6, "\r\n--\r\n");
    return s;
}

ns::Ref<ns::URLRequest> postWithBody(const std::string& body) {
    auto r = ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString("http://127.0.0.1/upload"));
    r->setHTTPMethod("POST");
    r->setHTTPBody(body);
    return r;
}

std::string bodyOf(const ns::Ref<ns::URLRequest>& r) { return std::string(r->HTTPBody().begin(), r->HTTPBody().end()); }

// The content of the part named name in a multipart body; nullopt when absent.
std::optional<std::string> partNamed(const std::string& body, const std::string& boundary, const std::string& name,
                                     std::string* headers = nullptr) {
    const std::string delimiter = "--" + boundary;
    std::size_t at = body.find(delimiter);
    while (at != std::string::npos) {
        std::size_t start = at + delimiter.size() + 2;
        std::size_t next = body.find("\r\n" + delimiter, start);
        if (next == std::string::npos) return std::nullopt;
        std::size_t split = body.find("\r\n\r\n", start);
        if (split != std::string::npos && split < next) {
            std::string head = body.substr(start, split - start);
            if (head.find("name=\"" + name + "\"") != std::string::npos) {
                if (headers) *headers = head;
                return body.substr(split + 4, next - split - 4);
            }
        }
        at = next + 2;
    }
    return std::nullopt;
}

} // namespace

TEST(RequestBodyFileTest, ARequestWithoutBodyGivesNothing) {
    auto r = ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString("http://127.0.0.1/"));
    EXPECT_EQ(ns::make<RequestBodyFile>()->requestWithHTTPBodyStreamFromrequest(r), nullptr);
}

TEST(RequestBodyFileTest, ContentWithoutLineEndsIsCopiedUnchanged) {
    for (std::size_t size : {std::size_t(300), RequestBodyFile::kReadSize * 2 + 5}) {
        SCOPED_TRACE(size);
        std::string body(size, 'x');
        body[size / 2] = '\r';
        auto rewriter = ns::make<RequestBodyFile>();
        auto out = rewriter->requestWithHTTPBodyStreamFromrequest(postWithBody(body));
        ASSERT_TRUE(out);
        EXPECT_EQ(bodyOf(out), body);
        EXPECT_EQ(out->valueForHTTPHeaderField("Content-Length"), std::to_string(size));
        EXPECT_EQ(rewriter->HTTPBodySize(), size);
    }
}

TEST(RequestBodyFileTest, TheHiddenPathsFileReplacesTheNextPart) {
    const std::string content = binaryContent(40000);
    const std::string path = writeFile(ns::strings::appendingPathComponent(BPUtils::documentsFolder(), "photo.png"), content);
    const std::string b = "----form7";
    auto part = [&](const std::string& name, const std::string& value) {
        return "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    };
    const std::string body = part("title", "Holiday") + part("FAInput", "picked") + part("FAInputHidden", path) +
                             part("picture", "placeholder") + part("comment", "line one\r\nline two") + "--" + b + "--\r\n";
    auto rewriter = ns::make<RequestBodyFile>();
    auto out = rewriter->requestWithHTTPBodyStreamFromrequest(postWithBody(body));
    ASSERT_TRUE(out);
    EXPECT_EQ(rewriter->boundary(), "--" + b);
    const std::string sent = bodyOf(out);
    std::string headers;
    auto file = partNamed(sent, b, "picture", &headers);
    ASSERT_TRUE(file);
    EXPECT_EQ(*file, content) << "byte for byte";
    EXPECT_NE(headers.find("filename=\"photo.png\""), std::string::npos) << headers;
    EXPECT_NE(headers.find("Content-Type: image/png"), std::string::npos) << headers;
    EXPECT_EQ(partNamed(sent, b, "title"), "Holiday");
    EXPECT_EQ(partNamed(sent, b, "comment"), "line one\r\nline two");
    EXPECT_FALSE(partNamed(sent, b, "FAInput"));
    EXPECT_EQ(sent.find("placeholder"), std::string::npos);
    EXPECT_EQ(sent.substr(sent.size() - b.size() - 6), "--" + b + "--\r\n");
    EXPECT_EQ(out->valueForHTTPHeaderField("Content-Length"), std::to_string(sent.size()));
    rewriter.reset();
    EXPECT_FALSE(fm().fileExistsAtPath(RequestBodyFile::folder())) << "the body files go with the rewriter";
}

TEST(FAFilePickerTest, SizesReadAsThePickerShowsThem) {
    struct Case {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {{1023, "1023 B"}, {1536, "1.5 KB"}, {1572864, "1.5 MB"}, {1049600, "1.0 MB"}, {1610612736, "1.5 GB"}};
    for (auto& c : cases) EXPECT_EQ(FAFilePickerViewController::sizeText(c.bytes), c.text) << c.bytes;
}

namespace {
class PickerDelegate : public ns::Object, public FAFilePickerViewControllerDelegate {
public:
    std::vector<std::string> picked;
    void FADidSelectFileAtPath(const std::string& path) override { picked.push_back(path); }
};
} // namespace

TEST(FAFilePickerTest, ListsFoldersFirstWalksIntoThemAndHandsOverAFile) {
    ns::Clock::setVirtual(true);
    const std::string docs = BPUtils::documentsFolder();
    writeFile(docs + "/a.txt", "12345");
    writeFile(docs + "/Music/song.mp3", std::string(2048, 's'));
    fm().createDirectoryAtPath(docs + "/Video", true);
    auto root = ns::make<ui::ViewController>();
    auto window = t::showWindow(root);
    auto delegate = ns::make<PickerDelegate>();
    auto picker = FAFilePickerViewController::showWithPath(docs, root, delegate);
    t::settle();
    EXPECT_EQ(picker->title(), "Documents");
    ASSERT_GE(picker->array().size(), 3u);
    std::vector<std::string> entries = picker->array();
    auto pos = [&](const std::string& n) { return std::find(entries.begin(), entries.end(), n) - entries.begin(); };
    EXPECT_LT(pos("Music"), pos("a.txt"));
    EXPECT_LT(pos("Video"), pos("a.txt"));
    auto file = t::findRow("a.txt");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->detailTextLabel()->text(), "5 B");
    ASSERT_TRUE(t::tapRow("Music"));
    ASSERT_TRUE(t::findRow("song.mp3"));
    EXPECT_EQ(t::findRow("song.mp3")->detailTextLabel()->text(), "2.0 KB");
    ASSERT_TRUE(t::tapRow("song.mp3"));
    EXPECT_EQ(delegate->picked, std::vector<std::string>{docs + "/Music/song.mp3"});
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

namespace {

class WebFormUploadTest : public ::testing::Test {
protected:
    support::TestHTTPServer server;
    ns::Ref<BPBrowserViewController> browser;
    ns::Ref<ui::Window> window;

    void SetUp() override {
        if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
        ns::Clock::setVirtual(true);
        ui::ChromiumWebViewEngine::installAsDefault();
        server.serveBody("/form",
                         "<!doctype html><title>Upload</title><form method='post' enctype='multipart/form-data' "
                         "action='/upload'><input type='text' name='title' value='Holiday'>"
                         "<input type='file' name='doc' id='f' style='display:none'>"
                         "<button type='button' onclick=\"document.getElementById('f').click()\">Attach</button>"
                         "<input type='submit' value='Send'></form>",
                         "text/html");
        server.route("/upload", [](const support::TestHTTPRequest&) {
            return support::TestHTTPResponse::text("<!doctype html><title>Received</title>", "text/html");
        });
        ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value("Admin"));
        browser = ns::make<BPBrowserViewController>();
        window = t::showWindow(browser);
    }
    bool showsTitle(const std::string& title) {
        return t::runUntil([&] { return browser->webView()->titleString() == title; }, 15);
    }
};

} // namespace

TEST_F(WebFormUploadTest, AFileChosenForTheInputReachesTheServerByteForByte) {
    const std::string content = binaryContent(70000);
    writeFile(BPUtils::documentsFolder() + "/report.pdf", content);
    browser->loadURL(server.url("/form"));
    ASSERT_TRUE(showsTitle("Upload")) << t::dumpScreen();
    ASSERT_TRUE(t::tap("Attach"));
    ASSERT_TRUE(t::runUntil([&] { return ns::cast<ui::NavigationController>(browser->presentedViewController()) != nullptr; }, 10))
        << "the page's file input opens the picker";
    ASSERT_TRUE(t::tapRow("report.pdf")) << t::dumpScreen();
    EXPECT_EQ(browser->presentedViewController(), nullptr);
    ASSERT_TRUE(t::runUntil([&] {
        return browser->webView()->stringByEvaluatingJavaScriptFromString("document.getElementById('f').files.length") == "1";
    }, 10));
    ASSERT_TRUE(t::tap("Send"));
    ASSERT_TRUE(showsTitle("Received")) << t::dumpScreen();
    auto posts = server.requestsFor("/upload");
    ASSERT_EQ(posts.size(), 1u);
    const auto& post = posts.front();
    const std::string type = post.header("Content-Type");
    auto at = type.find("boundary=");
    ASSERT_NE(at, std::string::npos) << type;
    const std::string boundary = type.substr(at + 9);
    std::string headers;
    auto file = partNamed(post.body, boundary, "doc", &headers);
    ASSERT_TRUE(file) << post.body.substr(0, 400);
    EXPECT_EQ(file->size(), content.size());
    EXPECT_TRUE(*file == content) << "the received file differs";
    EXPECT_NE(headers.find("filename=\"report.pdf\""), std::string::npos) << headers;
    EXPECT_EQ(partNamed(post.body, boundary, "title"), "Holiday");
}
