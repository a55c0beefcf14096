// The screen in a desktop window, under a virtual X server: what the window shows
// and what mouse and keys do, driven from outside by xdotool as a person would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/VirtualDisplay.h"
#include "foundation/Clock.h"
#include "uikit/Bitmap.h"
#include "uikit/Color.h"
#include "uikit/DisplayWindow.h"
#include "uikit/Screen.h"
#include "uikit/TabBar.h"
#include "uikit/TabBarController.h"
#include "uikit/TabBarItem.h"
#include "uikit/TextField.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"
#include "support/ChildProcess.h"


namespace {

namespace t = ui::testing;
using ui::Rect;

// Runs the application's screen in a desktop window on a shared X server and compares what the
// server holds with what the application draws. The parameterized tests build a two-tab interface
// at scale 1 and scale 2, drive it with xdotool and check both the model and the pixels. Other
// tests read the window's properties over a separate X connection and check how the scale is
// derived from the display's resource text. Tools and server work in their own time, so results
// are polled while the run loop runs.
bool onPath(const char* tool) { return support::toolOnPath(tool); }
pid_t spawn(const std::vector<std::string>& args) { return support::spawnQuietly(args); }

support::VirtualDisplay& server() { return support::VirtualDisplay::shared(); }

// Runs a tool against the server while the run loop keeps handling the window.
bool runTool(std::vector<std::string> args, const std::function<bool()>& until) {
    ::setenv("DISPLAY", server().name().c_str(), 1);
    // The tool runs beside the test, so the run loop can handle its input meanwhile. Success needs
    // both the awaited condition within 10 seconds and a normal exit with status 0. The child is
    // waited for even when the condition fails, so none is left behind.
    pid_t pid = spawn(args);
    if (pid <= 0) return false;
    bool ok = t::runUntil(until, 10);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::uint32_t> grab(std::uint32_t window, int& w, int& h) { return server().grab(window, w, h); }

// The same picture as the screen's own snapshot, pixel for pixel.
bool matchesScreen(const std::vector<std::uint32_t>& x, int w, int h) {
    auto b = ui::Screen::mainScreen()->render();
    // The sizes are compared first, since the loops below index both pictures with the same w and
    // h.
    if (!b || b->width() != w || b->height() != h || x.size() != std::size_t(w) * std::size_t(h)) return false;
    int diff = 0;
    for (int y = 0; y < h; ++y) {
        // Rows are found through the stride, which counts bytes and may be larger than four times
        // the width. The grabbed picture has no such gaps.
        auto* row = reinterpret_cast<const std::uint32_t*>(b->data() + std::size_t(y) * std::size_t(b->stride()));
        // Only the low 24 bits, the colour, are compared; the top byte may differ.
        for (int i = 0; i < w; ++i)
            if ((row[i] & 0xffffff) != (x[std::size_t(y) * std::size_t(w) + std::size_t(i)] & 0xffffff)) ++diff;
    }
    return diff == 0;
}

// A tab with one text field. The field exists only once the view has loaded, as viewDidLoad
// creates it.
class Tab : public ui::ViewController {
public:
    explicit Tab(std::string title) { setTitle(std::move(title)); }
    ns::Ref<ui::TextField> field;
    void viewDidLoad() override {
        view()->setBackgroundColor(ui::Color::whiteColor());
        field = ns::make<ui::TextField>(Rect(20, 100, 280, 31));
        field->setBorderStyle(ui::TextBorderStyle::RoundedRect);
        field->setPlaceholder("Type here");
        view()->addSubview(field);
    }
};

class DisplayWindowTest : public ::testing::TestWithParam<ui::Float> {
protected:
    void SetUp() override {
        if (server().name().empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
        // The scale is set before the interface and the window are made, so both start at it.
        // TearDown puts it back to 1, because the screen is shared with other tests.
        ui::Screen::mainScreen()->setScale(GetParam());
        browser = ns::make<Tab>("Browser");
        settings = ns::make<Tab>("Settings");
        tabs = ns::make<ui::TabBarController>();
        tabs->setViewControllers({browser, settings});
        window = t::showWindow(tabs);
        std::string why;
        display = ui::DisplayWindow::open(server().name().c_str(), [this] { closed = true; }, &why);
        ASSERT_TRUE(display) << why;
        t::settle();
        display->redraw();
    }
    void TearDown() override {
        if (display) display->close();
        ui::Screen::mainScreen()->setScale(1);
    }
    // Where a view's centre is on the X window, in pixels.
    std::pair<int, int> pixelOf(const ns::Ref<ui::View>& v) {
        // A null target converts to the coordinates of the window, in points.
        Rect r = v->convertRectToView(v->bounds(), nullptr);
        ui::Float s = ui::Screen::mainScreen()->scale();
        // A view at 20, 100 with size 280 by 31 has its centre at 160, 115.5. That is pixel 320,
        // 231 at scale 2 and 160, 115 at scale 1, where the cast drops the fraction.
        return {int(r.midX() * s), int(r.midY() * s)};
    }

    ns::Ref<Tab> browser, settings;
    ns::Ref<ui::TabBarController> tabs;
    ns::Ref<ui::Window> window;
    ns::Ref<ui::DisplayWindow> display;
    bool closed = false;
};

TEST_P(DisplayWindowTest, ShowsTheScreenAsItsSnapshotDoes) {
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    // The server draws what it was sent in its own time.
    ASSERT_TRUE(t::runUntil([&] {
        px = grab(display->windowId(), w, h);
        return matchesScreen(px, w, h);
    }, 5));
    ui::Float s = GetParam();
    EXPECT_EQ(w, int(320 * s));
    EXPECT_EQ(h, int(480 * s));
    // Not a blank window: the tab bar's area holds more than one colour.
    std::size_t first = std::size_t(h - int(8 * s)) * std::size_t(w);
    bool varied = false;
    // The scan runs along the row 8 points above the bottom and stops at the first pixel unlike
    // the leftmost. At scale 1 that is row 472, starting at index 472 * 320 = 151040.
    for (int i = 0; i < w && !varied; ++i) varied = (px[first + std::size_t(i)] & 0xffffff) != (px[first] & 0xffffff);
    EXPECT_TRUE(varied);
    EXPECT_GT(display->framesDrawn(), 0u);
}

TEST_P(DisplayWindowTest, AClickOnATabSelectsIt) {
    if (!onPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    auto bar = t::findView<ui::TabBar>();
    ASSERT_TRUE(bar);
    auto button = bar->buttonForItem(settings->tabBarItem().get());
    ASSERT_TRUE(button);
    auto [x, y] = pixelOf(button);
    std::string id = std::to_string(display->windowId());
    // The position is relative to the window, so it does not matter where the window lies on the
    // display.
    EXPECT_TRUE(runTool({"xdotool", "mousemove", "--window", id, std::to_string(x), std::to_string(y), "click", "1"},
                        [&] { return tabs->selectedIndex() == 1; }));
    EXPECT_EQ(tabs->selectedIndex(), 1);
    // The picture follows.
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    EXPECT_TRUE(t::runUntil([&] {
        px = grab(display->windowId(), w, h);
        return matchesScreen(px, w, h);
    }, 5));
}

TEST_P(DisplayWindowTest, KeysTypeIntoTheFocusedField) {
    if (!onPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    // Typed keys go to the first responder, so the field must be it before the tool starts.
    ASSERT_TRUE(browser->field->becomeFirstResponder());
    t::settle();
    std::string id = std::to_string(display->windowId());
    EXPECT_TRUE(runTool({"xdotool", "type", "--window", id, "--delay", "5", "Hello there"},
                        [&] { return browser->field->text() == "Hello there"; }));
    // Two BackSpaces leave "Hello the", Left puts the caret before the last e, and x goes in
    // there: "Hello thxe".
    EXPECT_TRUE(runTool({"xdotool", "key", "--window", id, "BackSpace", "BackSpace", "Left", "x"},
                        [&] { return browser->field->text() == "Hello thxe"; }));
    EXPECT_EQ(browser->field->text(), "Hello thxe");
}

// A property of a window as the X server holds it.
std::string property(std::uint32_t window, const char* name) {
    std::string out;
    xcb_connection_t* c = xcb_connect(server().name().c_str(), nullptr);
    // xcb_connect returns an object even when connecting fails, so the error is asked for
    // separately and the object is still released.
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return out;
    }
    // The 1 asks for an existing atom only. A name the server has never seen gives no atom, and
    // the result stays empty.
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::uint16_t(std::strlen(name)), name), nullptr);
    if (atom && atom->atom != XCB_ATOM_NONE) {
        // The length is counted in units of four bytes, so up to 4096 bytes are read. Any property
        // type is accepted.
        auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom->atom, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
                                         nullptr);
        if (r) {
            int bytes = xcb_get_property_value_length(r);
            // The value lies inside the reply, so it is copied before the reply is freed. The
            // explicit length keeps NUL bytes in it.
            out.assign(static_cast<const char*>(xcb_get_property_value(r)), std::size_t(bytes));
            std::free(r);
        }
    }
    std::free(atom);
    xcb_disconnect(c);
    return out;
}

// Sets (or with an empty text removes) the display's resource text, as a desktop's
// settings daemon does. The connection stays open: a server whose last client
// leaves starts afresh, without the text.
class Resources {
public:
    Resources() : c_(xcb_connect(server().name().c_str(), nullptr)) {}
    ~Resources() {
        if (c_) xcb_disconnect(c_);
    }
    bool set(const std::string& text) {
        if (!c_ || xcb_connection_has_error(c_)) return false;
        // The resource text is a property of the root window, here that of the first screen.
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        if (text.empty()) xcb_delete_property(c_, root, XCB_ATOM_RESOURCE_MANAGER);
        else
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                                std::uint32_t(text.size()), text.data());
        // A round trip, so that the change is made before anyone looks.
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        return true;
    }

private:
    xcb_connection_t* c_;
};

TEST_P(DisplayWindowTest, TheWindowNamesItsProcessAndClass) {
    std::uint32_t id = display->windowId();
    std::string pid = property(id, "_NET_WM_PID");
    // The process id is a single 32-bit number, returned as four raw bytes and copied into an
    // integer below.
    ASSERT_EQ(pid.size(), 4u);
    std::uint32_t value = 0;
    std::memcpy(&value, pid.data(), 4);
    EXPECT_EQ(value, std::uint32_t(::getpid()));
    // WM_CLASS holds two strings, each ended by a NUL: 8 + 8 = 16 bytes. Without the length the
    // expected string would stop at the first NUL.
    EXPECT_EQ(property(id, "WM_CLASS"), std::string("trovane\0Trovane\0", 16));
    char host[256] = "";
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(property(id, "WM_CLIENT_MACHINE"), host);
}

INSTANTIATE_TEST_SUITE_P(Scales, DisplayWindowTest, ::testing::Values(1.0, 2.0),
                         [](const auto& info) { return info.param == 1.0 ? "scale1" : "scale2"; });

TEST(DisplayWindowScale, FromTheResourceText) {
    struct Case {
        const char* text;
        // The density divided by 96 and rounded: 120 gives 1.25 and so 1, 144 gives 1.5 and so 2,
        // 288 gives 3. The later of two entries wins, a wildcard name matches too, and 0 means
        // that no usable density was found.
        int scale;
    } cases[] = {
        {"Xft.dpi:\t96\n", 1},          {"Xft.dpi:\t192\n", 2},
        {"Xft.antialias:\t1\nXft.dpi:\t144\n", 2}, {"Xft.dpi: 120", 1},
        {"Xft.dpi:\t288\nXft.hinting:\t1\n", 3}, {"*dpi:\t192\n", 2},
        {"Xft.dpi:\t96\nXft.dpi:\t192\n", 2}, {"Xft.dpi:\tlarge\n", 0},
        {"Xcursor.size:\t48\n", 0},          {"", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::DisplayWindow::scaleForResources(c.text), c.scale) << c.text;
}

TEST(DisplayWindowScale, FollowsTheDisplaysDensityAndFitsOnIt) {
    if (server().name().empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    const char* name = server().name().c_str();
    // Held for the whole test, so that the text survives between the calls to densityScale.
    Resources resources;
    ASSERT_TRUE(resources.set(""));
    EXPECT_EQ(ui::DisplayWindow::densityScale(name), 1);
    ASSERT_TRUE(resources.set("Xft.dpi:\t192\n"));
    EXPECT_EQ(ui::DisplayWindow::densityScale(name), 2);
    // Five times would not fit on a 1024-pixel-high display: the largest that does.
    ASSERT_TRUE(resources.set("Xft.dpi:\t480\n"));
    // 480 / 96 asks for 5, but the screen is 480 points high: twice is 960 pixels and fits, three
    // times is 1440 and does not.
    EXPECT_EQ(ui::DisplayWindow::densityScale(name), 2);
    // The server is shared, so the text is removed again before other tests use it.
    ASSERT_TRUE(resources.set(""));
    // A display that cannot be opened falls back to 1.
    EXPECT_EQ(ui::DisplayWindow::densityScale(":999"), 1);
}

} // namespace
