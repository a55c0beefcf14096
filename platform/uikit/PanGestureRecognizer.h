#pragma once
// Recognizes a drag of at least 10 points; reports the translation since it began
// and the velocity of the last move.
#include "uikit/GestureRecognizer.h"

namespace ui {

class PanGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

    int minimumNumberOfTouches() const { return minTouches_; }
    void setMinimumNumberOfTouches(int n) { minTouches_ = n; }
    int maximumNumberOfTouches() const { return maxTouches_; }
    void setMaximumNumberOfTouches(int n) { maxTouches_ = n; }

    // In the coordinates of view (null: the window).
    Point translationInView(const View* view) const;
    void setTranslation(Point translation, const View* view);
    Point velocityInView(const View* view) const;

    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void reset() override;

    static constexpr Float kHysteresis = 10;

private:
    int minTouches_ = 1, maxTouches_ = 1 << 30;
    Point start_, last_, velocity_;
    double lastTime_ = 0;
};

} // namespace ui
