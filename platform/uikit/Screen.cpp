#include "uikit/Screen.h"

#include "foundation/Clock.h"
#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/Bitmap.h"
#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/Keyboard.h"
#include "uikit/Responder.h"
#include "uikit/TextLayout.h"
#include "uikit/Window.h"

#include <algorithm>
#include <cmath>
#include <ctime>

namespace ui {

namespace {

InterfaceOrientation shownOrientation() {
    auto app = ns::Singleton<Application>::peek();
    return app ? app->statusBarOrientation() : InterfaceOrientation::Portrait;
}

// Screen points -> display points for an orientation (a quarter turn and a shift).
AffineTransform screenToDisplay(InterfaceOrientation o, Size s) {
    switch (o) {
    case InterfaceOrientation::Portrait: break;
    case InterfaceOrientation::PortraitUpsideDown: return {-1, 0, 0, -1, s.width, s.height};
    case InterfaceOrientation::LandscapeLeft: return {0, 1, -1, 0, s.height, 0};
    case InterfaceOrientation::LandscapeRight: return {0, -1, 1, 0, 0, s.width};
    }
    return {};
}

void drawStatusBar(GraphicsContext& ctx, Size display) {
    auto app = ns::Singleton<Application>::peek();
    if (!app || app->systemIsStatusBarHidden()) return;
    const Float h = 20;
    bool seven = Device::currentDevice()->systemVersionNumber() >= 7.0;
    StatusBarStyle style = app->statusBarStyle();
    bool light = style != StatusBarStyle::Default;
    if (!seven) {
        // The older bar has its own ground: grey for the default style, black otherwise.
        if (style == StatusBarStyle::Default) ctx.setGrayFillColor(0.62, 1);
        else ctx.setGrayFillColor(0, style == StatusBarStyle::BlackTranslucent ? 0.5 : 1);
        ctx.fillRect(Rect(0, 0, display.width, h));
        light = style != StatusBarStyle::Default;
    }
    auto ink = light ? Color::whiteColor() : Color::blackColor();
    ctx.setFillColor(ink);
    // The clock in the middle, the carrier at the left, the battery at the right.
    std::time_t now = std::time_t(ns::Clock::now());
    std::tm tm{};
    localtime_r(&now, &tm);
    char clock[16];
    std::snprintf(clock, sizeof clock, "%d:%02d", tm.tm_hour, tm.tm_min);
    auto bold = Font::boldSystemFontOfSize(12);
    auto plain = Font::systemFontOfSize(12);
    TextLayout::singleLine(clock, bold, display.width, LineBreakMode::TruncatingTail)
        .draw(ctx, Rect(0, 3, display.width, h), TextAlignment::Center);
    // The signal before the carrier: five dots on the flat look, five rising bars on the older.
    Float x = 6;
    for (int i = 0; i < 5; ++i) {
        if (seven) {
            ctx.fillEllipseInRect(Rect(x, 7, 5.5, 5.5));
            x += 6.5;
        } else {
            Float bh = 3 + 2 * Float(i);
            ctx.fillRect(Rect(x, 15 - bh, 2, bh));
            x += 3;
        }
    }
    x += 4;
    TextLayout::singleLine("Carrier", plain, 80, LineBreakMode::TruncatingTail)
        .draw(ctx, Rect(x, 3, 80, h), TextAlignment::Left);
    Rect battery(display.width - 32, 6, 24, 9);
    ctx.setStrokeColor(ink);
    ctx.strokeRectWithWidth(battery.insetBy(0.5, 0.5), 1);
    ctx.fillRect(battery.insetBy(2, 2));
    ctx.fillRect(Rect(battery.maxX(), battery.minY() + 3, 2, 3));
}

// The on-screen keyboard while a text input has the focus: its ground and key caps
// (typing itself comes from the desktop's keyboard).
void drawKeyboard(GraphicsContext& ctx) {
    if (!Keyboard::isVisible()) return;
    Rect k = Keyboard::frame();
    if (k.isEmpty()) return;
    bool flat = Device::currentDevice()->systemVersionNumber() >= 7.0;
    ctx.setGrayFillColor(flat ? 0.82 : 0.55, 1);
    ctx.fillRect(k);
    static const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    Float keyW = k.size.width / 10, keyH = std::min<Float>(42, (k.size.height - 8) / 4);
    auto font = Font::systemFontOfSize(flat ? 20 : 22);
    Float lh = std::ceil(font->lineHeight());
    auto cap = [&](Rect r, const std::string& label, bool dark) {
        Rect c = r.insetBy(3, 5);
        ctx.setGrayFillColor(dark ? (flat ? 0.68 : 0.4) : 1, 1);
        ctx.beginPath();
        ctx.addRoundedRect(c, 5);
        ctx.fillPath();
        ctx.setGrayFillColor(dark && !flat ? 1 : 0, 1);
        TextLayout::singleLine(label, font, c.size.width, LineBreakMode::Clip)
            .draw(ctx, Rect(c.minX(), c.midY() - lh / 2, c.size.width, lh), TextAlignment::Center);
    };
    Float y = k.minY() + 4;
    for (const char* row : rows) {
        std::string keys = row;
        Float x = k.minX() + (k.size.width - keyW * Float(keys.size())) / 2;
        for (char c : keys) {
            cap(Rect(x, y, keyW, keyH), std::string(1, c), false);
            x += keyW;
        }
        y += keyH;
    }
    // Shift and delete flank the last row of letters: dark caps with drawn symbols.
    {
        Float rowY = y - keyH;
        Float side = keyW * 1.4f;
        Rect shift = Rect(k.minX(), rowY, side, keyH).insetBy(3, 5);
        Rect del = Rect(k.maxX() - side, rowY, side, keyH).insetBy(3, 5);
        for (const Rect& c : {shift, del}) {
            ctx.setGrayFillColor(flat ? 0.68 : 0.4, 1);
            ctx.beginPath();
            ctx.addRoundedRect(c, 5);
            ctx.fillPath();
        }
        ctx.setGrayStrokeColor(flat ? 0 : 1, 1);
        ctx.setLineWidth(1.2);
        ctx.setLineJoin(LineJoin::Round);
        // An upward arrow: a head over a stem.
        Float cx = shift.midX(), cy = shift.midY();
        ctx.beginPath();
        ctx.moveToPoint(cx, cy - 8);
        ctx.addLineToPoint(cx + 8, cy);
        ctx.addLineToPoint(cx + 4, cy);
        ctx.addLineToPoint(cx + 4, cy + 7);
        ctx.addLineToPoint(cx - 4, cy + 7);
        ctx.addLineToPoint(cx - 4, cy);
        ctx.addLineToPoint(cx - 8, cy);
        ctx.closePath();
        ctx.strokePath();
        // A key pointing left with a cross in it.
        cx = del.midX() + 2;
        cy = del.midY();
        ctx.beginPath();
        ctx.moveToPoint(cx - 11, cy);
        ctx.addLineToPoint(cx - 5, cy - 7);
        ctx.addLineToPoint(cx + 9, cy - 7);
        ctx.addLineToPoint(cx + 9, cy + 7);
        ctx.addLineToPoint(cx - 5, cy + 7);
        ctx.closePath();
        ctx.strokePath();
        ctx.beginPath();
        ctx.moveToPoint(cx - 2, cy - 3.5);
        ctx.addLineToPoint(cx + 5, cy + 3.5);
        ctx.moveToPoint(cx + 5, cy - 3.5);
        ctx.addLineToPoint(cx - 2, cy + 3.5);
        ctx.strokePath();
    }
    cap(Rect(k.minX(), y, keyW * 2.5f, keyH), "123", true);
    cap(Rect(k.minX() + keyW * 2.5f, y, keyW * 5, keyH), "space", false);
    cap(Rect(k.maxX() - keyW * 2.5f, y, keyW * 2.5f, keyH), "return", true);
}

} // namespace

Screen::Screen() = default;

Size Screen::displaySize() const {
    return isLandscape(shownOrientation()) ? Size{size_.height, size_.width} : size_;
}

void Screen::drawContents(GraphicsContext& ctx) const {
    View::layoutPendingViews();
    Size display = displaySize();
    ctx.setGrayFillColor(0, 1);
    ctx.fillRect(Rect(0, 0, display.width, display.height));
    ctx.saveGState();
    ctx.concatCTM(screenToDisplay(shownOrientation(), size_));
    auto windows = Window::visibleWindows();
    auto key = Window::keyWindow();
    WindowLevel from = key ? std::min(key->windowLevel(), WindowLevelNormal) : WindowLevelNormal;
    bool keyboardDrawn = false;
    // The keyboard sits above the application's windows and below alerts, unless
    // an alert's own field has the focus: then above that alert.
    WindowLevel keyboardBelow = WindowLevelAlert;
    if (auto r = Responder::currentFirstResponder())
        if (auto* v = dynamic_cast<View*>(r.get()); v && v->windowPtr() && v->windowPtr()->windowLevel() >= WindowLevelAlert)
            keyboardBelow = v->windowPtr()->windowLevel() + 1;
    for (auto& w : windows) {
        if (w->windowLevel() < from) continue;
        if (!keyboardDrawn && w->windowLevel() >= keyboardBelow) {
            drawKeyboard(ctx);
            keyboardDrawn = true;
        }
        ctx.saveGState();
        Rect f = w->frame();
        ctx.translateCTM(f.origin.x, f.origin.y);
        w->renderInContext(ctx);
        ctx.restoreGState();
    }
    if (!keyboardDrawn) drawKeyboard(ctx);
    ctx.restoreGState();
    drawStatusBar(ctx, display);
}

ns::Ref<Bitmap> Screen::render() const {
    Size d = displaySize();
    auto bitmap = Bitmap::create(int(std::lround(d.width * scale_)), int(std::lround(d.height * scale_)));
    if (!bitmap) return nullptr;
    auto ctx = GraphicsContext::contextForBitmap(bitmap, scale_);
    drawContents(*ctx);
    ctx = nullptr;
    bitmap->markDirty();
    return bitmap;
}

ns::Ref<Image> Screen::snapshot() const {
    auto b = render();
    return b ? Image::imageWithCGImage(b, scale_) : nullptr;
}

Point Screen::screenPointFromDisplayPoint(Point p) const {
    AffineTransform t = screenToDisplay(shownOrientation(), size_);
    // The inverse of a quarter turn is its transpose.
    Float x = p.x - t.tx, y = p.y - t.ty;
    return {t.a * x + t.b * y, t.c * x + t.d * y};
}

Point Screen::displayPointFromScreenPoint(Point p) const { return screenToDisplay(shownOrientation(), size_).apply(p); }

ns::Ref<Screen> Screen::mainScreen() { return ns::Singleton<Screen>::get(); }

Rect Screen::applicationFrame() const {
    Rect b = bounds();
    auto app = ns::Singleton<Application>::peek();
    if (!app || app->systemIsStatusBarHidden()) return b;
    Rect s = app->statusBarFrame();
    if (s.size.width >= b.size.width) { // along the top or the bottom
        if (s.origin.y <= 0) return Rect(0, s.size.height, b.size.width, b.size.height - s.size.height);
        return Rect(0, 0, b.size.width, b.size.height - s.size.height);
    }
    if (s.origin.x <= 0) return Rect(s.size.width, 0, b.size.width - s.size.width, b.size.height);
    return Rect(0, 0, b.size.width - s.size.width, b.size.height);
}

void Screen::setBrightness(Float b) {
    if (b < 0) b = 0;
    if (b > 1) b = 1;
    if (b == brightness_) return;
    brightness_ = b;
    ns::NotificationCenter::defaultCenter().post(ScreenBrightnessDidChangeNotification, ns::Value(mainScreen()));
}

void Screen::setScale(Float scale) {
    scale_ = scale;
    Image::setAssetEnvironment(scale_, Device::currentDevice()->systemVersionNumber());
}

} // namespace ui
