#include "uikit/PinchGestureRecognizer.h"

#include <cmath>

namespace ui {

Float PinchGestureRecognizer::currentDistance() const {
    const auto& t = trackedTouches();
    if (t.size() < 2) return 0;
    Point a = t[0]->windowLocation(), b = t[1]->windowLocation();
    return std::hypot(a.x - b.x, a.y - b.y);
}

void PinchGestureRecognizer::touchesBegan(const TouchSet& touches, Event*) {
    if (numberOfTouches() > 2) return;
    if (numberOfTouches() == 2) {
        startDistance_ = currentDistance();
        scale_ = 1;
    }
    lastTime_ = touches.empty() ? 0 : touches.front()->timestamp();
}

void PinchGestureRecognizer::touchesMoved(const TouchSet& touches, Event*) {
    if (numberOfTouches() < 2 || startDistance_ <= 0) return;
    Float old = scale_;
    scale_ = currentDistance() / startDistance_;
    double t = touches.empty() ? lastTime_ : touches.front()->timestamp();
    if (t > lastTime_) velocity_ = (scale_ - old) / (t - lastTime_);
    lastTime_ = t;
    if (state() == GestureRecognizerState::Possible) {
        if (std::fabs(currentDistance() - startDistance_) >= 8) setState(GestureRecognizerState::Began);
    } else if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Changed);
    }
}

void PinchGestureRecognizer::touchesEnded(const TouchSet&, Event*) {
    if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed)
        setState(GestureRecognizerState::Ended);
    else if (state() == GestureRecognizerState::Possible)
        setState(GestureRecognizerState::Failed);
}

void PinchGestureRecognizer::reset() {
    scale_ = 1;
    velocity_ = 0;
    startDistance_ = 0;
}

} // namespace ui
