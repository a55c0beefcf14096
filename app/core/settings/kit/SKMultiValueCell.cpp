/*
 * Shows the current value's short title and image, and on a tap builds a chooser pane in memory.
 * didSelect writes a preferences dictionary with a single radio group made from the row's key,
 * titles, values and default, then has SKViewController turn it into a pane and pushes that. The
 * chooser gets the same key and settings object as this row, so both work on one stored value.
 */
#include "core/settings/kit/SKMultiValueCell.h"

#include "core/settings/kit/SKMultiValueRowSetting.h"
#include "core/settings/kit/SKViewController.h"
#include "uikit/NavigationController.h"

void SKMultiValueCell::setSetting(const ns::Ref<SKSetting>& setting) {
    SKCell::setSetting(setting);
    showTitle();
    auto row = ns::cast<SKMultiValueSpecifierSetting>(setting);
    if (!row) return;
    if (detailTextLabel()) detailTextLabel()->setText(row->valueShortTitle().value_or(""));
    setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    // The image belongs to the current value, so it is cleared when the value has none.
    showImage(row->valueImage());
}

void SKMultiValueCell::didSelect() {
    auto row = ns::cast<SKMultiValueSpecifierSetting>(setting_);
    auto p = pane();
    if (!row || !p) return;
    // A one-group pane of the row's values; entries the row lacks are left out.
    ns::Value::Dictionary group{{"Type", "PSRadioGroupSpecifier"}};
    ns::Value::Dictionary chooser;
    if (row->title()) {
        group["Title"] = *row->title();
        chooser["Title"] = *row->title();
    }
    if (row->key()) group["Key"] = *row->key();
    if (row->titles()) group["Titles"] = *row->titles();
    if (row->values()) group["Values"] = *row->values();
    // Passed along so the chooser can fall back to the same default while nothing is stored.
    if (!row->defaultValue().isNull()) group["DefaultValue"] = row->defaultValue();
    chooser["PreferenceSpecifiers"] = ns::Value::Array{ns::Value(std::move(group))};
    if (!p->stringsTable().empty()) chooser["StringsTable"] = p->stringsTable();
    auto vc = SKViewController::viewControllerWithPreferences(ns::Value(std::move(chooser)), p->bundle(),
                                                              p->settingsObject());
    if (!vc) return;
    // The parent is set before the push, so the chooser knows it when it appears.
    vc->setParentSKViewController(p);
    if (auto nav = p->navigationControllerRef()) nav->pushViewController(vc, true);
}
