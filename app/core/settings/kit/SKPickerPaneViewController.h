#pragma once
// A settings pane that opens number pickers: on a tablet in a popover pointing
// at the tapped row (shown again from that row after a rotation, and the table
// refreshed when the user closes it), on a phone pushed.
#include "core/settings/kit/SKViewController.h"
#include "foundation/Value.h"
#include "uikit/PopoverController.h"

namespace ui {
class TableViewCell;
}

class SKPickerPaneViewController : public SKViewController, public ui::PopoverControllerDelegate {
public:
    // The popover shown now (retained) and the row it points at (not retained).
    const ns::Ref<ui::PopoverController>& popover() const { return popover_; }
    ns::Ref<ui::TableViewCell> popoverCell() const { return popoverCell_.lock(); }

    void popoverControllerDidDismissPopover(ui::PopoverController&) override;
    void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation o, double duration) override;

protected:
    // The popover points at the selected row's cell, else at tappedCell.
    void openPicker(const ns::Ref<ui::ViewController>& picker, const ns::Value& tappedCell);

private:
    void presentPopover();

    ns::Ref<ui::PopoverController> popover_;
    ns::Weak<ui::TableViewCell> popoverCell_;
};
