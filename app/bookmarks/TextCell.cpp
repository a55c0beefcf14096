#include "bookmarks/TextCell.h"

#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "uikit/Color.h"
#include "uikit/Font.h"

TextCell::TextCell(ui::TableViewCellStyle style, std::string reuseIdentifier)
    : ui::TableViewCell(style, std::move(reuseIdentifier)) {
    ui::Rect f = frame();
    ui::Float inset = BPUtils::isIOS7AndLater() ? 15 : (BPUtils::isIPad() ? 55 : 20);
    f.origin.x += inset;
    f.size.width -= 2 * inset;
    f.origin.y = 0;
    textField_ = ns::make<ui::TextField>(f);
    initTextField();
}

void TextCell::initTextField() {
    auto& f = textField_;
    f->setFont(ui::Font::systemFontOfSize(16));
    f->setPlaceholder(ns::localized("Name", "BPBrowser"));
    f->setKeyboardType(ui::KeyboardType::Default);
    f->setReturnKeyType(ui::ReturnKeyType::Done);
    f->setTextAlignment(ui::TextAlignment::Left);
    f->setContentVerticalAlignment(ui::ControlContentVerticalAlignment::Center);
    f->setAdjustsFontSizeToFitWidth(true);
    f->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    f->setEnablesReturnKeyAutomatically(true);
    f->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    f->setAutocorrectionType(ui::TextAutocorrectionType::No);
    f->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    f->setBackgroundColor(ui::Color::clearColor());
    addSubview(f);
}
