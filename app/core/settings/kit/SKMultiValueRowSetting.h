#pragma once
// A row showing the (short) title of the chosen value; it opens a chooser pane.
#include "core/settings/kit/SKMultiValueSetting.h"

class SKMultiValueSpecifierSetting : public SKMultiValueSetting {
public:
    void update() override;

    const std::optional<ns::Value::Array>& shortTitles() const { return shortTitles_; }
    const std::optional<std::string>& shortTitlesKeyPath() const { return shortTitlesKeyPath_; }
    // The short title of the current value, else valueTitle().
    std::optional<std::string> valueShortTitle() const;

protected:
    void readDictionary(const ns::Value& dictionary) override;

    std::optional<ns::Value::Array> shortTitles_;
    std::optional<std::string> shortTitlesKeyPath_;
};
