#include "uikit/Color.h"
#include "playerscreen/ZeltoMediaPlayerSlider.h"

#include <algorithm>
#include <cmath>

#include "uikit/Touch.h"

ZeltoMediaPlayerSlider::ZeltoMediaPlayerSlider(const ui::Rect& frame) : ui::Slider(frame) { scrubbingSpeed_ = speeds_[0]; }

int ZeltoMediaPlayerSlider::findIndexOfLowerScrubbingSpeed(const std::vector<float>& positions, float distance) {
    for (int i = static_cast<int>(positions.size()) - 1; i >= 0; --i)
        if (positions[i] < distance) return i;
    return 0;
}

bool ZeltoMediaPlayerSlider::beginTrackingWithTouch(ui::Touch& touch, ui::Event* event) {
    bool began = ui::Slider::beginTrackingWithTouch(touch, event);
    if (began) {
        began_ = touch.locationInView(this);
        realPositionValue_ = value();
        index_ = 0;
    }
    return began;
}

bool ZeltoMediaPlayerSlider::continueTrackingWithTouch(ui::Touch& touch, ui::Event*) {
    if (!isTracking()) return false;
    ui::Point prev = touch.previousLocationInView(this), cur = touch.locationInView(this);
    float dx = cur.x - prev.x;
    float dv = std::fabs(cur.y - began_.y);
    index_ = findIndexOfLowerScrubbingSpeed(positions_, dv);
    if (index_ < static_cast<int>(speeds_.size())) scrubbingSpeed_ = speeds_[index_];
    float w = trackRectForBounds(bounds()).width();
    float span = maximumValue() - minimumValue();
    if (w <= 0) return isTracking();
    realPositionValue_ += span * dx / w;
    float v = value();
    bool backwards = (began_.y < cur.y && cur.y < prev.y) || (began_.y > cur.y && cur.y > prev.y);
    if (backwards) v = v + scrubbingSpeed_ * span * dx / w + (realPositionValue_ - v) / (dv + 1);
    else v = v + scrubbingSpeed_ * span * dx / w;
    setValue(std::clamp(v, minimumValue(), maximumValue()));
    if (isContinuous()) sendActionsForControlEvents(ui::ControlEventValueChanged);
    return isTracking();
}

void ZeltoMediaPlayerSlider::endTrackingWithTouch(ui::Touch*, ui::Event*) {
    if (!isTracking()) return;
    scrubbingSpeed_ = speeds_.empty() ? 1 : speeds_[0];
    sendActionsForControlEvents(ui::ControlEventValueChanged);
}
