/*
 * Reads a group's footer and resolves it on request, with fixed text winning over the key path.
 */
#include "core/settings/kit/SKGroupRowSetting.h"

void SKGroupSpecifierSetting::readDictionary(const ns::Value& d) {
    SKSetting::readDictionary(d);
    footerText_ = stringFor(d, "FooterText");
    if (footerText_) footerText_ = localized(*footerText_);
    footerTextKeyPath_ = stringFor(d, "FooterTextKeyPath");
    settings_.clear();
}

std::optional<std::string> SKGroupSpecifierSetting::footerText() const {
    if (footerText_) return footerText_;
    // Looked up at each call, so the footer follows the pane's current value.
    if (footerTextKeyPath_) return textOf(paneValue(*footerTextKeyPath_));
    return std::nullopt;
}
