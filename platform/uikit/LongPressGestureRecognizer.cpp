#include "uikit/LongPressGestureRecognizer.h"

#include <cmath>

namespace ui {

LongPressGestureRecognizer::~LongPressGestureRecognizer() { stopTimer(); }

void LongPressGestureRecognizer::stopTimer() {
    if (timer_) timer_->invalidate();
    timer_ = nullptr;
}

void LongPressGestureRecognizer::touchesBegan(const TouchSet& touches, Event*) {
    if (numberOfTouches() > touchesRequired_) {
        stopTimer();
        if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
        return;
    }
    if (!touches.empty() && touches.front()->tapCount() < tapsRequired_ + 1) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    start_ = locationInView(nullptr);
    if (numberOfTouches() < touchesRequired_) return;
    stopTimer();
    ns::Weak<LongPressGestureRecognizer> weak =
        std::static_pointer_cast<LongPressGestureRecognizer>(shared_from_this());
    timer_ = ns::Timer::scheduledTimer(duration_, false, [weak](ns::Timer&) {
        auto self = weak.lock();
        if (!self) return;
        self->timer_ = nullptr;
        if (self->state() == GestureRecognizerState::Possible && self->numberOfTouches() > 0)
            self->setState(GestureRecognizerState::Began);
    });
}

void LongPressGestureRecognizer::touchesMoved(const TouchSet&, Event*) {
    Point p = locationInView(nullptr);
    if (state() == GestureRecognizerState::Possible) {
        if (std::hypot(p.x - start_.x, p.y - start_.y) > movement_) {
            stopTimer();
            setState(GestureRecognizerState::Failed);
        }
    } else if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Changed);
    }
}

void LongPressGestureRecognizer::touchesEnded(const TouchSet&, Event*) {
    stopTimer();
    if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed)
        setState(GestureRecognizerState::Ended);
    else if (state() == GestureRecognizerState::Possible)
        setState(GestureRecognizerState::Failed);
}

void LongPressGestureRecognizer::reset() { stopTimer(); }

} // namespace ui
