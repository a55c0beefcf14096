/*
 * Reads a title-value row's tap action and accessory on top of what the multi-value base reads.
 */
#include "core/settings/kit/SKTitleValueRowSetting.h"

void SKTitleValueSpecifierSetting::readDictionary(const ns::Value& d) {
    SKMultiValueSetting::readDictionary(d);
    action_ = stringFor(d, "Action").value_or("");
    auto accessory = stringFor(d, "AccessoryType").value_or("");
    // The match is exact: a missing or unknown name, "checkmark" in lower case included, gives
    // None.
    accessoryType_ = accessory == "Checkmark"                ? ui::TableViewCellAccessoryType::Checkmark
                     : accessory == "DetailDisclosureButton" ? ui::TableViewCellAccessoryType::DetailDisclosureButton
                     : accessory == "DisclosureIndicator"    ? ui::TableViewCellAccessoryType::DisclosureIndicator
                                                             : ui::TableViewCellAccessoryType::None;
}
