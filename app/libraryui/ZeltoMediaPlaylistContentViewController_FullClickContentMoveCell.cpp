#include "libraryui/ZeltoMediaPlaylistContentViewController_FullClickContentMoveCell.h"

void ZeltoMediaPlaylistContentViewController_FullClickContentMoveCell::setClickButton(const ns::Ref<ui::Button>& button) {
    if (clickButton_) clickButton_->removeFromSuperview();
    clickButton_ = button;
    if (clickButton_) addSubview(clickButton_);
    setNeedsLayout();
}

void ZeltoMediaPlaylistContentViewController_FullClickContentMoveCell::layoutSubviews() {
    ZeltoMediaIpodItemTableViewCell::layoutSubviews();
    if (!clickButton_) return;
    clickButton_->setFrame(bounds());
    if (backgroundView()) {
        ui::Rect b = backgroundView()->frame();
        if (isEditing() && (b.x() != 0 || b.y() != 0)) backgroundView()->setFrame(ui::Rect(0, 0, b.width(), b.height()));
    }
}

void ZeltoMediaPlaylistContentViewController_NoContentMoveCell::layoutSubviews() {
    ZeltoMediaTableViewCell::layoutSubviews();
    contentView()->setFrame(bounds());
}
