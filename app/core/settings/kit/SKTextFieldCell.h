#pragma once
// A row with a captioned text field; the row's title is the caption. Never
// reused, so what is being typed survives reloads of the table.
#include "core/widgets/CaptionTextField.h"
#include "core/settings/kit/SKCell.h"

class SKTextFieldCell : public SKCell, public ui::TextFieldDelegate {
public:
    using SKCell::SKCell;
    void setSetting(const ns::Ref<SKSetting>& setting) override;
    bool allowsReusing() const override { return false; }
    ns::Value value() const override;
    void awakeFromNib() override;
    void layoutSubviews() override;
    const ns::Ref<CaptionTextField>& textField() const { return textField_; }

    // Return moves to the next text-field row of the pane, or ends typing after the last.
    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    ns::Ref<CaptionTextField> textField_;
};
