#include "playerscreen/ZeltoMediaPlayerRateView.h"

#include <cmath>

#include "uikit/Color.h"
#include "uikit/Image.h"

namespace {
ns::Ref<ui::Image> emptyStar() { return ui::Image::imageNamed("zeltomedia/player/toolbar/ratepanel/dot.png"); }
ns::Ref<ui::Image> filledStar() { return ui::Image::imageNamed("zeltomedia/player/toolbar/ratepanel/star.png"); }
} // namespace

ZeltoMediaPlayerRateView::ZeltoMediaPlayerRateView(const ui::Rect& frame) : ui::View(frame) {
    starSpan_ = static_cast<int>(starSize_.width * 2 / 3);
    starsHolder_ = ns::make<ui::View>();
    starsHolder_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin |
                                      ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    starsHolder_->setBackgroundColor(ui::Color::clearColor());
    // Touches land on the control itself, not on the stars.
    starsHolder_->setUserInteractionEnabled(false);
    for (auto& s : stars_) {
        s = ns::make<ui::ImageView>(emptyStar());
        s->setContentMode(ui::ViewContentMode::Center);
        starsHolder_->addSubview(s);
    }
    addSubview(starsHolder_);
    updateLayout();
    updateRatingUI();
}

void ZeltoMediaPlayerRateView::setRating(int rating) {
    rating_ = rating;
    updateRatingUI();
}

void ZeltoMediaPlayerRateView::setStarSize(ui::Size s) {
    starSize_ = s;
    updateLayout();
}

void ZeltoMediaPlayerRateView::setStarSpan(int span) {
    starSpan_ = span;
    updateLayout();
}

void ZeltoMediaPlayerRateView::updateLayout() {
    ui::Float w = starSize_.width, h = starSize_.height;
    ui::Float total = std::floor(5 * w + 4 * starSpan_);
    starsHolder_->setFrame(ui::Rect((bounds().width() - total) / 2, (bounds().height() - h) / 2, total, h));
    for (int k = 0; k < 5; ++k) stars_[k]->setFrame(ui::Rect(k * (w + starSpan_), 0, w, h));
}

void ZeltoMediaPlayerRateView::updateRatingUI() {
    for (auto& s : stars_) s->setImage(emptyStar());
    for (int k = 0; k < rating_ && k < 5; ++k) stars_[k]->setImage(filledStar());
}

void ZeltoMediaPlayerRateView::processTouch(ui::Point p) {
    ui::Float x0 = starsHolder_->frame().x();
    int touched = 0;
    for (int k = 4; k >= 0; --k)
        if (p.x >= x0 + stars_[k]->frame().x()) {
            touched = k + 1;
            break;
        }
    if (touched == rating_) return;
    rating_ = touched;
    updateRatingUI();
    if (delegate_) delegate_->rateViewRatingChanged(*this, touched);
}

void ZeltoMediaPlayerRateView::touchesBegan(const ui::TouchSet& touches, ui::Event*) {
    if (!touches.empty()) processTouch(touches.front()->locationInView(this));
}

void ZeltoMediaPlayerRateView::touchesMoved(const ui::TouchSet& touches, ui::Event*) {
    if (!touches.empty()) processTouch(touches.front()->locationInView(this));
}
