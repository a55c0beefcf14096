/*
 * Draws one value row of a radio group and makes its value the group's when tapped. didSelect()
 * notes the old and new value, then didChangeValue() offers the new one to the pane's hooks,
 * stores it through the group and refreshes the pane. After that, didSelect() moves the checkmark
 * between the cells still showing those values.
 */
#include "core/settings/kit/SKRadioGroupValueCell.h"

#include <algorithm>

#include "core/settings/kit/SKRadioGroupRowSetting.h"
#include "core/settings/kit/SKRadioGroupValueRowSetting.h"
#include "core/settings/kit/SKViewController.h"
#include "uikit/TableView.h"

void SKRadioGroupValueCell::setSetting(const ns::Ref<SKSetting>& setting) {
    SKCell::setSetting(setting);
    showTitle();
    if (detailTextLabel()) detailTextLabel()->setText("");
    auto row = ns::cast<SKRadioGroupValueSpecifierSetting>(setting);
    setAccessoryType(row && row->isChecked() ? ui::TableViewCellAccessoryType::Checkmark
                                             : ui::TableViewCellAccessoryType::None);
    showImage(setting ? setting->image() : std::nullopt);
}

ns::Value SKRadioGroupValueCell::value() const {
    auto row = ns::cast<SKRadioGroupValueSpecifierSetting>(setting_);
    return row ? row->value() : ns::Value();
}

bool SKRadioGroupValueCell::didChangeValue() {
    auto row = ns::cast<SKRadioGroupValueSpecifierSetting>(setting_);
    auto group = row ? row->radioGroup() : nullptr;
    auto own = pane();
    if (!group) return false;
    // A chooser opened from a multi-value row sends the hooks to the pane showing that row.
    auto parent = own ? own->parentSKViewController() : nullptr;
    ns::Value v = value();
    // Holds this cell until the method returns, even if the hooks or the refresh make the table
    // drop it.
    ns::Ref<SKCell> keep = self<SKCell>();
    // A false answer ends here without a refresh, and didSelect() then leaves the checkmarks as
    // they are.
    if (!offerValue(parent ? parent : own, group->shouldChangeValueSelector(), group->didChangeValueSelector(), v,
                    [&] { group->setValue(v); }))
        return false;
    if (own) own->updateAnimated(true);
    return true;
}

void SKRadioGroupValueCell::didSelect() {
    auto row = ns::cast<SKRadioGroupValueSpecifierSetting>(setting_);
    auto group = row ? row->radioGroup() : nullptr;
    if (!group) return;
    // Everything needed later is read before didChangeValue(), which changes the group's value and
    // may leave this cell showing another row.
    ns::Value old = group->value();
    ns::Value now = row->value();
    auto values = group->values();
    ui::TableView* table = tableView();
    auto ip = table ? table->indexPathForCell(this) : std::nullopt;
    if (!didChangeValue() || old.isNull() || now.isNull() || old == now) return;
    // The refresh replaced the group's rows; a cell the table handed to another
    // row meanwhile already shows that row.
    auto shows = [](const ns::Ref<ui::TableViewCell>& cell, const ns::Value& v) {
        auto c = ns::cast<SKRadioGroupValueCell>(cell);
        return c && c->value() == v;
    };
    if (values && ip) {
        // The position in values serves as the row number, since the group makes its rows in that
        // order: with values 10, 20, 30 and an old value of 20, row 1 of this section loses its
        // mark.
        auto it = std::find(values->begin(), values->end(), old);
        if (it != values->end())
            if (auto oldCell = table->cellForRowAtIndexPath(
                    ns::IndexPath::indexPathForRow(int(it - values->begin()), ip->section()));
                shows(oldCell, old))
                oldCell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    }
    if (value() == now) setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
}
