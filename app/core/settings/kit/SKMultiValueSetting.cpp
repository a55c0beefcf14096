/*
 * Finds the current value's position in the values list and uses it to pick the matching title or
 * image. The lists are parallel: position alone links them. update() reloads values and titles
 * from the pane where key paths are given, so it has to run before a change there shows up.
 */
#include "core/settings/kit/SKMultiValueSetting.h"

namespace {
std::optional<ns::Value::Array> asList(const ns::Value& v) {
    if (v.isArray()) return v.asArray();
    return std::nullopt;
}
} // namespace

void SKMultiValueSetting::readDictionary(const ns::Value& d) {
    SKKeyValueSetting::readDictionary(d);
    values_ = arrayFor(d, "Values");
    titles_ = arrayFor(d, "Titles");
    // Entries that aren't strings are kept untouched, so positions still match the values.
    if (titles_)
        for (auto& t : *titles_)
            if (t.isString()) t = ns::Value(localized(t.asString()));
    valuesKeyPath_ = stringFor(d, "ValuesKeyPath");
    titlesKeyPath_ = stringFor(d, "TitlesKeyPath");
    images_ = arrayFor(d, "Images");
}

void SKMultiValueSetting::update() {
    SKKeyValueSetting::update();
    // A key path replaces the list from the dictionary, even with none when the pane gives no
    // array.
    if (valuesKeyPath_) values_ = asList(paneValue(*valuesKeyPath_));
    if (titlesKeyPath_) titles_ = asList(paneValue(*titlesKeyPath_));
}

std::optional<std::size_t> SKMultiValueSetting::valueIndex() const {
    if (!values_) return std::nullopt;
    ns::Value v = value();
    if (v.isNull()) return std::nullopt;
    // With duplicate values the first position wins.
    for (std::size_t i = 0; i < values_->size(); ++i)
        if ((*values_)[i] == v) return i;
    return std::nullopt;
}

std::optional<std::string> SKMultiValueSetting::atValueIndex(const std::optional<ns::Value::Array>& list) const {
    if (!list) return std::nullopt;
    auto i = valueIndex();
    // Lists may differ in length: value 3 in values 1, 2, 3 has index 2, which two titles don't
    // reach, so the result is none.
    if (!i || *i >= list->size()) return std::nullopt;
    return textOf((*list)[*i]);
}

std::optional<std::string> SKMultiValueSetting::valueTitle() const { return atValueIndex(titles_); }
std::optional<std::string> SKMultiValueSetting::valueImage() const { return atValueIndex(images_); }
