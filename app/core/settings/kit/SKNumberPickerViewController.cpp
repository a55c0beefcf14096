/*
 * Sets up the shared wheel when the view loads: centred in the table, fed by this controller, then
 * turned to the row that the subclass names in initialRow(). Subclasses must be able to answer
 * their row count by then, since viewDidLoad() asks for it.
 */
#include "core/settings/kit/SKNumberPickerViewController.h"

#include <algorithm>

#include "uikit/TableView.h"

SKNumberPickerViewController::SKNumberPickerViewController()
    : ui::TableViewController(ui::TableViewStyle::Grouped) {}

void SKNumberPickerViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    auto table = tableView();
    table->setScrollEnabled(false);
    ui::Rect b = table->bounds();
    picker_ = ns::make<ui::PickerView>(ui::Rect((b.size.width - kPickerWidth) / 2, (b.size.height - kPickerHeight) / 2,
                                                kPickerWidth, kPickerHeight));
    picker_->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleRightMargin |
                                 ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleBottomMargin);
    picker_->setShowsSelectionIndicator(true);
    auto me = self<SKNumberPickerViewController>();
    picker_->setDataSource(std::static_pointer_cast<ui::PickerViewDataSource>(me));
    picker_->setDelegate(std::static_pointer_cast<ui::PickerViewDelegate>(me));
    table->addSubview(picker_);
    // With 10 rows an initialRow() of 12 selects row 9; with none the upper bound would be -1,
    // which std::clamp does not allow.
    int rows = picker_->numberOfRowsInComponent(0);
    if (rows > 0) picker_->selectRow(std::clamp(initialRow(), 0, rows - 1), 0, false);
}
