/*
 * Reads the two optional targets after the base class's own fields.
 */
#include "core/settings/kit/SKChildPaneRowSetting.h"

void SKChildPaneSpecifierSetting::readDictionary(const ns::Value& d) {
    SKSetting::readDictionary(d);
    file_ = stringFor(d, "File");
    className_ = stringFor(d, "ClassName");
}
