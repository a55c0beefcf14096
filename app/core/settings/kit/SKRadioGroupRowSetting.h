#pragma once
// A group whose rows are its values, the current one checked. Its rows are made
// anew from the values at every refresh, so nothing may keep one across refreshes.
#include "core/settings/kit/SKGroupSetting.h"
#include "core/settings/kit/SKMultiValueSetting.h"

class SKRadioGroupSpecifierSetting : public SKMultiValueSetting, public SKGroupSetting {
public:
    void update() override;

    std::optional<std::string> footerText() const override;
    std::vector<ns::Ref<SKSetting>>& settings() override { return settings_; }
    const std::optional<std::string>& footerTextKeyPath() const { return footerTextKeyPath_; }

protected:
    void readDictionary(const ns::Value& dictionary) override;

    std::optional<std::string> footerText_;
    std::vector<ns::Ref<SKSetting>> settings_;
    std::optional<std::string> footerTextKeyPath_;
};
