/*
 * Reads the slider's range; a minimum of 5 with no numeric maximum gives 5 to 6.
 */
#include "core/settings/kit/SKSliderRowSetting.h"

void SKSliderSpecifierSetting::readDictionary(const ns::Value& d) {
    SKKeyValueSetting::readDictionary(d);
    const ns::Value& min = d["MinimumValue"];
    const ns::Value& max = d["MaximumValue"];
    minimumValue_ = min.isNumber() ? min.asDouble() : 0;
    maximumValue_ = max.isNumber() ? max.asDouble() : minimumValue_ + 1;
}
