#pragma once
// A pan that starts at an edge of the screen (within kEdgeWidth points of it) and
// moves inward, mostly across the edge. The touch dispatcher asks these before
// the other recognizers of a touch, as the platform gives its edge gestures the
// first say.
#include "uikit/PanGestureRecognizer.h"
#include "uikit/ViewController.h"

namespace ui {

class ScreenEdgePanGestureRecognizer : public PanGestureRecognizer {
public:
    using PanGestureRecognizer::PanGestureRecognizer;

    unsigned edges() const { return edges_; }
    void setEdges(unsigned edges) { edges_ = edges; }

    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;

    static constexpr Float kEdgeWidth = 20;

private:
    // The edge the touch began at (RectEdgeNone when none).
    unsigned edges_ = RectEdgeNone;
    unsigned startEdge_ = RectEdgeNone;
    Point start_;
};

} // namespace ui
