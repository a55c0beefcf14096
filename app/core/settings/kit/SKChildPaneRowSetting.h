#pragma once
// A row that opens another pane file.
#include "core/settings/kit/SKSetting.h"

class SKChildPaneSpecifierSetting : public SKSetting {
public:
    // The child pane's file name, without extension.
    const std::optional<std::string>& file() const { return file_; }

protected:
    void readDictionary(const ns::Value& dictionary) override;

    std::optional<std::string> file_;
};
