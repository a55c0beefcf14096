#include "uikit/ScreenEdgePanGestureRecognizer.h"

#include <cmath>

#include "uikit/View.h"
#include "uikit/Window.h"

namespace ui {

void ScreenEdgePanGestureRecognizer::touchesBegan(const TouchSet& touches, Event* event) {
    PanGestureRecognizer::touchesBegan(touches, event);
    if (state() != GestureRecognizerState::Possible) return;
    startEdge_ = RectEdgeNone;
    // The screen is the window the view is in.
    View* v = viewPtr();
    Window* window = v ? v->window().get() : nullptr;
    if (!window) {
        setState(GestureRecognizerState::Failed);
        return;
    }
    start_ = locationInView(nullptr);
    Point p = locationInView(window);
    Size size = window->bounds().size;
    if ((edges_ & RectEdgeLeft) && p.x <= kEdgeWidth) startEdge_ = RectEdgeLeft;
    else if ((edges_ & RectEdgeRight) && p.x >= size.width - kEdgeWidth) startEdge_ = RectEdgeRight;
    else if ((edges_ & RectEdgeTop) && p.y <= kEdgeWidth) startEdge_ = RectEdgeTop;
    else if ((edges_ & RectEdgeBottom) && p.y >= size.height - kEdgeWidth) startEdge_ = RectEdgeBottom;
    if (startEdge_ == RectEdgeNone) setState(GestureRecognizerState::Failed);
}

void ScreenEdgePanGestureRecognizer::touchesMoved(const TouchSet& touches, Event* event) {
    if (state() == GestureRecognizerState::Possible && startEdge_ != RectEdgeNone) {
        // Decided once the move is past the pan's own threshold: inward and across the edge, or not at all.
        Point p = locationInView(nullptr);
        Float dx = p.x - start_.x, dy = p.y - start_.y;
        if (std::hypot(dx, dy) >= kHysteresis) {
            bool across = startEdge_ == RectEdgeLeft || startEdge_ == RectEdgeRight;
            Float inward = startEdge_ == RectEdgeLeft ? dx : startEdge_ == RectEdgeRight ? -dx : startEdge_ == RectEdgeTop ? dy : -dy;
            Float along = across ? std::abs(dy) : std::abs(dx);
            if (inward <= along) {
                setState(GestureRecognizerState::Failed);
                return;
            }
        }
    }
    PanGestureRecognizer::touchesMoved(touches, event);
}

} // namespace ui
