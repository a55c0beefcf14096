/*
 * Shows the connected second screen in a window of its own and turns a second monitor into such a
 * screen. follow() observes the connect and disconnect notifications and watches the display's
 * monitors. A monitor's coming or going is passed on to ExternalScreen, whose notifications then
 * open or close the window. The window calls back into draw(), which renders the screen's content
 * view into a bitmap when something has changed. The functions share one static Shown, which
 * stop() takes back to not following.
 */
#include "system/ExternalScreenWindow.h"

#include <algorithm>
#include <cmath>

#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/RunLoop.h"
#include "system/ExternalScreen.h"
#include "uikit/Bitmap.h"
#include "uikit/DisplayConnection.h"
#include "uikit/DisplayMonitors.h"
#include "uikit/GraphicsContext.h"
#include "uikit/PictureWindow.h"
#include "uikit/View.h"

namespace sys {

namespace {

struct Shown {
    std::string display;
    bool following = false;
    ns::NotificationCenter::Token connectToken = 0, disconnectToken = 0;
    ns::Ref<ui::PictureWindow> window;
    // The display's monitors: a second one is the second screen.
    ns::Ref<ui::DisplayConnection> connection;
    ns::Ref<ui::DisplayMonitors> monitors;
    // The screen made for the second monitor. Comparing it with the connected one tells a
    // monitor's screen from one connected by other means.
    ns::Ref<ExternalScreen> fromMonitor;
    ui::DisplayMonitor monitor;
    // frames runs on across windows and across stop(); it is not set back.
    std::uint64_t drawnGeneration = ~std::uint64_t(0), frames = 0;
    int width = 0, height = 0;
};

Shown& shown() {
    static Shown s;
    return s;
}

void closeWindow() {
    Shown& s = shown();
    // Moved out of the member before closing, so anything close() sets off finds no window and a
    // second call does nothing.
    if (auto w = std::move(s.window)) w->close();
}

void draw(bool force) {
    Shown& s = shown();
    auto screen = ExternalScreen::connected();
    if (!s.window || !screen) return;
    // Layout comes before the comparison because it can change what the views show, and with it
    // the generation.
    ui::View::layoutPendingViews();
    // Nothing is drawn while the views stand at the generation last drawn, unless the window was
    // exposed and lost its picture, or the caller forces it.
    if (!force && !s.window->wasExposed() && ui::View::displayGeneration() == s.drawnGeneration) return;
    auto bitmap = ui::Bitmap::create(s.width, s.height);
    if (!bitmap) return;
    {
        auto ctx = ui::GraphicsContext::contextForBitmap(bitmap, 1);
        ctx->setFillColor(0, 0, 0, 1);
        ctx->fillRect(ui::Rect(0, 0, s.width, s.height));
        if (auto view = screen->contentView()) view->renderInContext(*ctx);
    }
    bitmap->markDirty();
    s.drawnGeneration = ui::View::displayGeneration();
    // Layout and rendering run view code, which may disconnect the screen and so close the window.
    if (!s.window) return;
    s.window->show(*bitmap);
    ++s.frames;
}

void openWindow() {
    Shown& s = shown();
    auto screen = ExternalScreen::connected();
    if (!screen || s.window) return;
    // The main window's connection when it is open on that display.
    auto connection = ui::DisplayConnection::open(s.display.empty() ? nullptr : s.display.c_str());
    if (!connection) {
        ns::log("second screen: the display cannot be reached");
        return;
    }
    // Rounded, and at least 1, since X refuses a window of zero width or height: 1279.6 becomes
    // 1280, 0.2 becomes 1.
    s.width = std::max(1, int(std::lround(screen->bounds().width())));
    s.height = std::max(1, int(std::lround(screen->bounds().height())));
    // A new window has no picture yet, so the generation drawn in the last one must not make
    // draw() skip.
    s.drawnGeneration = ~std::uint64_t(0);
    // A monitor's screen opens at that monitor's corner, for example x = 1920 beside a first
    // monitor 1920 wide; other screens open at 0, 0.
    bool onMonitor = s.fromMonitor && screen == s.fromMonitor;
    s.window = ui::PictureWindow::open(
        connection, "Trovane: " + screen->name(), s.width, s.height,
        // Closing the window is taking the screen away.
        [] { ExternalScreen::disconnect(); }, [] { draw(false); }, onMonitor ? s.monitor.x : 0,
        onMonitor ? s.monitor.y : 0);
}

// A second monitor connected is a second screen of its size; disconnected, the
// screen goes (a screen the console connected stays).
void followMonitors(const std::vector<ui::DisplayMonitor>& monitors) {
    Shown& s = shown();
    auto second = ui::DisplayMonitors::secondOf(monitors);
    auto current = ExternalScreen::connected();
    // False once another screen has taken the place of the monitor's, which leaves that screen
    // alone whatever the monitors do.
    bool ours = current && current == s.fromMonitor;
    if (!second) {
        if (ours) {
            ns::log("second screen: the second monitor went away");
            s.fromMonitor = nullptr;
            ExternalScreen::disconnect();
        }
        return;
    }
    if (current && !ours) return;
    // The same monitor reported again keeps its screen and window; one that compares different
    // gets a new screen.
    if (ours && s.monitor == *second) return;
    ns::log("second screen: monitor {} ({}x{})", second->name, second->width, second->height);
    s.monitor = *second;
    s.fromMonitor = nullptr;
    auto made = ExternalScreen::connect(ui::Size{ui::Float(second->width), ui::Float(second->height)},
                                        second->name.empty() ? "Monitor" : second->name);
    s.fromMonitor = made;
    // The window opened on the connect notification, before we knew the screen was a monitor's.
    closeWindow();
    openWindow();
}

} // namespace

void ExternalScreenWindow::follow(const char* display) {
    Shown& s = shown();
    if (s.following) return;
    s.following = true;
    s.display = display ? display : "";
    auto& center = ns::NotificationCenter::defaultCenter();
    s.connectToken = center.addObserver(ExternalScreenDidConnectNotification, ns::Value(), [](const ns::Notification&) {
        // A screen of another size replaces the one shown.
        closeWindow();
        openWindow();
    });
    s.disconnectToken = center.addObserver(ExternalScreenDidDisconnectNotification, ns::Value(),
                                           [](const ns::Notification&) { closeWindow(); });
    // A screen connected before this call posted its notification before the observer existed.
    if (ExternalScreen::connected()) openWindow();
    s.connection = ui::DisplayConnection::open(s.display.empty() ? nullptr : s.display.c_str());
    if (s.connection) {
        s.monitors = ui::DisplayMonitors::watch(s.connection, followMonitors);
        // Handles a second monitor that is already there, without waiting for a change.
        if (s.monitors) followMonitors(s.monitors->monitors());
        else ns::log("second screen: the display does not report its monitors");
    }
}

// Takes down the window and the watching but leaves the ExternalScreen connected. The observers go
// first, so nothing reopens the window on the way.
void ExternalScreenWindow::stop() {
    Shown& s = shown();
    if (!s.following) return;
    auto& center = ns::NotificationCenter::defaultCenter();
    center.removeObserver(s.connectToken);
    center.removeObserver(s.disconnectToken);
    s.connectToken = s.disconnectToken = 0;
    s.following = false;
    if (auto m = std::move(s.monitors)) m->stop();
    s.connection = nullptr;
    s.fromMonitor = nullptr;
    closeWindow();
}

std::uint32_t ExternalScreenWindow::windowId() { return shown().window ? shown().window->windowId() : 0; }

std::uint64_t ExternalScreenWindow::framesDrawn() { return shown().frames; }

} // namespace sys
