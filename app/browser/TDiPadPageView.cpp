#include "browser/TDiPadPageView.h"

#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"

#include "uikit/Color.h"
#include "uikit/Font.h"

TDiPadPageView::TDiPadPageView(const ui::Rect& frame) : ui::View(frame) {
    page_ = ns::make<TDiPhonePageView>();
    page_->setDelegate(this);
    name_ = ns::make<ui::Label>();
    name_->setFont(ui::Font::boldSystemFontOfSize(12));
    name_->setTextColor(ui::Color::whiteColor());
    name_->setBackgroundColor(ui::Color::clearColor());
    name_->setTextAlignment(ui::TextAlignment::Center);
    addSubview(page_);
    addSubview(name_);
    setFrame(frame);
}

ns::Ref<TDiPadPageView> TDiPadPageView::initHowAddNewPageCellWithFrame(const ui::Rect& frame) {
    auto cell = ns::make<TDiPadPageView>(frame);
    cell->page_->setHiddenCloseButton(true);
    cell->page_->contentView()->setClipsToBounds(false);
    cell->page_->contentView()->setContentMode(ui::ViewContentMode::ScaleToFill);
    return cell;
}

void TDiPadPageView::setFrame(const ui::Rect& frame) {
    ui::View::setFrame(frame);
    if (!page_) return;
    const ui::Float w = frame.size.width, h = frame.size.height;
    page_->setFrame(ui::Rect(0, 0, w, h - 12));
    name_->setFrame(ui::Rect(0, h - 10, w, 12));
}

void TDiPadPageView::setImagePage(const ns::Ref<ui::Image>& image, const std::string& name) {
    page_->setPortraitImage(image);
    name_->setText(name);
    // A person finds the tab by its title.
    page_->contentView()->setAccessibilityLabel(name);
}

void TDiPadPageView::pageClosed(TDiPhonePageView&) {
    if (delegate_) delegate_->iPadCellClosed(*this);
}

void TDiPadPageView::pageChose(TDiPhonePageView&) {
    if (delegate_) delegate_->iPadCellChose(this);
}

namespace {
const ns::Coding::Registration<TDiPadPageView> cellRegistration("TDiPadPageView", "UIView");
} // namespace

void TDiPadPageView::encodeWithCoder(ns::KeyedArchiver& coder) const { coder.encodeInt32(number_, "1_tdipadpageview_number"); }

void TDiPadPageView::initWithCoder(ns::KeyedUnarchiver& coder) { number_ = coder.decodeInt32("1_tdipadpageview_number"); }
