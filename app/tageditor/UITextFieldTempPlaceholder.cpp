/*
 * A text field that can keep its placeholder blank until it is being edited. tPlaceHolder_ holds
 * the wanted text, and the base class's placeholder holds what is shown at the moment. The start
 * of editing copies the text over and the end blanks it.
 */
#include "tageditor/UITextFieldTempPlaceholder.h"

UITextFieldTempPlaceholder::UITextFieldTempPlaceholder(const ui::Rect& frame) : YearTextEdit(frame) {
    // Only this field's own editing: the tokens end with the field.
    auto& center = ns::NotificationCenter::defaultCenter();
    // The observers are registered for any sender, so each notification is compared with this
    // field.
    auto mine = [this](const ns::Notification& n) { return n.object.asObject().get() == this; };
    beginToken_ = center.addObserver(ui::TextFieldTextDidBeginEditingNotification, ns::Value(),
                                     [this, mine](const ns::Notification& n) {
                                         if (mine(n)) showPlaceholder();
                                     });
    endToken_ = center.addObserver(ui::TextFieldTextDidEndEditingNotification, ns::Value(),
                                   [this, mine](const ns::Notification& n) {
                                       if (mine(n)) hidePlaceholder();
                                   });
}

UITextFieldTempPlaceholder::~UITextFieldTempPlaceholder() {
    auto& center = ns::NotificationCenter::defaultCenter();
    // The blocks hold a bare pointer to this field, so they must be gone before it is.
    center.removeObserver(beginToken_);
    center.removeObserver(endToken_);
}

void UITextFieldTempPlaceholder::setTempPlaceHolderMode(bool on) {
    tempPlaceHolderMode_ = on;
    ui::TextField::setPlaceholder(on ? std::string() : tPlaceHolder_);
}

void UITextFieldTempPlaceholder::showPlaceholder() { ui::TextField::setPlaceholder(tPlaceHolder_); }

void UITextFieldTempPlaceholder::hidePlaceholder() { ui::TextField::setPlaceholder(""); }

void UITextFieldTempPlaceholder::setPlaceholder(const std::string& p) {
    if (p == tPlaceHolder_) return;
    tPlaceHolder_ = p;
    // In temporary mode the new text is only stored; it appears when editing next begins.
    if (!tempPlaceHolderMode_) ui::TextField::setPlaceholder(tPlaceHolder_);
}
