/*
 * Shows a picker screen pushed on the navigation stack on a phone, and in a popover anchored to a
 * table row otherwise. openPicker() stores the popover and the cell it points at, and
 * presentPopover() works out the anchor from that cell, both at first and after a rotation. The
 * delegate callback for a dismissal reloads the table and drops both.
 */
#include "core/settings/kit/SKPickerPaneViewController.h"

#include "core/settings/kit/SKNumberPickerViewController.h"
#include "uikit/Device.h"
#include "uikit/NavigationController.h"
#include "uikit/TableView.h"
#include "uikit/TableViewCell.h"

void SKPickerPaneViewController::openPicker(const ns::Ref<ui::ViewController>& picker, const ns::Value& tappedCell) {
    if (!picker) return;
    if (ui::Device::currentDevice()->userInterfaceIdiom() == ui::UserInterfaceIdiom::Phone) {
        if (auto nav = navigationControllerRef()) nav->pushViewController(picker, true);
        return;
    }
    picker->setContentSizeForViewInPopover(
        ui::Size{SKNumberPickerViewController::kPickerWidth, SKNumberPickerViewController::kPickerHeight});
    auto table = tableView();
    ns::Ref<ui::TableViewCell> cell;
    // A selected row that has no cell at the moment falls back to tappedCell, just like no
    // selection.
    if (auto selected = table->indexPathForSelectedRow()) cell = table->cellForRowAtIndexPath(*selected);
    popoverCell_ = cell ? cell : tappedCell.as<ui::TableViewCell>();
    // The old popover is closed before popover_ lets go of it, as this class has no other handle
    // to it.
    if (popover_) popover_->dismissPopoverAnimated(false);
    popover_ = ns::make<ui::PopoverController>(picker);
    popover_->setDelegate(std::dynamic_pointer_cast<ui::PopoverControllerDelegate>(self<SKViewController>()));
    presentPopover();
}

void SKPickerPaneViewController::popoverControllerDidDismissPopover(ui::PopoverController&) {
    // The entry shows the value just picked.
    if (isViewLoaded()) tableView()->reloadData();
    popover_.reset();
    popoverCell_.reset();
}

void SKPickerPaneViewController::willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation o,
                                                                           double duration) {
    SKViewController::willAnimateRotationToInterfaceOrientation(o, duration);
    if (popover_ && popover_->isPopoverVisible()) presentPopover();
}

void SKPickerPaneViewController::presentPopover() {
    // The cell is held weakly and may be gone by the time of a rotation; the anchor then stays a
    // default Rect.
    auto cell = popoverCell_.lock();
    auto pane = view();
    ui::Rect anchor;
    if (cell) {
        ui::Point origin = cell->convertPointToView(ui::Point{0, 0}, pane.get());
        anchor = ui::Rect(origin.x, origin.y, cell->bounds().size.width, cell->bounds().size.height);
    }
    popover_->presentPopoverFromRect(anchor, pane, ui::PopoverArrowDirectionAny, true);
}
