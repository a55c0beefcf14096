#pragma once
// An on/off switch; a tap toggles it and sends ValueChanged.
#include "uikit/Control.h"

namespace ui {

class Switch : public Control {
public:
    explicit Switch(const Rect& frame = Rect());

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    const ns::Ref<Color>& onTintColor() const { return onTint_; }
    void setOnTintColor(const ns::Ref<Color>& c) { onTint_ = c; }
    const ns::Ref<Color>& thumbTintColor() const { return thumbTint_; }
    void setThumbTintColor(const ns::Ref<Color>& c) { thumbTint_ = c; }

    void touchesEnded(const TouchSet& touches, Event* event) override;
    Size sizeThatFits(Size size) const override;
    void drawRect(const Rect& rect) override;

private:
    bool on_ = false;
    ns::Ref<Color> onTint_, thumbTint_;
};

} // namespace ui
