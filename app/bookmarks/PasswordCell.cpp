#include "bookmarks/PasswordCell.h"

#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "uikit/Toolbar.h"

namespace {
std::string text(const char* key) { return ns::localized(key, "BPBrowser"); }
} // namespace

PasswordCell::PasswordCell(std::string reuseIdentifier) : LoginCell(std::move(reuseIdentifier), "Password") {
    auto& field = textField();
    field->setKeyboardType(ui::KeyboardType::Default);
    field->setReturnKeyType(ui::ReturnKeyType::Done);
    field->setSecureTextEntry(true);
    auto toolbar = ns::make<ui::Toolbar>(ui::Rect(0, 0, 320, 44));
    toolbar->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    if (!BPUtils::isIOS7AndLater()) {
        toolbar->setBarStyle(ui::BarStyle::Black);
        toolbar->setTranslucent(true);
    }
    passwordButton_ = ui::BarButtonItem::withTitle(text("Show password"), ui::BarButtonItemStyle::Bordered, nullptr,
                                                   [this](ns::Object*) { showHidePassword(); });
    toolbar->setItems({ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::FlexibleSpace), passwordButton_});
    field->setInputAccessoryView(toolbar);
}

void PasswordCell::showHidePassword() {
    auto& field = textField();
    const bool editing = field->isFirstResponder();
    if (editing) field->resignFirstResponder();
    field->setSecureTextEntry(!field->isSecureTextEntry());
    passwordButton_->setTitle(text(field->isSecureTextEntry() ? "Show password" : "Hide password"));
    if (editing) field->becomeFirstResponder();
}
