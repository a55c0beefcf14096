#include "uikit/PanGestureRecognizer.h"

#include <cmath>

#include "uikit/View.h"

namespace ui {

namespace {
// A window-space vector in a view's coordinates (the view's rotation and scale applied).
Point vectorInView(Point v, const View* view) {
    if (!view) return v;
    Point a = view->convertPointFromView({0, 0}, nullptr);
    Point b = view->convertPointFromView(v, nullptr);
    return {b.x - a.x, b.y - a.y};
}
Point vectorFromView(Point v, const View* view) {
    if (!view) return v;
    Point a = view->convertPointToView({0, 0}, nullptr);
    Point b = view->convertPointToView(v, nullptr);
    return {b.x - a.x, b.y - a.y};
}
} // namespace

Point PanGestureRecognizer::translationInView(const View* view) const {
    return vectorInView({last_.x - start_.x, last_.y - start_.y}, view);
}

void PanGestureRecognizer::setTranslation(Point t, const View* view) {
    Point w = vectorFromView(t, view);
    start_ = {last_.x - w.x, last_.y - w.y};
}

Point PanGestureRecognizer::velocityInView(const View* view) const { return vectorInView(velocity_, view); }

void PanGestureRecognizer::touchesBegan(const TouchSet& touches, Event*) {
    if (numberOfTouches() > maxTouches_) {
        if (state() == GestureRecognizerState::Possible) setState(GestureRecognizerState::Failed);
        return;
    }
    start_ = last_ = locationInView(nullptr);
    velocity_ = {0, 0};
    lastTime_ = touches.empty() ? 0 : touches.front()->timestamp();
}

void PanGestureRecognizer::touchesMoved(const TouchSet& touches, Event*) {
    Point p = locationInView(nullptr);
    double t = touches.empty() ? lastTime_ : touches.front()->timestamp();
    double dt = t - lastTime_;
    if (dt > 0) velocity_ = {(p.x - last_.x) / dt, (p.y - last_.y) / dt};
    lastTime_ = t;
    last_ = p;
    if (state() == GestureRecognizerState::Possible) {
        if (numberOfTouches() < minTouches_) return;
        if (std::hypot(p.x - start_.x, p.y - start_.y) >= kHysteresis) setState(GestureRecognizerState::Began);
    } else if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed) {
        setState(GestureRecognizerState::Changed);
    }
}

void PanGestureRecognizer::touchesEnded(const TouchSet& touches, Event*) {
    if (std::size_t(numberOfTouches()) > touches.size()) return;
    if (state() == GestureRecognizerState::Began || state() == GestureRecognizerState::Changed)
        setState(GestureRecognizerState::Ended);
    else if (state() == GestureRecognizerState::Possible)
        setState(GestureRecognizerState::Failed);
}

void PanGestureRecognizer::reset() {
    start_ = last_ = velocity_ = {0, 0};
}

} // namespace ui
