#pragma once
// Recognizes a press held for the minimum duration without moving more than the
// allowable movement; then follows the finger (changed) until it lifts (ended).
#include "foundation/Timer.h"
#include "uikit/GestureRecognizer.h"

namespace ui {

class LongPressGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    ~LongPressGestureRecognizer() override;

    double minimumPressDuration() const { return duration_; }
    void setMinimumPressDuration(double d) { duration_ = d; }
    Float allowableMovement() const { return movement_; }
    void setAllowableMovement(Float m) { movement_ = m; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n < 1 ? 1 : n; }
    int numberOfTapsRequired() const { return tapsRequired_; }
    void setNumberOfTapsRequired(int n) { tapsRequired_ = n < 0 ? 0 : n; }

    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void reset() override;

private:
    void stopTimer();
    double duration_ = 0.5;
    Float movement_ = 10;
    int touchesRequired_ = 1, tapsRequired_ = 0;
    Point start_;
    ns::Ref<ns::Timer> timer_;
};

} // namespace ui
