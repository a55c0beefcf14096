/*
 * Binds a text setting to an editable field and moves focus from field to field on Return.
 * awakeFromNib creates the field that the other methods use, so it must run first. The pane keeps
 * one such cell per setting and hands it back without another setSetting.
 */
#include "core/settings/kit/SKTextFieldCell.h"

#include "core/settings/kit/SKTextFieldRowSetting.h"
#include "core/settings/kit/SKViewController.h"
#include "uikit/TableView.h"

void SKTextFieldCell::awakeFromNib() {
    textField_ = ns::make<CaptionTextField>(ui::Rect(10, 0, 300, 44));
    // The cell is the field's delegate, so Return reaches textFieldShouldReturn.
    textField_->setDelegate(std::dynamic_pointer_cast<ui::TextFieldDelegate>(self<SKCell>()));
    wireControl(*textField_, ui::ControlEventEditingChanged, "onChangeText:");
    contentView()->addSubview(textField_);
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
}

void SKTextFieldCell::layoutSubviews() {
    SKCell::layoutSubviews();
    textField_->setFrame(controlFrame());
}

void SKTextFieldCell::setSetting(const ns::Ref<SKSetting>& setting) {
    SKCell::setSetting(setting);
    textLabel()->setText("");
    showImage(setting ? setting->image() : std::nullopt);
    auto row = ns::cast<SKTextFieldSpecifierSetting>(setting);
    if (!row) return;
    textField_->setCaption(row->title().value_or(""));
    ns::Value v = row->value();
    // A null value shows as empty text and never goes through asString.
    textField_->setText(v.isNull() ? std::string() : v.asString());
    textField_->setSecureTextEntry(row->secureTextEntry());
    textField_->setKeyboardType(row->keyboardType());
    textField_->setAutocapitalizationType(row->autocapitalizationType());
    textField_->setAutocorrectionType(row->autocorrectionType());
    setNeedsLayout();
}

ns::Value SKTextFieldCell::value() const { return ns::Value(textField_->text()); }

bool SKTextFieldCell::textFieldShouldReturn(ui::TextField& field) {
    auto p = pane();
    // Null when the cell has no pane or no text row follows; both end typing.
    auto next = p ? p->nextTextFieldCell(setting_) : nullptr;
    if (next) {
        next->textField()->becomeFirstResponder();
    } else {
        field.resignFirstResponder();
    }
    return true;
}
