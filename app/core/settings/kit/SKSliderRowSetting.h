#pragma once
// A row with a slider over [minimumValue, maximumValue].
#include "core/settings/kit/SKKeyValueSetting.h"

class SKSliderSpecifierSetting : public SKKeyValueSetting {
public:
    double minimumValue() const { return minimumValue_; }
    // The minimum plus 1 when the specifier gives none.
    double maximumValue() const { return maximumValue_; }

protected:
    void readDictionary(const ns::Value& dictionary) override;

    double minimumValue_ = 0;
    double maximumValue_ = 1;
};
