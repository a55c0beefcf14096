#include "bookmarks/HostCell.h"

#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "uikit/Font.h"

HostCell::HostCell(std::string reuseIdentifier) : HostCell(ui::TableViewCellStyle::Default, std::move(reuseIdentifier)) {
    textField_->setPlaceholder(ns::localized("Address", "BPBrowser"));
    textField_->setTextAlignment(ui::TextAlignment::Center);
    textField_->setKeyboardType(ui::KeyboardType::URL);
    textField_->setReturnKeyType(ui::ReturnKeyType::Next);
}

HostCell::HostCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    makeField();
}

void HostCell::makeField() {
    const bool ios7 = BPUtils::isIOS7AndLater();
    ui::Rect f = contentView()->bounds();
    f.origin.x += ios7 ? 15 : 10;
    f.size.width -= ios7 ? 30 : 10;
    textField_ = ns::make<ui::TextField>(f);
    textField_->setFont(ui::Font::boldSystemFontOfSize(16));
    textField_->setContentVerticalAlignment(ui::ControlContentVerticalAlignment::Center);
    textField_->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    textField_->setEnablesReturnKeyAutomatically(true);
    textField_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    textField_->setAutocorrectionType(ui::TextAutocorrectionType::No);
    textField_->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    textField_->setAdjustsFontSizeToFitWidth(true);
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    contentView()->addSubview(textField_);
}

void HostCell::indentField(ui::Float dx) {
    ui::Rect f = textField_->frame();
    f.origin.x += dx;
    f.size.width -= dx;
    textField_->setFrame(f);
}
