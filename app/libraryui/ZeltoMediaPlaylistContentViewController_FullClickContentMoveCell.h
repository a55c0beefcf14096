#pragma once
// The entry row of the playlist content screen's edit mode: a click button over
// the whole row plays the entry, so the row itself never takes the tap.
#include "libraryui/ZeltoMediaIpodItemTableViewCell.h"
#include "uikit/Button.h"

class ZeltoMediaPlaylistContentViewController_FullClickContentMoveCell : public ZeltoMediaIpodItemTableViewCell {
public:
    using ZeltoMediaIpodItemTableViewCell::ZeltoMediaIpodItemTableViewCell;
    const ns::Ref<ui::Button>& clickButton() const { return clickButton_; }
    void setClickButton(const ns::Ref<ui::Button>& button);
    void layoutSubviews() override;

private:
    ns::Ref<ui::Button> clickButton_;
};

// A row whose content view always fills it (no indent while editing); only an
// interface file would make one.
class ZeltoMediaPlaylistContentViewController_NoContentMoveCell : public ZeltoMediaTableViewCell {
public:
    using ZeltoMediaTableViewCell::ZeltoMediaTableViewCell;
    bool canBecomeFirstResponder() const override { return true; }
    void layoutSubviews() override;
};
