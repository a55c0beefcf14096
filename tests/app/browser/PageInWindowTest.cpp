// The browser's page in the desktop window under a virtual X server, used with
// the mouse and the wheel as a person would (xdotool): wherever the page is
// scrolled to and however high the bar is, the link drawn under the pointer is
// the one a click follows and a hold names, the last link of a long page can be
// reached, and a short page shown again by Back lies right under the bar.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "browser/BPBrowserViewController.h"
#include "foundation/Notification.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"
#include "support/VirtualDisplay.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/DisplayWindow.h"
#include "uikit/LongPressGestureRecognizer.h"
#include "uikit/Screen.h"
#include "uikit/Toolbar.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"
#include "support/ChildProcess.h"


namespace {

namespace t = ui::testing;

bool onPath(const char* tool) { return support::toolOnPath(tool); }
pid_t spawn(const std::vector<std::string>& args) { return support::spawnQuietly(args); }

constexpr int kLinks = 40;
constexpr int kRow = 60;

// Each link a band of its own colour across the page: the window's pixels say
// which link is drawn where.
int redOf(int i) { return 10 + i * 6; }

std::string longPage() {
    std::string body;
    for (int i = 0; i < kLinks; ++i)
        body += "<a href='/go/" + std::to_string(i) + "' style='display:block;height:" + std::to_string(kRow) +
                "px;background:rgb(" + std::to_string(redOf(i)) + ",200,60);color:#000'>Link " + std::to_string(i) + "</a>";
    return "<!doctype html><html><head><title>Links</title></head><body style='margin:0;font:14px sans-serif'>" + body +
           "</body></html>";
}

const char* kShort = "<!doctype html><html><head><title>Short</title></head><body style='margin:0;font:14px sans-serif'>"
                     "<a href='/long' style='display:block;height:100px;background:rgb(30,60,220)'>To the links</a>"
                     "<p>short</p></body></html>";

class Holder : public ns::Object {};

class PageInWindowTest : public ::testing::Test {
protected:
    support::TestHTTPServer server;
    ns::Ref<BPBrowserViewController> browser;
    ns::Ref<ui::Window> window;
    ns::Ref<ui::DisplayWindow> display;
    ns::Ref<ui::LongPressGestureRecognizer> hold;
    ns::Ref<Holder> target = ns::make<Holder>();
    // What the page has under the pointer when a hold begins, read as the app's hold reads it.
    std::string held;
    int holds = 0;

    void SetUp() override {
        auto& x = support::VirtualDisplay::shared();
        if (x.name().empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
        if (!onPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
        if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
        ui::Screen::mainScreen()->setScale(1);
        ui::ChromiumWebViewEngine::installAsDefault();
        server.serveBody("/long", longPage(), "text/html");
        server.serveBody("/short", kShort, "text/html");
        for (int i = 0; i < kLinks; ++i)
            server.serveBody("/go/" + std::to_string(i),
                             "<!doctype html><title>Gone " + std::to_string(i) + "</title><p>gone", "text/html");
        browser = ns::make<BPBrowserViewController>();
        ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value("Admin"));
        window = t::showWindow(browser);
        std::string why;
        display = ui::DisplayWindow::open(x.name().c_str(), [] {}, &why);
        ASSERT_TRUE(display) << why;
        ::setenv("DISPLAY", x.name().c_str(), 1);
        hold = ns::make<ui::LongPressGestureRecognizer>(target, [this](ns::Object* sender) {
            auto* g = dynamic_cast<ui::GestureRecognizer*>(sender);
            if (!g || g->state() != ui::GestureRecognizerState::Began) return;
            ++holds;
            ui::Point p = page().pagePointAtPoint(g->locationInView(&page()));
            held = page().stringByEvaluatingJavaScriptFromString(
                "(function(){var e=document.elementFromPoint(" + std::to_string(p.x) + "," + std::to_string(p.y) +
                ");while(e&&e.tagName!=='A')e=e.parentElement;return e?e.textContent:'';})()");
        });
        page().addGestureRecognizer(hold);
    }
    void TearDown() override {
        if (display) display->close();
        window = nullptr;
        browser = nullptr;
    }

    CustomWebView& page() { return *browser->webView(); }
    ns::Ref<ui::ChromiumWebViewEngine> engine() {
        return std::static_pointer_cast<ui::ChromiumWebViewEngine>(page().engine());
    }
    bool shows(const std::string& title) { return page().engine()->pageTitle() == title; }
    bool open(const std::string& path, const std::string& title) {
        browser->loadURL(server.url(path));
        return support::runUntil([&] { return shows(title) && !page().isLoading() && settled(); }, 20);
    }

    // The page has drawn itself where the view shows it, and the window shows that.
    bool settled() {
        ui::Point want = page().engine()->scrollOffset();
        ui::Point got = engine()->pictureOffset();
        return engine()->framesReceived() > 0 && std::abs(got.x - want.x) < 1 && std::abs(got.y - want.y) < 1;
    }

    // Runs xdotool on the window; no timer fires meanwhile unless asked (a click must not become a hold).
    bool tool(std::vector<std::string> args, const std::function<bool()>& until, bool timersMayFire = false) {
        std::vector<std::string> full = {"xdotool"};
        for (auto& a : args) full.push_back(a == "WIN" ? std::to_string(display->windowId()) : a);
        pid_t pid = spawn(full);
        if (pid <= 0) return false;
        bool ok = timersMayFire ? t::runUntil(until, 10) : support::runUntil(until, 10);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    bool click(ui::Point p, const std::function<bool()>& until) {
        return tool({"mousemove", "--window", "WIN", std::to_string(int(p.x)), std::to_string(int(p.y)), "click", "1"},
                    until);
    }
    // Turns the wheel (5 down, 4 up) over the page until the view stops moving, then waits for its picture.
    void wheel(const std::string& button, int turns) {
        auto s = page().scrollView();
        ui::Point c = pageCentre();
        for (int i = 0; i < turns; ++i) {
            ui::Point before = s->contentOffset();
            if (button == "5" ? before.y >= s->maximumContentOffset().y : before.y <= s->minimumContentOffset().y) break;
            bool moved = tool({"mousemove", "--window", "WIN", std::to_string(int(c.x)), std::to_string(int(c.y)),
                               "click", button},
                              [&] { return !(s->contentOffset() == before); });
            if (!moved) break;
        }
        ASSERT_TRUE(support::runUntil([&] { return settled(); }, 10))
            << "view at " << page().engine()->scrollOffset().y << ", picture at " << engine()->pictureOffset().y;
    }

    // The page's area in window points.
    ui::Rect pageArea() { return page().convertRectToView(page().scrollView()->frame(), nullptr); }
    ui::Point pageCentre() {
        ui::Rect a = pageArea();
        return {a.origin.x + a.size.width / 2, a.origin.y + a.size.height / 2};
    }

    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    void grab() {
        display->redraw(true);
        pixels = support::VirtualDisplay::shared().grab(display->windowId(), width, height);
    }
    std::uint32_t pixel(ui::Point p) {
        int x = int(p.x), y = int(p.y);
        if (x < 0 || y < 0 || x >= width || y >= height) return 0;
        return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] & 0xffffff;
    }
    // The link whose band is drawn at the window point, if any.
    std::optional<int> linkDrawnAt(ui::Point p) {
        std::uint32_t c = pixel(p);
        int r = int(c >> 16 & 0xff), g = int(c >> 8 & 0xff), b = int(c & 0xff);
        if (std::abs(g - 200) > 3 || std::abs(b - 60) > 3) return std::nullopt;
        int i = int(std::lround((r - 10) / 6.0));
        if (i < 0 || i >= kLinks || std::abs(redOf(i) - r) > 2) return std::nullopt;
        return i;
    }
    // A point on the right of the page at y (the links' text is on the left).
    ui::Point at(ui::Float y) {
        ui::Rect a = pageArea();
        return {a.origin.x + a.size.width - 30, y};
    }

    enum class Row { Top, Middle, Bottom };
    // The link drawn at the top, the middle or the bottom of the page's area is the
    // one a hold names and a click follows; then back to the links.
    void clickTheLinkDrawnAt(Row row, const char* where) {
        SCOPED_TRACE(where);
        ui::Point p;
        std::optional<int> drawn;
        // The page's picture of its links has come (a new document's first may be blank).
        support::runUntil(
            [&] {
                if (!settled()) return false;
                t::settle();
                ui::Rect a = pageArea();
                p = at(row == Row::Top      ? a.origin.y + 5
                       : row == Row::Middle ? a.origin.y + a.size.height / 2
                                            : a.origin.y + a.size.height - 5);
                grab();
                drawn = linkDrawnAt(p);
                return drawn.has_value();
            },
            10);
        ASSERT_TRUE(drawn) << "no link drawn at " << p.x << "," << p.y << " (pixel " << std::hex << pixel(p) << ")";
        int before = holds;
        const std::size_t followed = server.requestsFor("/go/" + std::to_string(*drawn)).size();
        ASSERT_TRUE(tool({"mousemove", "--window", "WIN", std::to_string(int(p.x)), std::to_string(int(p.y)),
                          "mousedown", "1"},
                         [&] { return holds > before; }, true));
        ASSERT_TRUE(tool({"mouseup", "1"}, [] { return true; }));
        EXPECT_EQ(held, "Link " + std::to_string(*drawn));
        std::string title = "Gone " + std::to_string(*drawn);
        ASSERT_TRUE(click(p, [&] { return shows(title); })) << "the page shows " << page().engine()->pageTitle();
        EXPECT_EQ(server.requestsFor("/go/" + std::to_string(*drawn)).size(), followed + 1);
        page().goBack();
        ASSERT_TRUE(support::runUntil([&] { return shows("Links") && !page().isLoading(); }, 20));
    }

    // No gap between the bar and the page, and nothing of the page under the bar.
    void expectThePageRightUnderTheBar() {
        ui::Rect bar = page().convertRectToView(page().navigation()->frame(), nullptr);
        ui::Rect area = pageArea();
        EXPECT_FLOAT_EQ(area.origin.y, bar.origin.y + bar.size.height) << "bar " << bar.size.height;
        EXPECT_FLOAT_EQ(area.origin.y + area.size.height,
                        page().convertRectToView(page().bounds(), nullptr).origin.y + page().bounds().size.height);
        // The page is laid out for what is seen of it.
        EXPECT_EQ(page().stringByEvaluatingJavaScriptFromString("String(window.innerHeight)"),
                  std::to_string(int(area.size.height)));
    }
};

TEST_F(PageInWindowTest, TheLinkDrawnUnderThePointerIsTheOneFollowedAtTheTopTheMiddleAndTheEnd) {
    ASSERT_TRUE(open("/long", "Links"));
    auto s = page().scrollView();
    ASSERT_TRUE(support::runUntil([&] { return s->contentSize().height >= kLinks * kRow; }, 10));
    expectThePageRightUnderTheBar();
    // The top: the first link right under the bar.
    clickTheLinkDrawnAt(Row::Top, "top");
    // Back at the top once its picture has come.
    EXPECT_TRUE(support::runUntil(
        [&] {
            if (!settled()) return false;
            grab();
            return linkDrawnAt(at(pageArea().origin.y + 5)) == 0;
        },
        10));

    // The middle, partly scrolled: the bar has shrunk and the page follows it up.
    wheel("5", 12);
    ASSERT_GT(s->contentOffset().y, 300);
    ASSERT_LT(s->contentOffset().y, s->maximumContentOffset().y);
    expectThePageRightUnderTheBar();
    grab();
    EXPECT_TRUE(linkDrawnAt(at(pageArea().origin.y + 1))) << "a band under the bar: " << std::hex
                                                          << pixel(at(pageArea().origin.y + 1));
    clickTheLinkDrawnAt(Row::Middle, "middle");

    // The end: the wheel goes as far as it can, and the last link shows at the bottom.
    wheel("5", 2 * kLinks);
    EXPECT_FLOAT_EQ(s->contentOffset().y, s->maximumContentOffset().y);
    EXPECT_EQ(page().stringByEvaluatingJavaScriptFromString("String(Math.round(window.scrollY))"),
              std::to_string(int(std::lround(s->contentOffset().y))));
    expectThePageRightUnderTheBar();
    ui::Rect area = pageArea();
    grab();
    EXPECT_EQ(linkDrawnAt(at(area.origin.y + area.size.height - 5)), kLinks - 1);
    // Nothing of the page is drawn above its area (behind the bar or the status bar).
    for (ui::Float y = 1; y < area.origin.y; y += 4) EXPECT_FALSE(linkDrawnAt(at(y))) << "at " << y;
    clickTheLinkDrawnAt(Row::Bottom, "the last link");
    EXPECT_EQ(held, "Link " + std::to_string(kLinks - 1));
    clickTheLinkDrawnAt(Row::Top, "the end's first row");
}

TEST_F(PageInWindowTest, AShortPageShownAgainByBackLiesUnderTheWholeBar) {
    ASSERT_TRUE(open("/short", "Short"));
    ASSERT_TRUE(open("/long", "Links"));
    auto s = page().scrollView();
    ASSERT_TRUE(support::runUntil([&] { return s->contentSize().height >= kLinks * kRow; }, 10));
    wheel("5", 2 * kLinks);
    ASSERT_FLOAT_EQ(s->contentOffset().y, s->maximumContentOffset().y);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Back, by the toolbar's button in the window.
        auto back = t::findViews([&](ui::View& v) {
            return v.accessibilityLabel() == "Back" && v.isDescendantOfView(browser->movableToolBar().get());
        });
        ASSERT_FALSE(back.empty()) << t::dumpTree();
        ui::Rect b = back.front()->convertRectToView(back.front()->bounds(), nullptr);
        ASSERT_TRUE(click({b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2},
                          [&] { return shows("Short") && !page().isLoading(); }));
        ASSERT_TRUE(support::runUntil([&] { return settled(); }, 10));
        t::settle();
        EXPECT_EQ(page().navigation()->frame().size.height, CustomWebView::kBarHeight);
        expectThePageRightUnderTheBar();
        // It fits: there is nothing to scroll.
        EXPECT_LE(s->maximumContentOffset().y, s->minimumContentOffset().y);
        EXPECT_EQ(s->contentOffset().y, 0);
        // Its link is drawn right under the bar, and a click there follows it.
        grab();
        ui::Point p = at(pageArea().origin.y + 5);
        EXPECT_EQ(pixel(p), 0x1e3cdcu) << std::hex << pixel(p);
        ASSERT_TRUE(click(p, [&] { return shows("Links") && !page().isLoading(); }));
        ASSERT_TRUE(support::runUntil([&] { return s->contentSize().height >= kLinks * kRow && settled(); }, 10));
        wheel("5", 2 * kLinks);
    }
}

} // namespace
