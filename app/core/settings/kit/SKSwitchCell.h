#pragma once
// A row with an on/off switch; the switch stores trueValue or falseValue.
#include "core/settings/kit/SKCell.h"
#include "uikit/Switch.h"

class SKSwitchCell : public SKCell {
public:
    using SKCell::SKCell;
    void setSetting(const ns::Ref<SKSetting>& setting) override;
    ns::Value value() const override;
    void awakeFromNib() override;
    const ns::Ref<ui::Switch>& switchView() const { return switchView_; }

private:
    ns::Ref<ui::Switch> switchView_;
};
