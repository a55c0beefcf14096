#pragma once
// Draws the gallery's three page slots for a scroll position: progress 0 shows
// the centre page, +1 the right one, -1 the left one. The base class only keeps
// the slots and the progress; the push and fly styles place the pages.
#include <functional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "uikit/View.h"

class BPGalleryTransitionView;

// A keyframe animation of a layer key path, as the fly style adds them. The
// headless layers end it on the next run-loop turn; it is finished unless it was
// removed or replaced on its layer before then. The completion travels with it.
class BPGalleryTransitionAnimation : public ns::Object {
public:
    std::string keyPath;
    std::vector<ui::AffineTransform> values;
    std::vector<double> keyTimes;
    double duration = 0;
    ns::Weak<BPGalleryTransitionView> delegate;
    std::function<void(bool)> completion;

    // Adds the animation to the view's layer under key and schedules its stop.
    static void add(const ns::Ref<BPGalleryTransitionAnimation>& animation, const ns::Ref<ui::View>& view,
                    const std::string& key);
};

class BPGalleryTransitionView : public ui::View {
public:
    explicit BPGalleryTransitionView(const ui::Rect& frame = ui::Rect());
    ~BPGalleryTransitionView() override;

    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double d) { animationDuration_ = d; }

    virtual double progress() const { return 0; }
    virtual void setProgress(double p) { progress_ = p; }
    // Animated moves take animationDuration per whole page of distance.
    virtual void setProgress(double p, bool animated, std::function<void(bool)> completion);

    const ns::Ref<ui::View>& leftView() const { return left_; }
    const ns::Ref<ui::View>& centerView() const { return center_; }
    const ns::Ref<ui::View>& rightView() const { return right_; }
    virtual void setLeftView(const ns::Ref<ui::View>& v) { left_ = v; }
    virtual void setCenterView(const ns::Ref<ui::View>& v) { center_ = v; }
    virtual void setRightView(const ns::Ref<ui::View>& v) { right_ = v; }

    // Turn the slot references as the gallery does when it moves one page.
    virtual void shiftLeft();
    virtual void shiftRight();

    // A change of size puts the pages back to the full bounds and draws the
    // progress of before; a move only does nothing more.
    void setFrame(const ui::Rect& frame) override;

    virtual void animationDidStart(BPGalleryTransitionAnimation&) {}
    virtual void animationDidStop(BPGalleryTransitionAnimation& animation, bool finished);

protected:
    double progress_ = 0;
    double animationDuration_ = 0.5;
    ns::Ref<ui::View> left_, center_, right_;
};
