/*
 * Expands a multi-value setting into a group with one row setting per value. update() lets the
 * base class refresh first, then builds the rows from values, titles and images by position and
 * swaps them in as a whole. Each row gets the group itself, which it asks for the current value.
 */
#include "core/settings/kit/SKRadioGroupRowSetting.h"

#include "core/settings/kit/SKRadioGroupValueRowSetting.h"

void SKRadioGroupSpecifierSetting::readDictionary(const ns::Value& d) {
    SKMultiValueSetting::readDictionary(d);
    footerText_ = stringFor(d, "FooterText");
    if (footerText_) footerText_ = localized(*footerText_);
    footerTextKeyPath_ = stringFor(d, "FooterTextKeyPath");
}

void SKRadioGroupSpecifierSetting::update() {
    SKMultiValueSetting::update();
    // One new row per value; a value without a title or image at its position gets none.
    std::vector<ns::Ref<SKSetting>> rows;
    if (values_) {
        auto self = std::static_pointer_cast<SKRadioGroupSpecifierSetting>(shared_from_this());
        auto vc = viewController();
        for (std::size_t i = 0; i < values_->size(); ++i) {
            std::optional<std::string> title, image;
            // With three values and two titles, the third row is still made, only without a title.
            if (titles_ && i < titles_->size()) title = textOf((*titles_)[i]);
            if (images_ && i < images_->size()) image = textOf((*images_)[i]);
            auto row = ns::make<SKRadioGroupValueSpecifierSetting>();
            row->initWithRadioGroup(self, (*values_)[i], title, image, vc);
            rows.push_back(row);
        }
    }
    settings_ = std::move(rows);
}

std::optional<std::string> SKRadioGroupSpecifierSetting::footerText() const {
    // The fixed text wins over the key path, which is read from the pane at each call.
    if (footerText_) return footerText_;
    if (footerTextKeyPath_) return textOf(paneValue(*footerTextKeyPath_));
    return std::nullopt;
}
