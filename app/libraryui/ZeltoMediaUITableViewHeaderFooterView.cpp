#include "libraryui/ZeltoMediaUITableViewHeaderFooterView.h"

#include "uikit/GraphicsContext.h"
#include "uikit/Screen.h"

ZeltoMediaUITableViewHeaderFooterView::ZeltoMediaUITableViewHeaderFooterView(const ui::Rect& frame) : ui::View(frame) {
    textLabel_ = ns::make<ui::Label>(bounds());
    addSubview(textLabel_);
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
}

void ZeltoMediaUITableViewHeaderFooterView::setFrame(const ui::Rect& frame) {
    ui::View::setFrame(frame);
    if (textLabel_) textLabel_->setFrame(bounds());
}

void ZeltoMediaUITableViewHeaderFooterView::setBounds(const ui::Rect& b) {
    ui::View::setBounds(b);
    if (textLabel_) textLabel_->setFrame(bounds());
}

void ZeltoMediaUITableViewHeaderFooterViewLineView::drawRect(const ui::Rect&) {
    auto ctx = ui::currentContext();
    if (!ctx || !backgroundColor()) return;
    ctx->setFillColor(backgroundColor());
    ctx->fillRect(ui::Rect(0, 0, bounds().width(), 1 / ui::Screen::mainScreen()->scale()));
}
