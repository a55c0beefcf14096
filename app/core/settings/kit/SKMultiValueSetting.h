#pragma once
// A setting whose value is one of a list, each value with a title and an image.
#include <vector>

#include "core/settings/kit/SKKeyValueSetting.h"

class SKMultiValueSetting : public SKKeyValueSetting {
public:
    void update() override;

    // None when the specifier has no list (or the key path gave none).
    const std::optional<ns::Value::Array>& values() const { return values_; }
    const std::optional<ns::Value::Array>& titles() const { return titles_; }
    const std::optional<ns::Value::Array>& images() const { return images_; }
    const std::optional<std::string>& valuesKeyPath() const { return valuesKeyPath_; }
    const std::optional<std::string>& titlesKeyPath() const { return titlesKeyPath_; }

    // The title (image name) at the position of the current value; none when a
    // list or the value is missing or the value is not among the values.
    std::optional<std::string> valueTitle() const;
    std::optional<std::string> valueImage() const;

protected:
    void readDictionary(const ns::Value& dictionary) override;
    // The position of the current value among the values.
    std::optional<std::size_t> valueIndex() const;
    // The text at the current value's position of list.
    std::optional<std::string> atValueIndex(const std::optional<ns::Value::Array>& list) const;

    std::optional<ns::Value::Array> values_;
    std::optional<ns::Value::Array> titles_;
    std::optional<ns::Value::Array> images_;
    std::optional<std::string> valuesKeyPath_;
    std::optional<std::string> titlesKeyPath_;
};
