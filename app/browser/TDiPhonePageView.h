#pragma once
// One tab's cell in the switchers: its picture (portrait or landscape by the
// cell's shape) with a close button at the top left. A tap on the picture
// chooses the tab.
#include "browser/TDPageControllerView.h"
#include "uikit/Button.h"
#include "uikit/ImageView.h"

class TDiPhonePageView;

class TDPageDelegate {
public:
    virtual ~TDPageDelegate() = default;
    virtual void pageClosed(TDiPhonePageView& page) = 0;
    virtual void pageChose(TDiPhonePageView& page) = 0;
};

class TDiPhonePageView : public ui::View, public TDPagePreview {
public:
    explicit TDiPhonePageView(const ui::Rect& frame = ui::Rect());

    TDPageDelegate* delegate() const { return delegate_; }
    void setDelegate(TDPageDelegate* d) { delegate_ = d; }
    const ns::Ref<ui::ImageView>& contentView() const { return imageView_; }
    const ns::Ref<ui::Button>& closeButton() const { return btnClose_; }
    bool hiddenCloseButton() const { return btnClose_->isHidden(); }
    void setHiddenCloseButton(bool hidden) { btnClose_->setHidden(hidden); }
    const ns::Ref<ui::Image>& portraitImage() const { return portraitImage_; }
    void setPortraitImage(const ns::Ref<ui::Image>& image);
    const ns::Ref<ui::Image>& albumImage() const { return albumImage_; }
    void setAlbumImage(const ns::Ref<ui::Image>& image) override;
    // The portrait picture.
    void setImage(const ns::Ref<ui::Image>& image) override { setPortraitImage(image); }
    void setImageViewBackgroundColor(const ns::Ref<ui::Color>& color);
    ui::Size sizeImageView() const { return imageView_->frame().size; }
    // The picture's frame in view's coordinates; zero without one.
    ui::Rect imageViewFrameToView(const ui::View* view) const;

    void setFrame(const ui::Rect& frame) override;
    void layoutSubviews() override;
    void btnCloseClick();
    void userChose();

private:
    void refreshImageView();
    ns::Ref<ui::ImageView> imageView_;
    ns::Ref<ui::ImageView> shadow_;
    ns::Ref<ui::Button> btnClose_;
    ns::Ref<ui::View> view_;
    TDPageDelegate* delegate_ = nullptr;
    ns::Ref<ui::Image> portraitImage_;
    ns::Ref<ui::Image> albumImage_;
    int bgButtonSizeWidth_ = 0;
    int bgButtonSizeHeight_ = 0;
};
