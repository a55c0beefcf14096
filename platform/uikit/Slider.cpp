#include "uikit/Slider.h"

#include <algorithm>
#include <cmath>

#include "uikit/Color.h"
#include "uikit/Gradient.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/SystemLook.h"

namespace ui {

Slider::Slider(const Rect& frame) : Control(frame) { setOpaque(false); }

void Slider::setValue(float v, bool) {
    value_ = std::clamp(v, min_, std::max(min_, max_));
    setNeedsDisplay();
}

void Slider::setMinimumValue(float v) {
    min_ = v;
    if (max_ < min_) max_ = min_;
    setValue(value_);
}

void Slider::setMaximumValue(float v) {
    max_ = v;
    if (min_ > max_) min_ = max_;
    setValue(value_);
}

Rect Slider::trackRectForBounds(const Rect& b) const { return Rect(b.minX() + 2, b.midY() - 1, b.size.width - 4, 2); }

Rect Slider::thumbRectForBounds(const Rect& b, const Rect& track, float v) const {
    Float d = std::min<Float>(23, b.size.height);
    Float f = max_ > min_ ? (v - min_) / (max_ - min_) : 0;
    Float x = track.minX() + f * (track.size.width - d);
    return Rect(x, b.midY() - d / 2, d, d);
}

float Slider::valueAt(Point p) const {
    Rect t = trackRectForBounds(bounds());
    Float f = t.size.width > 0 ? (p.x - t.minX()) / t.size.width : 0;
    f = std::clamp<Float>(f, 0, 1);
    return float(min_ + f * (max_ - min_));
}

void Slider::slideTo(float v) {
    ns::Ref<View> keep = std::static_pointer_cast<View>(shared_from_this());
    float target = std::clamp(v, min_, max_);
    if (continuous_) {
        // A drag passes through the values on its way.
        float from = value_;
        for (int i = 1; i <= 4; ++i) {
            setValue(from + (target - from) * float(i) / 4);
            sendActionsForControlEvents(ControlEventValueChanged);
        }
    } else {
        setValue(target);
        sendActionsForControlEvents(ControlEventValueChanged);
    }
}

bool Slider::beginTrackingWithTouch(Touch& t, Event*) {
    changedWhileTracking_ = false;
    Rect thumb = thumbRectForBounds(bounds(), trackRectForBounds(bounds()), value_);
    Point p = t.locationInView(this);
    if (!thumb.insetBy(-10, -10).contains(p)) {
        setValue(valueAt(p));
        changedWhileTracking_ = true;
        if (continuous_) sendActionsForControlEvents(ControlEventValueChanged);
    }
    return true;
}

bool Slider::continueTrackingWithTouch(Touch& t, Event*) {
    float v = valueAt(t.locationInView(this));
    if (v != value_) {
        setValue(v);
        changedWhileTracking_ = true;
        if (continuous_) sendActionsForControlEvents(ControlEventValueChanged);
    }
    return true;
}

void Slider::endTrackingWithTouch(Touch*, Event*) {
    if (!continuous_ && changedWhileTracking_) sendActionsForControlEvents(ControlEventValueChanged);
}

Size Slider::sizeThatFits(Size size) const { return {size.width > 0 ? size.width : bounds().size.width, 23}; }

void Slider::drawRect(const Rect&) {
    auto ctx = currentContext();
    if (!ctx) return;
    Rect t = trackRectForBounds(bounds());
    Rect th = thumbRectForBounds(bounds(), t, value_);
    Rect left(t.minX(), t.minY(), std::max<Float>(0, th.midX() - t.minX()), t.size.height);
    Rect right(th.midX(), t.minY(), std::max<Float>(0, t.maxX() - th.midX()), t.size.height);
    bool flat = SystemLook::isFlat();
    ns::Ref<Color> minInk = minTint_ ? minTint_ : (flat ? SystemLook::tintOf(*this) : Color::colorWithRed(0.16, 0.45, 0.9, 1));
    if (flat) {
        // A thin line, the tint up to the thumb and grey after it.
        Float r = t.size.height / 2;
        if (minTrack_) minTrack_->drawInRect(left);
        else {
            ctx->setFillColor(minInk);
            ctx->beginPath();
            ctx->addRoundedRect(Rect(left.minX(), left.minY(), left.size.width + r, left.size.height), r);
            ctx->fillPath();
        }
        if (maxTrack_) maxTrack_->drawInRect(right);
        else {
            ctx->setFillColor(maxTint_ ? maxTint_ : Color::colorWithRed(0.72, 0.72, 0.72, 1));
            ctx->beginPath();
            ctx->addRoundedRect(Rect(right.minX() - r, right.minY(), right.size.width + r, right.size.height), r);
            ctx->fillPath();
        }
        if (thumb_) thumb_->drawInRect(th);
        else SystemLook::drawFlatKnob(*ctx, th.insetBy(1, 1));
        return;
    }
    // The older look: a sunken rounded groove, blue glass up to the thumb, white after
    // it, and a glossy pearl of a thumb.
    Rect groove(t.minX(), bounds().midY() - 4.5, t.size.width, 9);
    Float r = groove.size.height / 2;
    ctx->saveGState();
    ctx->beginPath();
    ctx->addRoundedRect(groove, r);
    ctx->clip();
    if (minTrack_) minTrack_->drawInRect(Rect(groove.minX(), groove.minY(), left.size.width, groove.size.height));
    else SystemLook::fillGlossy(*ctx, Rect(groove.minX(), groove.minY(), left.size.width + r, groove.size.height), r,
                                *minInk);
    if (maxTrack_) maxTrack_->drawInRect(Rect(th.midX(), groove.minY(), right.size.width, groove.size.height));
    else SystemLook::fillGlossy(*ctx, Rect(th.midX() - r, groove.minY(), right.size.width + r, groove.size.height), r,
                                maxTint_ ? *maxTint_ : *Color::colorWithWhite(0.86, 1));
    ctx->restoreGState();
    ctx->setStrokeColor(Color::colorWithWhite(0.45, 1));
    ctx->setLineWidth(1);
    ctx->beginPath();
    ctx->addRoundedRect(groove.insetBy(0.5, 0.5), r - 0.5);
    ctx->strokePath();
    if (thumb_) {
        thumb_->drawInRect(th);
        return;
    }
    ctx->saveGState();
    ctx->setShadowWithColor({0, 1}, 2, Color::colorWithWhite(0, 0.35));
    ctx->setFillColor(Color::colorWithWhite(0.8, 1));
    ctx->fillEllipseInRect(th.insetBy(0.5, 0.5));
    ctx->restoreGState();
    ctx->saveGState();
    ctx->beginPath();
    ctx->addEllipseInRect(th.insetBy(1, 1));
    ctx->clip();
    auto g = Gradient::gradientWithColors({Color::whiteColor(), Color::colorWithWhite(0.93, 1), Color::colorWithWhite(0.78, 1)},
                                          {0, 0.5, 1});
    ctx->drawLinearGradient(*g, {th.minX(), th.minY()}, {th.minX(), th.maxY()}, 0);
    ctx->restoreGState();
    ctx->setStrokeColor(Color::colorWithWhite(0.55, 1));
    ctx->setLineWidth(1);
    ctx->strokeEllipseInRect(th.insetBy(1, 1));
}

} // namespace ui
