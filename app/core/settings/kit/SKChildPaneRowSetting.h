#pragma once
// A row that opens another pane file, or a screen registered under its "ClassName".
#include "core/settings/kit/SKSetting.h"

class SKChildPaneSpecifierSetting : public SKSetting {
public:
    // The child pane's file name, without extension.
    const std::optional<std::string>& file() const { return file_; }
    const std::optional<std::string>& screenClassName() const { return className_; }

protected:
    void readDictionary(const ns::Value& dictionary) override;

    std::optional<std::string> file_, className_;
};
