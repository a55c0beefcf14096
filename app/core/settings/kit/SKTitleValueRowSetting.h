#pragma once
// A row with a title, a value text and an optional tap action on the pane.
#include "core/settings/kit/SKMultiValueSetting.h"

class SKTitleValueSpecifierSetting : public SKMultiValueSetting {
public:
    // A pane method taking the tapped cell; empty when none.
    const std::string& action() const { return action_; }
    ui::TableViewCellAccessoryType accessoryType() const { return accessoryType_; }

protected:
    void readDictionary(const ns::Value& dictionary) override;

    std::string action_;
    ui::TableViewCellAccessoryType accessoryType_ = ui::TableViewCellAccessoryType::None;
};
