/*
 * Adds a list of short titles to the multi-value setting, read from the dictionary or refreshed
 * from the pane by update().
 */
#include "core/settings/kit/SKMultiValueRowSetting.h"

void SKMultiValueSpecifierSetting::readDictionary(const ns::Value& d) {
    SKMultiValueSetting::readDictionary(d);
    shortTitles_ = arrayFor(d, "ShortTitles");
    shortTitlesKeyPath_ = stringFor(d, "ShortTitlesKeyPath");
}

void SKMultiValueSpecifierSetting::update() {
    SKMultiValueSetting::update();
    if (shortTitlesKeyPath_) {
        ns::Value v = paneValue(*shortTitlesKeyPath_);
        // Anything but an array drops the old list, and valueShortTitle() then uses the full
        // titles.
        shortTitles_ = v.isArray() ? std::optional<ns::Value::Array>(v.asArray()) : std::nullopt;
    }
}

std::optional<std::string> SKMultiValueSpecifierSetting::valueShortTitle() const {
    // A short list without an entry at the value's position also falls back.
    if (auto s = atValueIndex(shortTitles_)) return s;
    return valueTitle();
}
