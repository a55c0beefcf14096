#pragma once
// One value of a radio group, checked when it is the group's value; a tap makes it the value.
#include "core/settings/kit/SKCell.h"

class SKRadioGroupValueCell : public SKCell {
public:
    using SKCell::SKCell;
    void setSetting(const ns::Ref<SKSetting>& setting) override;
    ns::Value value() const override;
    bool didChangeValue() override;

protected:
    void didSelect() override;
};
