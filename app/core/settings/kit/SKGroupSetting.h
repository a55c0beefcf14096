#pragma once
// What the two group kinds share: a footer and the rows of their section. The
// table controller tells groups from rows by this interface.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"

class SKSetting;

class SKGroupSetting {
public:
    virtual ~SKGroupSetting() = default;
    // The localized "FooterText", else the pane's value for "FooterTextKeyPath".
    virtual std::optional<std::string> footerText() const = 0;
    virtual std::vector<ns::Ref<SKSetting>>& settings() = 0;
};
