#pragma once
// Fly style: the outgoing page shrinks and drifts aside while the incoming one
// grows; the drift is greatest, a quarter of the width, halfway.
#include "files/viewers/BPGalleryTransitionView.h"

class BPGalleryTransitionFlyView : public BPGalleryTransitionView {
public:
    explicit BPGalleryTransitionFlyView(const ui::Rect& frame = ui::Rect());

    double progress() const override { return progress_; }
    void setProgress(double p) override;
    // Toward a higher progress: keyframes for the centre and right pages; the
    // progress reaches the target when they stop.
    void setProgress(double p, bool animated, std::function<void(bool)> completion) override;

    void setLeftView(const ns::Ref<ui::View>& v) override;
    void setCenterView(const ns::Ref<ui::View>& v) override;
    void setRightView(const ns::Ref<ui::View>& v) override;
    void shiftLeft() override;
    void shiftRight() override;

    // Scaled by s about the page's centre and moved horizontally by t.
    static ui::AffineTransform scaleShift(ui::Float s, ui::Float t) { return {s, 0, 0, s, t, 0}; }

private:
    void replace(ns::Ref<ui::View>& slot, const ns::Ref<ui::View>& v);
    // The centre and right transforms for a progress of 0 or above.
    void forwardTransforms(double p, ui::AffineTransform& centre, ui::AffineTransform& right) const;
};
