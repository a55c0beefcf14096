#pragma once
// Five stars in the player's toolbar: a touch or a slide over them sets the
// number of filled stars and tells the delegate; setRating only shows a value.
#include "uikit/ImageView.h"
#include "uikit/View.h"

class ZeltoMediaPlayerRateView;

class ZeltoMediaPlayerRateViewDelegate {
public:
    virtual ~ZeltoMediaPlayerRateViewDelegate() = default;
    virtual void rateViewRatingChanged(ZeltoMediaPlayerRateView& view, int rating) { (void)view, (void)rating; }
};

class ZeltoMediaPlayerRateView : public ui::View {
public:
    explicit ZeltoMediaPlayerRateView(const ui::Rect& frame = ui::Rect());

    int rating() const { return rating_; }
    void setRating(int rating);
    ui::Size starSize() const { return starSize_; }
    void setStarSize(ui::Size s);
    int starSpan() const { return starSpan_; }
    void setStarSpan(int span);
    void setDelegate(ZeltoMediaPlayerRateViewDelegate* d) { delegate_ = d; }
    ZeltoMediaPlayerRateViewDelegate* delegate() const { return delegate_; }

    void updateLayout();
    void layoutSubviews() override { updateLayout(); }
    void updateRatingUI();
    void processTouch(ui::Point p);
    void touchesBegan(const ui::TouchSet& touches, ui::Event* event) override;
    void touchesMoved(const ui::TouchSet& touches, ui::Event* event) override;
    // The end of a touch changes nothing.
    void touchesEnded(const ui::TouchSet&, ui::Event*) override {}
    void touchesCancelled(const ui::TouchSet&, ui::Event*) override {}

    const ns::Ref<ui::View>& starsHolder() const { return starsHolder_; }
    const ns::Ref<ui::ImageView>& star(int k) const { return stars_[k]; }

private:
    ns::Ref<ui::View> starsHolder_;
    ns::Ref<ui::ImageView> stars_[5];
    ZeltoMediaPlayerRateViewDelegate* delegate_ = nullptr;
    int rating_ = 0;
    int starSpan_ = 14;
    ui::Size starSize_{21, 21};
};
