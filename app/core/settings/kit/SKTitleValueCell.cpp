/*
 * Shows a title with a detail text and forwards a tap to the action the setting names.
 */
#include "core/settings/kit/SKTitleValueCell.h"

#include "core/settings/kit/SKTitleValueRowSetting.h"

void SKTitleValueCell::setSetting(const ns::Ref<SKSetting>& setting) {
    SKCell::setSetting(setting);
    showTitle();
    auto row = ns::cast<SKTitleValueSpecifierSetting>(setting);
    if (!row) return;
    // The value's title wins. Otherwise only a string is shown, so a number without a title leaves
    // the detail empty.
    std::string detail;
    if (auto t = row->valueTitle())
        detail = *t;
    else if (ns::Value v = row->value(); v.isString())
        detail = v.asString();
    if (detailTextLabel()) detailTextLabel()->setText(detail);
    setAccessoryType(row->accessoryType());
    showImage(row->image() ? row->image() : row->valueImage());
}

void SKTitleValueCell::didSelect() {
    if (auto row = ns::cast<SKTitleValueSpecifierSetting>(setting_)) performAction(row->action());
}
