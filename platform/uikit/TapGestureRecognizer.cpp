#include "uikit/TapGestureRecognizer.h"

#include <cmath>

#include "uikit/View.h"

namespace ui {

TapGestureRecognizer::~TapGestureRecognizer() { stopTimer(); }

void TapGestureRecognizer::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_ = nullptr;
}

void TapGestureRecognizer::touchesBegan(const TouchSet&, Event*) {
    stopTimer();
    int n = numberOfTouches();
    if (n > maxTouches_) maxTouches_ = n;
    if (n > touchesRequired_) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    if (n == 1 || tapsSoFar_ == 0) start_ = locationInView(nullptr);
}

void TapGestureRecognizer::touchesMoved(const TouchSet& touches, Event*) {
    for (auto& t : touches) {
        Point p = t->windowLocation();
        if (std::hypot(p.x - start_.x, p.y - start_.y) > kAllowableMovement) {
            setState(GestureRecognizerState::Failed);
            return;
        }
    }
}

void TapGestureRecognizer::touchesEnded(const TouchSet& touches, Event*) {
    if (state() != GestureRecognizerState::Possible) return;
    // The tap counts when the last finger lifts.
    if (std::size_t(numberOfTouches()) > touches.size()) return;
    if (maxTouches_ != touchesRequired_) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    maxTouches_ = 0;
    if (++tapsSoFar_ >= taps_) {
        setState(GestureRecognizerState::Recognized);
        return;
    }
    ns::Weak<TapGestureRecognizer> weak = std::static_pointer_cast<TapGestureRecognizer>(shared_from_this());
    timer_ = ns::Timer::scheduledTimer(kMaximumTapInterval, false, [weak](ns::Timer&) {
        auto self = weak.lock();
        if (!self) return;
        self->timer_ = nullptr;
        if (self->state() == GestureRecognizerState::Possible) self->setState(GestureRecognizerState::Failed);
    });
}

void TapGestureRecognizer::reset() {
    stopTimer();
    tapsSoFar_ = 0;
    maxTouches_ = 0;
}

} // namespace ui
