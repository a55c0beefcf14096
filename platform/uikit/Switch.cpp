#include "uikit/Switch.h"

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
    ctx->setFillColor(on_ ? (onTint_ ? onTint_ : Color::colorWithRed(0.3, 0.85, 0.39, 1)) : Color::lightGrayColor());
    ctx->beginPath();
    ctx->addRoundedRect(b, b.size.height / 2);
    ctx->fillPath();
    ctx->setFillColor(thumbTint_ ? thumbTint_ : Color::whiteColor());
    Float d = b.size.height - 2;
    ctx->fillEllipseInRect(Rect(on_ ? b.maxX() - d - 1 : b.minX() + 1, b.minY() + 1, d, d));
}

} // namespace ui
