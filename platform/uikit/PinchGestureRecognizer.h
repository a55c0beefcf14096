#pragma once
// Recognizes two fingers moving apart or together; scale is the ratio of their
// distance to the distance when they came down.
#include "uikit/GestureRecognizer.h"

namespace ui {

class PinchGestureRecognizer : public GestureRecognizer {
public:
    using GestureRecognizer::GestureRecognizer;

    Float scale() const { return scale_; }
    void setScale(Float s) {
        scale_ = s;
        if (s != 0) startDistance_ = currentDistance() / s;
    }
    Float velocity() const { return velocity_; }

    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void reset() override;

private:
    Float currentDistance() const;
    Float scale_ = 1, velocity_ = 0, startDistance_ = 0;
    double lastTime_ = 0;
};

} // namespace ui
