#pragma once
// The login editor's "Password" row: a secure field with a "Show password"
// button above the keyboard.
#include "bookmarks/LoginCell.h"
#include "uikit/BarButtonItem.h"

class PasswordCell : public LoginCell {
public:
    explicit PasswordCell(std::string reuseIdentifier);

    const ns::Ref<ui::BarButtonItem>& passwordButton() const { return passwordButton_; }
    // Shows or hides the password, editing ended and restarted around the change.
    void showHidePassword();

private:
    ns::Ref<ui::BarButtonItem> passwordButton_;
};
