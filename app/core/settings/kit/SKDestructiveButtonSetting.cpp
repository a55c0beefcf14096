/*
 * Reads the action's name, empty when absent, which performAction ignores.
 */
#include "core/settings/kit/SKDestructiveButtonSetting.h"

void SKDestructiveButtonSetting::readDictionary(const ns::Value& d) {
    SKSetting::readDictionary(d);
    action_ = stringFor(d, "Action").value_or("");
}
