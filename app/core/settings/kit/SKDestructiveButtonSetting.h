#pragma once
// A row drawn as a destructive button, with an action on the pane.
#include "core/settings/kit/SKSetting.h"

class SKDestructiveButtonSetting : public SKSetting {
public:
    // A pane method taking the tapped cell; empty when none.
    const std::string& action() const { return action_; }

protected:
    void readDictionary(const ns::Value& dictionary) override;

    std::string action_;
};
