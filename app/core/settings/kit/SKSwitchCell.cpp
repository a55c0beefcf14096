/*
 * Shows a setting as a switch in the accessory slot and turns the switch position back into the
 * setting's own stored value. awakeFromNib must run before setSetting, which sets and places the
 * switch.
 */
#include "core/settings/kit/SKSwitchCell.h"

#include "core/settings/kit/SKToggleSwitchRowSetting.h"

void SKSwitchCell::awakeFromNib() {
    switchView_ = ns::make<ui::Switch>();
    switchView_->sizeToFit();
    wireControl(*switchView_, ui::ControlEventValueChanged, "onSwitch:");
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

void SKSwitchCell::setSetting(const ns::Ref<SKSetting>& setting) {
    SKCell::setSetting(setting);
    showTitle();
    if (detailTextLabel()) detailTextLabel()->setText("");
    showImage(setting ? setting->image() : std::nullopt);
    auto row = ns::cast<SKToggleSwitchSpecifierSetting>(setting);
    switchView_->setOn(row && row->isOn());
    // Placed on each bind because the pane clears the accessory view before it calls setSetting.
    setAccessoryView(switchView_);
}

ns::Value SKSwitchCell::value() const {
    auto row = ns::cast<SKToggleSwitchSpecifierSetting>(setting_);
    if (!row) return ns::Value();
    return switchView_->isOn() ? row->trueValue() : row->falseValue();
}
