/*
 * Joins a dictionary-read setting with the group interface, so one object carries the header's own
 * fields and also holds the rows of its section.
 */
#pragma once
// A group header: starts a section, with a title and a footer.
#include "core/settings/kit/SKGroupSetting.h"
#include "core/settings/kit/SKSetting.h"

class SKGroupSpecifierSetting : public SKSetting, public SKGroupSetting {
public:
    std::optional<std::string> footerText() const override;
    // A mutable reference to the group's own list: callers add or remove rows in place.
    std::vector<ns::Ref<SKSetting>>& settings() override { return settings_; }
    const std::optional<std::string>& footerTextKeyPath() const { return footerTextKeyPath_; }

protected:
    void readDictionary(const ns::Value& dictionary) override;

    std::optional<std::string> footerText_;
    std::vector<ns::Ref<SKSetting>> settings_;
    std::optional<std::string> footerTextKeyPath_;
};
