#pragma once
// The seek slider that scrubs: the farther the finger moves away vertically from
// where the drag began, the more slowly the thumb follows (full, half, quarter,
// fine), and moving back towards the bar pulls the thumb towards the finger.
#include <vector>

#include "uikit/Slider.h"

class ZeltoMediaPlayerSlider : public ui::Slider {
public:
    explicit ZeltoMediaPlayerSlider(const ui::Rect& frame = ui::Rect());

    float scrubbingSpeed() const { return scrubbingSpeed_; }
    const std::vector<float>& scrubbingSpeeds() const { return speeds_; }
    void setScrubbingSpeeds(std::vector<float> s) { speeds_ = std::move(s); }
    const std::vector<float>& scrubbingSpeedChangePositions() const { return positions_; }
    void setScrubbingSpeedChangePositions(std::vector<float> p) { positions_ = std::move(p); }
    ui::Point beganTrackingLocation() const { return began_; }
    float realPositionValue() const { return realPositionValue_; }
    int currentScrubbingSpeedIndex() const { return index_; }
    // The highest index whose position is below distance (0 when none is).
    static int findIndexOfLowerScrubbingSpeed(const std::vector<float>& positions, float distance);

    bool beginTrackingWithTouch(ui::Touch& touch, ui::Event* event) override;
    bool continueTrackingWithTouch(ui::Touch& touch, ui::Event* event) override;
    void endTrackingWithTouch(ui::Touch* touch, ui::Event* event) override;

private:
    float scrubbingSpeed_ = 1;
    std::vector<float> speeds_{1.0f, 0.5f, 0.25f, 0.05f};
    std::vector<float> positions_{0, 70, 140, 210};
    ui::Point began_;
    float realPositionValue_ = 0;
    int index_ = 0;
};
