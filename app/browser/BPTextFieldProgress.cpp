#include "browser/BPTextFieldProgress.h"

#include "uikit/Image.h"

BPTextFieldProgress::BPTextFieldProgress(const ui::Rect& frame) : ui::TextField(frame) {
    progress_ = ns::make<ui::ImageView>(ui::Rect(0, 0, 0, 30));
    progress_->setHidden(true);
    if (auto image = ui::Image::imageNamed("browser/navigationbar/textField-progress"))
        progress_->setImage(image->resizableImageWithCapInsets(ui::EdgeInsets{0, 8, 0, 0}, ui::ImageResizingMode::Stretch));
    progress_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    progress_->setUserInteractionEnabled(false);
    addSubview(progress_);
}

ui::Rect BPTextFieldProgress::textRectForBounds(const ui::Rect& b) const {
    ui::Rect r = ui::TextField::textRectForBounds(b);
    r.origin.x += 5;
    r.size.width -= 11;
    return r;
}

ui::Rect BPTextFieldProgress::editingRectForBounds(const ui::Rect& b) const {
    ui::Rect r = ui::TextField::textRectForBounds(b);
    r.origin.x += 5;
    r.size.width -= 5;
    return r;
}

ui::Rect BPTextFieldProgress::rightViewRectForBounds(const ui::Rect& b) const {
    ui::Rect r = ui::TextField::rightViewRectForBounds(b);
    r.origin.x -= 5;
    return r;
}
