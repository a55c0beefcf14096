#include "browser/TDiPhonePageView.h"

#include <cmath>

#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "uikit/Color.h"
#include "uikit/TapGestureRecognizer.h"

TDiPhonePageView::TDiPhonePageView(const ui::Rect& frame) : ui::View(frame) {
    btnClose_ = ns::make<ui::Button>();
    btnClose_->setAccessibilityLabel(ns::localized("Close", "BPBrowser"));
    imageView_ = ns::make<ui::ImageView>();
    view_ = ns::make<ui::View>();
    view_->setBackgroundColor(ui::Color::clearColor());
    ns::Ref<ui::Image> close;
    if (BPUtils::isIPad()) {
        close = ui::Image::imageNamed("browser/TDPageController.bundle/resources for iPad/close_iPad.png");
    } else {
        shadow_ = ns::make<ui::ImageView>(ui::Image::imageNamed("browser/TDPageController.bundle/shadow.png"));
        shadow_->setHidden(BPUtils::isIOS7AndLater());
        view_->addSubview(shadow_);
        close = ui::Image::imageNamed("browser/TDPageController.bundle/close.png");
    }
    if (close) {
        bgButtonSizeWidth_ = int(close->size().width);
        bgButtonSizeHeight_ = int(close->size().height);
        btnClose_->setBackgroundImage(close);
    }
    setFrame(frame);
    setUserInteractionEnabled(true);
    // The cell owns the button and the recognizer, so they never outlive it.
    btnClose_->addTarget(nullptr, [this](ns::Object*) { btnCloseClick(); }, ui::ControlEventTouchUpInside);
    view_->addSubview(imageView_);
    addSubview(view_);
    addSubview(btnClose_);
    imageView_->setBackgroundColor(ui::Color::whiteColor());
    view_->addGestureRecognizer(ns::make<ui::TapGestureRecognizer>(nullptr, [this](ns::Object*) { userChose(); }));
}

void TDiPhonePageView::btnCloseClick() {
    if (delegate_) delegate_->pageClosed(*this);
}

void TDiPhonePageView::userChose() {
    if (delegate_) delegate_->pageChose(*this);
}

void TDiPhonePageView::setFrame(const ui::Rect& frame) {
    ui::View::setFrame(frame);
    if (!view_) return;
    const ui::Float W = frame.size.width, H = frame.size.height;
    const ui::Float bw = bgButtonSizeWidth_, bh = bgButtonSizeHeight_;
    const ui::Float hw = std::floor(bw / 2), hh = std::floor(bh / 2);
    view_->setFrame(ui::Rect(hw, hh, W - hw, H - hh));
    if (shadow_) shadow_->setFrame(ui::Rect(0, 0, W - hw, H - hh));
    if (W - hw < H - hh) {
        btnClose_->setFrame(ui::Rect(6, 0, bw, bh));
        imageView_->setFrame(ui::Rect(6, 0, W - hw - 10, H - hh - 11 * H / 280));
    } else {
        btnClose_->setFrame(ui::Rect(8, 0, bw, bh));
        imageView_->setFrame(ui::Rect(8, 0, W - hw - 15, H - hh - 7 * H / 174));
    }
    refreshImageView();
}

void TDiPhonePageView::layoutSubviews() {
    ui::View::layoutSubviews();
    refreshImageView();
}

void TDiPhonePageView::setPortraitImage(const ns::Ref<ui::Image>& image) {
    portraitImage_ = image;
    refreshImageView();
}

void TDiPhonePageView::setAlbumImage(const ns::Ref<ui::Image>& image) {
    albumImage_ = image;
    refreshImageView();
}

void TDiPhonePageView::setImageViewBackgroundColor(const ns::Ref<ui::Color>& color) { imageView_->setBackgroundColor(color); }

void TDiPhonePageView::refreshImageView() {
    if (!imageView_) return;
    const ui::Size s = frame().size;
    if (s.width < s.height) imageView_->setImage(portraitImage_ ? portraitImage_ : albumImage_);
    else imageView_->setImage(albumImage_ ? albumImage_ : portraitImage_);
}

ui::Rect TDiPhonePageView::imageViewFrameToView(const ui::View* view) const {
    if (!view || !imageView_) return ui::Rect();
    return view_->convertRectToView(imageView_->frame(), view);
}
