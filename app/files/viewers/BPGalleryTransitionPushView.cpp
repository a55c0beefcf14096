#include "files/viewers/BPGalleryTransitionPushView.h"

BPGalleryTransitionPushView::BPGalleryTransitionPushView(const ui::Rect& frame, ui::Float padding)
    : BPGalleryTransitionView(frame), padding_(padding) {}

double BPGalleryTransitionPushView::progress() const {
    ui::Float w = bounds().size.width;
    if (!center_ || w <= 0) return progress_;
    return -center_->frame().origin.x / w;
}

void BPGalleryTransitionPushView::setProgress(double p) {
    BPGalleryTransitionView::setProgress(p);
    ui::Float w = bounds().size.width, h = bounds().size.height;
    ui::Float s = (w + padding_) * p - w / 2;
    if (left_) left_->setCenter({-w - s - padding_, h / 2});
    if (center_) center_->setCenter({-s, h / 2});
    if (right_) right_->setCenter({w - s + padding_, h / 2});
}

void BPGalleryTransitionPushView::replace(ns::Ref<ui::View>& slot, const ns::Ref<ui::View>& v) {
    if (slot && slot != v) slot->removeFromSuperview();
    slot = v;
    if (v) {
        addSubview(v);
        v->setFrame(bounds());
    }
    setProgress(progress_);
}

void BPGalleryTransitionPushView::setLeftView(const ns::Ref<ui::View>& v) { replace(left_, v); }
void BPGalleryTransitionPushView::setCenterView(const ns::Ref<ui::View>& v) { replace(center_, v); }
void BPGalleryTransitionPushView::setRightView(const ns::Ref<ui::View>& v) { replace(right_, v); }
