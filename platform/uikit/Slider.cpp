#include "uikit/Slider.h"

#include <algorithm>
#include <cmath>

#include "uikit/Color.h"
#include "uikit/GraphicsContext.h"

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
    ctx->setFillColor(minTint_ ? minTint_ : Color::colorWithRed(0, 122.0 / 255, 1, 1));
    ctx->fillRect(Rect(t.minX(), t.minY(), th.midX() - t.minX(), t.size.height));
    ctx->setFillColor(maxTint_ ? maxTint_ : Color::lightGrayColor());
    ctx->fillRect(Rect(th.midX(), t.minY(), t.maxX() - th.midX(), t.size.height));
    ctx->setFillColor(Color::whiteColor());
    ctx->fillEllipseInRect(th);
}

} // namespace ui
