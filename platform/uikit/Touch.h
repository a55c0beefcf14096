#pragma once
// One finger on the screen: where it is (kept in window coordinates), where it
// was, its phase, its tap count and the view it first hit.
#include <vector>

#include "foundation/Object.h"
#include "uikit/Geometry.h"

namespace ui {

class View;
class Window;
class GestureRecognizer;

enum class TouchPhase { Began, Moved, Stationary, Ended, Cancelled };

class Touch : public ns::Object {
public:
    Touch() = default;

    TouchPhase phase() const { return phase_; }
    int tapCount() const { return tapCount_; }
    double timestamp() const { return timestamp_; }
    ns::Ref<View> view() const { return view_.lock(); }
    ns::Ref<Window> window() const { return window_.lock(); }
    // In the view's coordinates; a null view gives window coordinates.
    Point locationInView(const View* view) const;
    Point previousLocationInView(const View* view) const;
    Point locationInView(const ns::Ref<View>& view) const { return locationInView(view.get()); }
    Point previousLocationInView(const ns::Ref<View>& view) const { return previousLocationInView(view.get()); }
    const std::vector<ns::Weak<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // --- for the event source (Application, ui::testing) ---
    void setPhase(TouchPhase p) { phase_ = p; }
    void setTapCount(int n) { tapCount_ = n; }
    void setTimestamp(double t) { timestamp_ = t; }
    void setView(const ns::Ref<View>& v) { view_ = v; }
    void setWindow(const ns::Ref<Window>& w) { window_ = w; }
    // Moves the touch to a window point, keeping the old one as the previous location.
    void moveTo(Point windowPoint) {
        previous_ = location_;
        location_ = windowPoint;
    }
    void setWindowLocation(Point p) { location_ = previous_ = p; }
    Point windowLocation() const { return location_; }
    std::vector<ns::Weak<GestureRecognizer>>& mutableGestureRecognizers() { return recognizers_; }

private:
    TouchPhase phase_ = TouchPhase::Began;
    int tapCount_ = 1;
    double timestamp_ = 0;
    ns::Weak<View> view_;
    ns::Weak<Window> window_;
    Point location_, previous_;
    std::vector<ns::Weak<GestureRecognizer>> recognizers_;
};

} // namespace ui
