#include "files/viewers/BPGalleryTransitionFlyView.h"

#include <cmath>
#include <numbers>

BPGalleryTransitionFlyView::BPGalleryTransitionFlyView(const ui::Rect& frame) : BPGalleryTransitionView(frame) {}

void BPGalleryTransitionFlyView::forwardTransforms(double p, ui::AffineTransform& centre,
                                                   ui::AffineTransform& right) const {
    ui::Float w = bounds().size.width;
    ui::Float a = std::sin(p * std::numbers::pi);
    centre = scaleShift(1 - p, -w * a / 4);
    right = scaleShift(p, w * a / 4);
}

void BPGalleryTransitionFlyView::setProgress(double p) {
    BPGalleryTransitionView::setProgress(p);
    ui::Float w = bounds().size.width;
    ui::Float a = std::sin(p * std::numbers::pi);
    auto show = [](const ns::Ref<ui::View>& v, const ui::AffineTransform& t) {
        if (!v) return;
        v->setHidden(false);
        v->setTransform(t);
    };
    auto hide = [](const ns::Ref<ui::View>& v) {
        if (!v) return;
        v->setHidden(true);
        v->setTransform(ui::AffineTransform::identity());
    };
    if (p < 0) {
        show(center_, scaleShift(1 + p, -w * a / 4));
        show(left_, scaleShift(-p, w * a / 4));
        hide(right_);
        const auto& front = p < -0.5 ? left_ : center_;
        if (front) bringSubviewToFront(front);
    } else {
        ui::AffineTransform c, r;
        forwardTransforms(p, c, r);
        show(center_, c);
        show(right_, r);
        hide(left_);
        const auto& front = p > 0.5 ? right_ : center_;
        if (front) bringSubviewToFront(front);
    }
}

void BPGalleryTransitionFlyView::setProgress(double p, bool animated, std::function<void(bool)> completion) {
    if (!animated || p <= progress_) {
        // Keyframes are drawn only forward; other moves animate the progress as the base does.
        BPGalleryTransitionView::setProgress(p, animated, std::move(completion));
        return;
    }
    double t0 = progress_;
    auto centre = ns::make<BPGalleryTransitionAnimation>();
    auto right = ns::make<BPGalleryTransitionAnimation>();
    int i = 0;
    for (double t = t0; t < p; t = t0 + 0.05 * ++i) {
        ui::AffineTransform c, r;
        forwardTransforms(t, c, r);
        centre->values.push_back(c);
        right->values.push_back(r);
        double keyTime = i * 0.05 * (p - t0);
        centre->keyTimes.push_back(keyTime);
        right->keyTimes.push_back(keyTime);
    }
    ns::Weak<BPGalleryTransitionView> weak = std::static_pointer_cast<BPGalleryTransitionView>(shared_from_this());
    for (auto* a : {&centre, &right}) {
        (*a)->keyPath = "transform";
        (*a)->duration = animationDuration_;
        (*a)->delegate = weak;
    }
    centre->completion = [weak, p, completion](bool finished) {
        if (auto self = weak.lock()) self->setProgress(p);
        if (completion) completion(finished);
    };
    if (center_) {
        BPGalleryTransitionAnimation::add(centre, center_, "transform");
    } else {
        // Nothing to draw in the centre: the move still ends on the next turn.
        BPGalleryTransitionAnimation::add(centre, std::static_pointer_cast<ui::View>(shared_from_this()), "transform");
    }
    if (right_) BPGalleryTransitionAnimation::add(right, right_, "transform");
}

void BPGalleryTransitionFlyView::replace(ns::Ref<ui::View>& slot, const ns::Ref<ui::View>& v) {
    if (slot && slot != v) {
        slot->setHidden(false);
        slot->setTransform(ui::AffineTransform::identity());
        slot->removeFromSuperview();
    }
    slot = v;
    if (v) {
        addSubview(v);
        if (&slot == &center_) bringSubviewToFront(v);
        else sendSubviewToBack(v);
        v->setFrame(bounds());
    }
    setProgress(progress_);
}

void BPGalleryTransitionFlyView::setLeftView(const ns::Ref<ui::View>& v) { replace(left_, v); }
void BPGalleryTransitionFlyView::setCenterView(const ns::Ref<ui::View>& v) { replace(center_, v); }
void BPGalleryTransitionFlyView::setRightView(const ns::Ref<ui::View>& v) { replace(right_, v); }

void BPGalleryTransitionFlyView::shiftLeft() {
    BPGalleryTransitionView::shiftLeft();
    if (center_) bringSubviewToFront(center_);
}

void BPGalleryTransitionFlyView::shiftRight() {
    BPGalleryTransitionView::shiftRight();
    if (center_) bringSubviewToFront(center_);
}
