#pragma once
// Push style: the pages slide side by side, padding points apart.
#include "files/viewers/BPGalleryTransitionView.h"

class BPGalleryTransitionPushView : public BPGalleryTransitionView {
public:
    explicit BPGalleryTransitionPushView(const ui::Rect& frame = ui::Rect(), ui::Float padding = 0);

    ui::Float padding() const { return padding_; }

    // Read back from where the centre page stands.
    double progress() const override;
    void setProgress(double p) override;
    using BPGalleryTransitionView::setProgress;

    void setLeftView(const ns::Ref<ui::View>& v) override;
    void setCenterView(const ns::Ref<ui::View>& v) override;
    void setRightView(const ns::Ref<ui::View>& v) override;

private:
    void replace(ns::Ref<ui::View>& slot, const ns::Ref<ui::View>& v);
    ui::Float padding_;
};
