#pragma once
#include "foundation/Coding.h"
// One cell of the iPad's tab grid: the tab's picture with its close button and
// the tab's title below it; also the "New Page" cell after the last tab.
#include "browser/TDiPhonePageView.h"
#include "uikit/Label.h"

class TDiPadPageView;

class TDiPadCellDelegate {
public:
    virtual ~TDiPadCellDelegate() = default;
    virtual void iPadCellClosed(TDiPadPageView& cell) = 0;
    virtual void iPadCellChose(TDiPadPageView* cell) = 0;
};

class TDiPadPageView : public ui::View, public TDPageDelegate, public TDPagePreview, public ns::Coding {
public:
    // The coded form: the cell's number (nothing in the product archives a cell).
    void encodeWithCoder(ns::KeyedArchiver& coder) const override;
    void initWithCoder(ns::KeyedUnarchiver& coder) override;

    static constexpr int kNumberAddNewPage = 35000;

    explicit TDiPadPageView(const ui::Rect& frame = ui::Rect());
    // The "New Page" cell: no close button, the picture filling its place.
    static ns::Ref<TDiPadPageView> initHowAddNewPageCellWithFrame(const ui::Rect& frame);

    TDiPadCellDelegate* delegate() const { return delegate_; }
    void setDelegate(TDiPadCellDelegate* d) { delegate_ = d; }
    int number() const { return number_; }
    void setNumber(int n) { number_ = n; }
    const ns::Ref<TDiPhonePageView>& page() const { return page_; }
    const ns::Ref<ui::Label>& name() const { return name_; }
    const ns::Ref<ui::ImageView>& contentView() const { return page_->contentView(); }

    void setFrame(const ui::Rect& frame) override;
    void setImagePage(const ns::Ref<ui::Image>& image, const std::string& name);
    void setImage(const ns::Ref<ui::Image>& image) override { page_->setPortraitImage(image); }
    void setAlbumImage(const ns::Ref<ui::Image>& image) override { page_->setAlbumImage(image); }
    ui::Rect imageViewFrameToView(const ui::View* view) const {
        return page_ ? page_->imageViewFrameToView(view) : ui::Rect();
    }

    void pageClosed(TDiPhonePageView& page) override;
    void pageChose(TDiPhonePageView& page) override;

private:
    ns::Ref<TDiPhonePageView> page_;
    ns::Ref<ui::Label> name_;
    TDiPadCellDelegate* delegate_ = nullptr;
    int number_ = 0;
};
