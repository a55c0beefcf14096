#pragma once
// Recognizes a quick stroke of at least 50 points in one of the permitted directions
// (and not more than half as far across it) within half a second.
#include "uikit/GestureRecognizer.h"

namespace ui {

enum SwipeGestureRecognizerDirection : unsigned {
    SwipeGestureRecognizerDirectionRight = 1 << 0,
    SwipeGestureRecognizerDirectionLeft = 1 << 1,
    SwipeGestureRecognizerDirectionUp = 1 << 2,
    SwipeGestureRecognizerDirectionDown = 1 << 3,
};

class SwipeGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

    unsigned direction() const { return direction_; }
    void setDirection(unsigned d) { direction_ = d; }
    int numberOfTouchesRequired() const { return touchesRequired_; }
    void setNumberOfTouchesRequired(int n) { touchesRequired_ = n < 1 ? 1 : n; }

    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    // Where the stroke began, in view's coordinates (null: the window).
    Point startLocationInView(const View* view) const;

    static constexpr Float kMinimumDistance = 50;
    static constexpr double kMaximumDuration = 0.5;

private:
    unsigned direction_ = SwipeGestureRecognizerDirectionRight;
    int touchesRequired_ = 1;
    Point start_;
    double startTime_ = 0;
};

} // namespace ui
