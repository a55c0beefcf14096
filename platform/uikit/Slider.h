#pragma once
// A slider between a minimum and a maximum; dragging the thumb sends ValueChanged
// (continuously, or once at the end).
#include "uikit/Control.h"

namespace ui {

class Slider : public Control {
public:
    explicit Slider(const Rect& frame = Rect());

    float value() const { return value_; }
    void setValue(float v, bool animated = false);
    float minimumValue() const { return min_; }
    void setMinimumValue(float v);
    float maximumValue() const { return max_; }
    void setMaximumValue(float v);
    bool isContinuous() const { return continuous_; }
    void setContinuous(bool on) { continuous_ = on; }
    void setThumbImage(const ns::Ref<Image>& i, unsigned state = ControlStateNormal) {
        (void)state;
        thumb_ = i;
    }
    void setMinimumTrackImage(const ns::Ref<Image>& i, unsigned state = ControlStateNormal) {
        (void)state;
        minTrack_ = i;
    }
    void setMaximumTrackImage(const ns::Ref<Image>& i, unsigned state = ControlStateNormal) {
        (void)state;
        maxTrack_ = i;
    }
    const ns::Ref<Color>& minimumTrackTintColor() const { return minTint_; }
    void setMinimumTrackTintColor(const ns::Ref<Color>& c) { minTint_ = c; }
    const ns::Ref<Color>& maximumTrackTintColor() const { return maxTint_; }
    void setMaximumTrackTintColor(const ns::Ref<Color>& c) { maxTint_ = c; }

    virtual Rect trackRectForBounds(const Rect& b) const;
    virtual Rect thumbRectForBounds(const Rect& b, const Rect& track, float value) const;

    // A person drags the thumb to a value (events as the platform sends them).
    void slideTo(float v);

    bool beginTrackingWithTouch(Touch& touch, Event* event) override;
    bool continueTrackingWithTouch(Touch& touch, Event* event) override;
    void endTrackingWithTouch(Touch* touch, Event* event) override;
    Size sizeThatFits(Size size) const override;
    void drawRect(const Rect& rect) override;

private:
    float valueAt(Point p) const;
    float value_ = 0, min_ = 0, max_ = 1;
    bool continuous_ = true, changedWhileTracking_ = false;
    ns::Ref<Image> thumb_, minTrack_, maxTrack_;
    ns::Ref<Color> minTint_, maxTint_;
};

} // namespace ui
