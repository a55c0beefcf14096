#include "uikit/SwipeGestureRecognizer.h"

#include "uikit/View.h"

#include <algorithm>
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
    // A stroke that went too far across (or back) cannot become a swipe any more:
    // failing early lets a recognizer waiting on this one (a scroll view's pan) begin.
    auto stillPossible = [&](unsigned dir) -> bool {
        Float a = 0, q = 0;
        switch (dir) {
        case SwipeGestureRecognizerDirectionRight: a = dx, q = dy; break;
        case SwipeGestureRecognizerDirectionLeft: a = -dx, q = dy; break;
        case SwipeGestureRecognizerDirectionDown: a = dy, q = dx; break;
        case SwipeGestureRecognizerDirectionUp: a = -dy, q = dx; break;
        }
        return a > -10 && std::fabs(q) <= std::max<Float>(10, a / 2);
    };
    bool possible = false;
    for (unsigned d : {SwipeGestureRecognizerDirectionRight, SwipeGestureRecognizerDirectionLeft,
                       SwipeGestureRecognizerDirectionUp, SwipeGestureRecognizerDirectionDown})
        if ((direction_ & d) && stillPossible(d)) possible = true;
    if (!possible) {
        setState(GestureRecognizerState::Failed);
        return;
    }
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

namespace ui {

Point SwipeGestureRecognizer::startLocationInView(const View* view) const {
    return view ? view->convertPointFromView(start_, nullptr) : start_;
}

} // namespace ui
