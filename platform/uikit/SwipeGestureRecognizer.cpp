#include "uikit/SwipeGestureRecognizer.h"

#include <cmath>

namespace ui {

void SwipeGestureRecognizer::touchesBegan(const TouchSet& touches, Event*) {
    if (numberOfTouches() > touchesRequired_) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    start_ = locationInView(nullptr);
    startTime_ = touches.empty() ? 0 : touches.front()->timestamp();
}

void SwipeGestureRecognizer::touchesMoved(const TouchSet& touches, Event*) {
    if (state() != GestureRecognizerState::Possible) return;
    double t = touches.empty() ? startTime_ : touches.front()->timestamp();
    if (t - startTime_ > kMaximumDuration) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    if (numberOfTouches() != touchesRequired_) return;
    Point p = locationInView(nullptr);
    Float dx = p.x - start_.x, dy = p.y - start_.y;
    auto along = [&](unsigned dir) -> bool {
        switch (dir) {
        case SwipeGestureRecognizerDirectionRight: return dx >= kMinimumDistance && std::fabs(dy) <= dx / 2;
        case SwipeGestureRecognizerDirectionLeft: return -dx >= kMinimumDistance && std::fabs(dy) <= -dx / 2;
        case SwipeGestureRecognizerDirectionDown: return dy >= kMinimumDistance && std::fabs(dx) <= dy / 2;
        case SwipeGestureRecognizerDirectionUp: return -dy >= kMinimumDistance && std::fabs(dx) <= -dy / 2;
        }
        return false;
    };
    for (unsigned d : {SwipeGestureRecognizerDirectionRight, SwipeGestureRecognizerDirectionLeft,
                       SwipeGestureRecognizerDirectionUp, SwipeGestureRecognizerDirectionDown})
        if ((direction_ & d) && along(d)) {
            setState(GestureRecognizerState::Recognized);
            return;
        }
}

void SwipeGestureRecognizer::touchesEnded(const TouchSet& touches, Event* e) {
    if (state() != GestureRecognizerState::Possible) return;
    touchesMoved(touches, e);
    if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
}

} // namespace ui
