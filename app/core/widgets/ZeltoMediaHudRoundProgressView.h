#pragma once
// A round progress view: a pie that fills clockwise from the top, or (annular) a
// ring; optionally a white spinning indicator in its centre.
#include "uikit/ActivityIndicatorView.h"
#include "uikit/View.h"

class ZeltoMediaHudRoundProgressView : public ui::View {
public:
    // 37 by 37 points.
    ZeltoMediaHudRoundProgressView();
    explicit ZeltoMediaHudRoundProgressView(const ui::Rect& frame);

    float progress() const { return progress_; }
    void setProgress(float p);
    bool isAnnular() const { return annular_; }
    void setAnnular(bool on);
    // The spinning indicator is there.
    bool showAnimation() const { return activity_ != nullptr; }
    void setShowAnimation(bool on);

    void layoutSubviews() override;
    void drawRect(const ui::Rect& rect) override;

private:
    float progress_ = 0;
    bool annular_ = false;
    ns::Ref<ui::ActivityIndicatorView> activity_;
};
