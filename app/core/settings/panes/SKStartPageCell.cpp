#include "core/settings/panes/SKStartPageCell.h"

#include "uikit/Device.h"
#include "uikit/Font.h"

SKStartPageCell::SKStartPageCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {}

ns::Ref<SKStartPageCell> SKStartPageCell::initWithStyle(ui::TableViewCellStyle style,
                                                        const std::string& reuseIdentifier) {
    auto cell = ns::make<SKStartPageCell>(style, reuseIdentifier);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->initTextField();
    return cell;
}

void SKStartPageCell::initTextField() {
    bool pad = ui::Device::currentDevice()->isPad();
    ui::Float left = pad ? 55 : 20, narrower = pad ? 110 : 40;
    ui::Rect f = bounds();
    auto field = ns::make<ui::TextField>(ui::Rect(left, 0, f.size.width - narrower, f.size.height));
    field->setFont(ui::Font::systemFontOfSize(16));
    field->setPlaceholder("http://");
    field->setKeyboardType(ui::KeyboardType::URL);
    field->setReturnKeyType(ui::ReturnKeyType::Done);
    field->setTextAlignment(ui::TextAlignment::Left);
    field->setContentVerticalAlignment(ui::ControlContentVerticalAlignment::Center);
    field->setAdjustsFontSizeToFitWidth(false);
    field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    field->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    field->setAutocorrectionType(ui::TextAutocorrectionType::No);
    field->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    if (textField_) textField_->removeFromSuperview();
    textField_ = field;
    contentView()->addSubview(field);
}
