#include "bookmarks/AuthenticationAlert.h"

#include "foundation/Localized.h"
#include "foundation/RunLoop.h"

void AuthenticationAlert::initWithHost(const std::string& host, const ns::Weak<AuthenticationAlertDelegate>& delegate,
                                       const std::string& warning) {
    host_ = host;
    authDelegate_ = delegate;
    setTitle(ns::localized("Authentication Required", "BPBrowser"));
    setMessage(warning.empty() ? host : host + "\n" + warning);
    addButtonWithTitle(ns::localized("Cancel", "BPBrowser"));
    setCancelButtonIndex(0);
    addButtonWithTitle(ns::localized("Log In", "BPBrowser"));
    setAlertViewStyle(ui::AlertViewStyle::LoginAndPasswordInput);
    auto me = std::static_pointer_cast<AuthenticationAlert>(shared_from_this());
    setDelegate(ns::Weak<ui::AlertViewDelegate>(std::static_pointer_cast<ui::AlertViewDelegate>(me)));
    auto login = textFieldAtIndex(0), password = textFieldAtIndex(1);
    login->setPlaceholder(ns::localized("Name", "BPBrowser"));
    login->setDelegate(ns::Weak<ui::TextFieldDelegate>(std::static_pointer_cast<ui::TextFieldDelegate>(me)));
    if (auto d = authDelegate()) {
        auto last = d->lastAuthenticationForHost(host);
        login->setText(last ? last->first : "");
        password->setText(last ? last->second : "");
    }
}

void AuthenticationAlert::didPresentAlertView(ui::AlertView&) {
    auto password = textFieldAtIndex(1);
    if (!password->text().empty()) password->becomeFirstResponder();
    auto d = authDelegate();
    if (!d) return;
    auto logins = d->loginForHost(host_);
    loginHintTableView_ = ns::make<LoginHintTableView>();
    loginHintTableView_->initWithLogins(logins.value_or(std::vector<std::string>{}), this);
    loginHintTableView_->setHidden(true);
    addSubview(loginHintTableView_);
}

void AuthenticationAlert::renewHintPosition() {
    if (!loginHintTableView_) return;
    auto f = textFieldAtIndex(0)->frame();
    ui::Rect r = loginHintTableView_->frame();
    r.origin = ui::Point(f.origin.x - 5, f.origin.y + f.size.height);
    loginHintTableView_->setFrame(r);
}

void AuthenticationAlert::layoutSubviews() {
    ui::AlertView::layoutSubviews();
    renewHintPosition();
}

void AuthenticationAlert::updateHint() {
    if (!loginHintTableView_) return;
    loginHintTableView_->updateWithString(textFieldAtIndex(0)->text());
    renewHintPosition();
}

void AuthenticationAlert::textFieldDidBeginEditing(ui::TextField&) {
    if (!loginHintTableView_) return;
    loginHintTableView_->setHidden(false);
    updateHint();
}

void AuthenticationAlert::textFieldDidEndEditing(ui::TextField&) {
    if (loginHintTableView_) loginHintTableView_->setHidden(true);
}

bool AuthenticationAlert::shouldChangeCharactersInRange(ui::TextField&, ns::Range, const std::string&) {
    // The field has the new text only after this answer.
    auto weak = ns::Weak<AuthenticationAlert>(std::static_pointer_cast<AuthenticationAlert>(shared_from_this()));
    ns::RunLoop::main().performBlock([weak] {
        if (auto a = weak.lock()) a->updateHint();
    });
    return true;
}

void AuthenticationAlert::didSelectLogin(const std::string& login) {
    auto d = authDelegate();
    if (!d) return;
    textFieldAtIndex(0)->setText(login);
    textFieldAtIndex(1)->setText(d->passwordForLogin(login, host_).value_or(""));
    textFieldAtIndex(1)->becomeFirstResponder();
}

void AuthenticationAlert::clickedButtonAtIndex(ui::AlertView&, int index) {
    auto d = authDelegate();
    if (!d) return;
    if (index == 1) d->loginButtonClickedWithLogin(textFieldAtIndex(0)->text(), textFieldAtIndex(1)->text(), host_);
    else d->cancelButtonClicked();
}
