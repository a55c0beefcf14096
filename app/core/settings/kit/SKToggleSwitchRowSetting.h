#pragma once
// A row with an on/off switch; on while the value equals trueValue.
#include "core/settings/kit/SKKeyValueSetting.h"

class SKToggleSwitchSpecifierSetting : public SKKeyValueSetting {
public:
    // The values stored for on and off; the boolean numbers YES and NO by default.
    const ns::Value& trueValue() const { return trueValue_; }
    const ns::Value& falseValue() const { return falseValue_; }
    bool isOn() const { return value() == trueValue_; }

protected:
    void readDictionary(const ns::Value& dictionary) override;

    ns::Value trueValue_ = ns::Value(true);
    ns::Value falseValue_ = ns::Value(false);
};
