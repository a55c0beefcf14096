#pragma once
// Recognizes taps: the required number of fingers lifted the required number of
// times, each within 10 points of where it went down, the next tap within 0.35 s.
#include "foundation/Timer.h"
#include "uikit/GestureRecognizer.h"

namespace ui {

class TapGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;
    ~TapGestureRecognizer() override;

    int numberOfTapsRequired() const { return taps_; }
    void setNumberOfTapsRequired(int n) { taps_ = n < 1 ? 1 : n; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n < 1 ? 1 : n; }

    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void reset() override;
    bool isWaitingForTime() const override { return timer_ != nullptr; }

    static constexpr double kMaximumTapInterval = 0.35;
    static constexpr Float kAllowableMovement = 10;

private:
    void stopTimer();
    int taps_ = 1, touchesRequired_ = 1;
    int tapsSoFar_ = 0, maxTouches_ = 0;
    Point start_;
    ns::Ref<ns::Timer> timer_;
};

} // namespace ui
