/*
 * Fills a value row from what its group passes in, without a dictionary, and decides its checkmark
 * by comparing its value with the group's at the time of the call.
 */
#include "core/settings/kit/SKRadioGroupValueRowSetting.h"

#include "core/settings/kit/SKRadioGroupRowSetting.h"

void SKRadioGroupValueSpecifierSetting::initWithRadioGroup(const ns::Ref<SKRadioGroupSpecifierSetting>& radioGroup,
                                                           ns::Value value, std::optional<std::string> title,
                                                           std::optional<std::string> image,
                                                           const ns::Ref<SKViewController>& viewController) {
    initWithViewController(viewController);
    radioGroup_ = radioGroup;
    value_ = std::move(value);
    title_ = std::move(title);
    image_ = std::move(image);
}

bool SKRadioGroupValueSpecifierSetting::isChecked() const {
    auto group = radioGroup();
    // A null value is not checked even when the group's value is null too, nor is a row whose
    // group is gone.
    return group && !value_.isNull() && group->value() == value_;
}
