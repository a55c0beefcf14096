#include "uikit/Switch.h"

#include <cmath>

#include "uikit/Font.h"
#include "uikit/Gradient.h"
#include "uikit/GraphicsContext.h"
#include "uikit/SystemLook.h"

#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/GraphicsContext.h"

namespace ui {

Switch::Switch(const Rect& frame) : Control(frame) {
    // A switch has the platform's fixed size whatever frame it is given.
    Size s = sizeThatFits({});
    setFrame(Rect(frame.origin, s));
    setOpaque(false);
}

void Switch::setOn(bool on, bool) {
    if (on == on_) return;
    on_ = on;
    setNeedsDisplay();
}

void Switch::touchesEnded(const TouchSet& touches, Event* event) {
    bool inside = !touches.empty() && bounds().insetBy(-70, -70).contains(touches.front()->locationInView(this));
    if (isEnabled() && inside) {
        ns::Ref<View> keep = std::static_pointer_cast<View>(shared_from_this());
        setOn(!on_, true);
        Control::touchesEnded(touches, event);
        sendActionsForControlEvents(ControlEventValueChanged);
        return;
    }
    Control::touchesEnded(touches, event);
}

Size Switch::sizeThatFits(Size) const {
    return Device::currentDevice()->systemVersionNumber() >= 7.0 ? Size{51, 31} : Size{79, 27};
}

void Switch::drawRect(const Rect&) {
    auto ctx = currentContext();
    if (!ctx) return;
    Rect b = bounds();
    if (SystemLook::isFlat()) {
        // A pill: green (or the tint) when on, a white ground with a grey rim when off;
        // the white knob with a soft shadow sits at the lit end.
        auto onColor = onTint_ ? onTint_ : Color::colorWithRed(0.3, 0.85, 0.39, 1);
        ctx->beginPath();
        ctx->addRoundedRect(b, b.size.height / 2);
        ctx->setFillColor(on_ ? onColor : Color::whiteColor());
        ctx->fillPath();
        if (!on_) {
            ctx->setStrokeColor(tintColor() ? tintColor() : Color::colorWithWhite(0.9, 1));
            ctx->setLineWidth(1.5);
            ctx->beginPath();
            ctx->addRoundedRect(b.insetBy(0.75, 0.75), b.size.height / 2 - 0.75);
            ctx->strokePath();
        }
        Float d = b.size.height - 3;
        Rect knob(on_ ? b.maxX() - d - 1.5 : b.minX() + 1.5, b.minY() + 1.5, d, d);
        ctx->saveGState();
        // The shadow is worked out over the clip: keep it to the knob's surroundings.
        ctx->clipToRect(knob.insetBy(-5, -3).offsetBy(0, 2));
        ctx->setShadowWithColor({0, 2}, 3, Color::colorWithWhite(0, 0.25));
        ctx->setFillColor(thumbTint_ ? thumbTint_ : Color::whiteColor());
        ctx->fillEllipseInRect(knob);
        ctx->restoreGState();
        ctx->setStrokeColor(Color::colorWithWhite(0, 0.08));
        ctx->setLineWidth(0.5);
        ctx->strokeEllipseInRect(knob.insetBy(0.25, 0.25));
        return;
    }
    // The older switch: a rounded track, blue with ON or white with OFF, and a round knob.
    auto onColor = onTint_ ? onTint_ : Color::colorWithRed(0.0, 0.5, 0.92, 1);
    Float r = b.size.height / 2;
    ctx->saveGState();
    ctx->beginPath();
    ctx->addRoundedRect(b, r);
    ctx->clip();
    Float knobD = b.size.height;
    Float knobX = on_ ? b.maxX() - knobD : b.minX();
    ctx->setFillColor(onColor);
    ctx->fillRect(Rect(b.minX(), b.minY(), knobX + r - b.minX(), b.size.height));
    ctx->setGrayFillColor(0.98, 1);
    ctx->fillRect(Rect(knobX + r, b.minY(), b.maxX() - knobX - r, b.size.height));
    auto bold = Font::boldSystemFontOfSize(16);
    Float lh = std::ceil(bold->lineHeight());
    if (on_) {
        Color::whiteColor()->setFill();
        drawInRect("ON", Rect(b.minX(), b.midY() - lh / 2, knobX - b.minX(), lh), bold, LineBreakMode::Clip,
                   TextAlignment::Center);
    } else {
        Color::colorWithWhite(0.5, 1)->setFill();
        drawInRect("OFF", Rect(knobX + knobD, b.midY() - lh / 2, b.maxX() - knobX - knobD, lh), bold,
                   LineBreakMode::Clip, TextAlignment::Center);
    }
    ctx->restoreGState();
    ctx->setStrokeColor(Color::colorWithWhite(0.6, 1));
    ctx->setLineWidth(1);
    ctx->beginPath();
    ctx->addRoundedRect(b.insetBy(0.5, 0.5), r - 0.5);
    ctx->strokePath();
    Rect knob(knobX, b.minY(), knobD, knobD);
    auto g = Gradient::gradientWithColors({Color::colorWithWhite(0.98, 1), Color::colorWithWhite(0.82, 1)});
    ctx->saveGState();
    ctx->beginPath();
    ctx->addEllipseInRect(knob.insetBy(0.5, 0.5));
    ctx->clip();
    ctx->drawLinearGradient(*g, {0, knob.minY()}, {0, knob.maxY()}, 0);
    ctx->restoreGState();
    ctx->setStrokeColor(Color::colorWithWhite(0.55, 1));
    ctx->strokeEllipseInRect(knob.insetBy(0.5, 0.5));
}

} // namespace ui
