/*
 * Holds the typing traits of a text row: readDictionary fills them from the specifier and the text
 * cell reads them through the getters when it binds.
 */
#pragma once
// A row with a captioned text field and its keyboard traits.
#include "core/settings/kit/SKKeyValueSetting.h"
#include "uikit/TextInputTraits.h"

class SKTextFieldSpecifierSetting : public SKKeyValueSetting {
public:
    bool secureTextEntry() const { return secureTextEntry_; }
    ui::KeyboardType keyboardType() const { return keyboardType_; }
    ui::TextAutocapitalizationType autocapitalizationType() const { return autocapitalizationType_; }
    ui::TextAutocorrectionType autocorrectionType() const { return autocorrectionType_; }

protected:
    void readDictionary(const ns::Value& dictionary) override;

    bool secureTextEntry_ = false;
    // The three enum defaults equal the fallbacks in readDictionary; change them together.
    ui::KeyboardType keyboardType_ = ui::KeyboardType::ASCIICapable;
    ui::TextAutocapitalizationType autocapitalizationType_ = ui::TextAutocapitalizationType::None;
    ui::TextAutocorrectionType autocorrectionType_ = ui::TextAutocorrectionType::Default;
};
