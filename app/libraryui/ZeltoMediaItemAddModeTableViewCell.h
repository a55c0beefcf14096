#pragma once
// The row of the add-songs mode: an "add" image as accessory, or a button that
// runs the add action when one is set.
#include <functional>

#include "libraryui/ZeltoMediaIpodItemTableViewCell.h"
#include "uikit/Button.h"

class ZeltoMediaItemAddModeTableViewCell : public ZeltoMediaIpodItemTableViewCell {
public:
    ZeltoMediaItemAddModeTableViewCell(ui::TableViewCellStyle style, std::string reuseIdentifier);
    ~ZeltoMediaItemAddModeTableViewCell() override;

    void action();
    const std::function<void()>& addAction() const { return addAction_; }
    void setAddAction(std::function<void()> block);
    bool showDisclosureIndicator() const { return showDisclosureIndicator_; }
    void setShowDisclosureIndicator(bool on);
    bool doNotMoveImageViewOnIOS7() const { return doNotMoveImageViewOnIOS7_; }
    void setDoNotMoveImageViewOnIOS7(bool on) { doNotMoveImageViewOnIOS7_ = on; }
    const ns::Ref<ui::Button>& addButton() const { return addButton_; }
    void layoutSubviews() override;

private:
    ns::Ref<ui::Button> addButton_;
    bool showDisclosureIndicator_ = false;
    bool doNotMoveImageViewOnIOS7_ = false;
    std::function<void()> addAction_;
};
