/*
 * Reads the on and off values; a key that is absent falls back to its boolean.
 */
#include "core/settings/kit/SKToggleSwitchRowSetting.h"

void SKToggleSwitchSpecifierSetting::readDictionary(const ns::Value& d) {
    SKKeyValueSetting::readDictionary(d);
    trueValue_ = d.contains("TrueValue") ? d["TrueValue"] : ns::Value(true);
    falseValue_ = d.contains("FalseValue") ? d["FalseValue"] : ns::Value(false);
}
