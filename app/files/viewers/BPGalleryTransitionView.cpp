#include "files/viewers/BPGalleryTransitionView.h"

#include <cmath>

#include "foundation/RunLoop.h"
#include "uikit/Color.h"
#include "uikit/Layer.h"

void BPGalleryTransitionAnimation::add(const ns::Ref<BPGalleryTransitionAnimation>& animation,
                                       const ns::Ref<ui::View>& view, const std::string& key) {
    if (!animation || !view) return;
    ns::Ref<ui::Layer> layer = view->layerRef();
    layer->addAnimation(animation, key);
    if (auto d = animation->delegate.lock()) d->animationDidStart(*animation);
    ns::RunLoop::main().performBlock([animation, layer, key] {
        bool finished = layer->animationForKey(key) == animation;
        if (finished) layer->removeAnimationForKey(key);
        if (auto d = animation->delegate.lock()) d->animationDidStop(*animation, finished);
        else if (animation->completion) animation->completion(finished);
    });
}

BPGalleryTransitionView::BPGalleryTransitionView(const ui::Rect& frame) : ui::View(frame) {
    setOpaque(false);
    setBackgroundColor(ui::Color::clearColor());
}

BPGalleryTransitionView::~BPGalleryTransitionView() = default;

void BPGalleryTransitionView::setProgress(double p, bool animated, std::function<void(bool)> completion) {
    if (!animated) {
        setProgress(p);
        if (completion) completion(true);
        return;
    }
    double duration = animationDuration_ * std::fabs(progress() - p);
    // The animations block runs before animateWithDuration returns.
    ui::View::animateWithDuration(
        duration, 0, ui::ViewAnimationOptionBeginFromCurrentState, [this, p] { setProgress(p); },
        [completion](bool finished) {
            if (completion) completion(finished);
        });
}

void BPGalleryTransitionView::shiftLeft() {
    ns::Ref<ui::View> oldLeft = left_;
    left_ = center_;
    center_ = right_;
    right_ = oldLeft;
}

void BPGalleryTransitionView::shiftRight() {
    ns::Ref<ui::View> oldRight = right_;
    right_ = center_;
    center_ = left_;
    left_ = oldRight;
}

void BPGalleryTransitionView::animationDidStop(BPGalleryTransitionAnimation& animation, bool finished) {
    if (animation.completion) animation.completion(finished);
}

void BPGalleryTransitionView::setFrame(const ui::Rect& frame) {
    ui::Size old = bounds().size;
    double p = progress();
    ui::View::setFrame(frame);
    if (old == bounds().size) return;
    for (auto* v : {&left_, &center_, &right_}) {
        if (!*v) continue;
        (*v)->setTransform(ui::AffineTransform::identity());
        (*v)->setFrame(bounds());
    }
    setProgress(p);
}
