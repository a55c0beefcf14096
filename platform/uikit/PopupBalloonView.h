#pragma once
// A small dark balloon with a text in it and an arrow whose tip points at a
// point of the view it is shown in. It sits above the point when it fits there
// within the view's visible bounds and below it otherwise, and is kept inside
// those bounds sideways. It lets touches through to what is under it.
#include <string>

#include "uikit/View.h"

namespace ui {

class Label;

class PopupBalloonView : public View {
public:
    PopupBalloonView(std::string text, Float fontSize);
    ~PopupBalloonView() override;

    const std::string& text() const { return text_; }
    Float fontSize() const { return fontSize_; }
    const ns::Ref<Label>& textLabel() const { return label_; }

    // Adds the balloon to view (or moves it there, in front of the other
    // subviews) with its arrow's tip at point, in view's coordinates. Shown
    // again while up, it only moves.
    void showAtPoint(Point point, const ns::Ref<View>& view, bool animated);
    // Takes it away: at once, or fading out and leaving its superview when the
    // fade ends.
    void dismissAnimated(bool animated);
    // Between a show and the next dismissal.
    bool isShown() const { return shown_; }
    // Where the arrow points, in the superview's coordinates.
    Point pointedAt() const { return target_; }
    // The arrow is at the bottom edge (the balloon above the point).
    bool pointsDown() const { return pointsDown_; }

    void drawRect(const Rect& rect) override;
    void layoutSubviews() override;

    static constexpr Float kArrowHeight = 8;

private:
    Size bodySize(Float maxWidth) const;

    std::string text_;
    Float fontSize_;
    ns::Ref<Label> label_;
    bool shown_ = false;
    bool pointsDown_ = true;
    Point target_;
    Float arrowX_ = 0; // the tip's x in the balloon's own coordinates
    int generation_ = 0; // a fade's completion is stale once the balloon was shown again
};

} // namespace ui
