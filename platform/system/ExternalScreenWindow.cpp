#include "system/ExternalScreenWindow.h"

#include <algorithm>
#include <cmath>

#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/RunLoop.h"
#include "system/ExternalScreen.h"
#include "uikit/Bitmap.h"
#include "uikit/DisplayConnection.h"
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
    std::uint64_t drawnGeneration = ~std::uint64_t(0), frames = 0;
    int width = 0, height = 0;
};

Shown& shown() {
    static Shown s;
    return s;
}

void closeWindow() {
    Shown& s = shown();
    if (auto w = std::move(s.window)) w->close();
}

void draw(bool force) {
    Shown& s = shown();
    auto screen = ExternalScreen::connected();
    if (!s.window || !screen) return;
    ui::View::layoutPendingViews();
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
    s.width = std::max(1, int(std::lround(screen->bounds().width())));
    s.height = std::max(1, int(std::lround(screen->bounds().height())));
    s.drawnGeneration = ~std::uint64_t(0);
    s.window = ui::PictureWindow::open(
        connection, "Trovane: " + screen->name(), s.width, s.height,
        // Closing the window is taking the screen away.
        [] { ExternalScreen::disconnect(); }, [] { draw(false); });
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
    if (ExternalScreen::connected()) openWindow();
}

void ExternalScreenWindow::stop() {
    Shown& s = shown();
    if (!s.following) return;
    auto& center = ns::NotificationCenter::defaultCenter();
    center.removeObserver(s.connectToken);
    center.removeObserver(s.disconnectToken);
    s.connectToken = s.disconnectToken = 0;
    s.following = false;
    closeWindow();
}

std::uint32_t ExternalScreenWindow::windowId() { return shown().window ? shown().window->windowId() : 0; }

std::uint64_t ExternalScreenWindow::framesDrawn() { return shown().frames; }

} // namespace sys
