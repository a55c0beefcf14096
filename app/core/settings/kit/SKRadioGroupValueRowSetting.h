#pragma once
// One value row of a radio group, made by the group at each refresh.
#include "core/settings/kit/SKSetting.h"

class SKRadioGroupSpecifierSetting;

class SKRadioGroupValueSpecifierSetting : public SKSetting {
public:
    void initWithRadioGroup(const ns::Ref<SKRadioGroupSpecifierSetting>& radioGroup, ns::Value value,
                            std::optional<std::string> title, std::optional<std::string> image,
                            const ns::Ref<SKViewController>& viewController);

    const ns::Value& value() const { return value_; }
    ns::Ref<SKRadioGroupSpecifierSetting> radioGroup() const { return radioGroup_.lock(); }
    // Whether the group's current value is this row's.
    bool isChecked() const;

private:
    ns::Value value_;
    ns::Weak<SKRadioGroupSpecifierSetting> radioGroup_;
};
