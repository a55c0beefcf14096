#include "bookmarks/OldAuthenticationAlert.h"

#include "foundation/Localized.h"
#include "foundation/RunLoop.h"
#include "uikit/Application.h"
#include "uikit/Color.h"
#include "uikit/Orientation.h"

namespace {

ns::Ref<ui::TextField> makeField(const std::string& placeholder, bool secure) {
    auto field = ns::make<ui::TextField>(ui::Rect(12, 0, 260, 21));
    field->setPlaceholder(placeholder);
    field->setSecureTextEntry(secure);
    field->setAutocorrectionType(ui::TextAutocorrectionType::No);
    field->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
    field->setBackgroundColor(ui::Color::whiteColor());
    return field;
}

} // namespace

OldAuthenticationAlert::~OldAuthenticationAlert() {
    if (observing_) ns::NotificationCenter::defaultCenter().removeObserver(orientationToken_);
}

void OldAuthenticationAlert::initWithHost(const std::string& host, const ns::Weak<AuthenticationAlertDelegate>& delegate) {
    host_ = host;
    authDelegate_ = delegate;
    auto me = std::static_pointer_cast<OldAuthenticationAlert>(shared_from_this());
    setTitle(ns::localized("Authentication Required", "BPBrowser"));
    addButtonWithTitle(ns::localized("Cancel", "BPBrowser"));
    setCancelButtonIndex(0);
    addButtonWithTitle(ns::localized("Log In", "BPBrowser"));
    setDelegate(ns::Weak<ui::AlertViewDelegate>(std::static_pointer_cast<ui::AlertViewDelegate>(me)));
    loginField_ = makeField(ns::localized("Name", "BPBrowser"), false);
    loginField_->setDelegate(ns::Weak<ui::TextFieldDelegate>(std::static_pointer_cast<ui::TextFieldDelegate>(me)));
    passwordField_ = makeField(ns::localized("Password", "BPBrowser"), true);
    addSubview(loginField_);
    addSubview(passwordField_);
    if (auto d = authDelegate()) {
        auto last = d->lastAuthenticationForHost(host);
        loginField_->setText(last ? last->first : "");
        passwordField_->setText(last ? last->second : "");
    }
    renewMessage(ui::isLandscape(ui::Application::sharedApplication()->statusBarOrientation()));
    ns::Weak<OldAuthenticationAlert> weak = me;
    orientationToken_ = ns::NotificationCenter::defaultCenter().addObserver(
        ui::ApplicationWillChangeStatusBarOrientationNotification, ns::Value(), [weak](const ns::Notification& n) {
            auto self = weak.lock();
            if (!self) return;
            auto to = ui::InterfaceOrientation(n.userInfo[ui::ApplicationStatusBarOrientationUserInfoKey].asInt(1));
            self->renewMessage(ui::isLandscape(to));
        });
    observing_ = true;
}

void OldAuthenticationAlert::renewMessage(bool landscape) {
    setMessage(landscape ? "\n\n" : host_ + "\n\n\n");
    setNeedsLayout();
}

void OldAuthenticationAlert::show() {
    ui::AlertView::show();
    loginField_->becomeFirstResponder();
}

void OldAuthenticationAlert::layoutSubviews() {
    ui::AlertView::layoutSubviews();
    const ui::Float bottom = bounds().size.height;
    loginField_->setFrame(ui::Rect(12, bottom - 106, 260, 21));
    passwordField_->setFrame(ui::Rect(12, bottom - 84, 260, 21));
    if (loginHintTableView_) {
        ui::Rect r = loginHintTableView_->frame();
        auto f = loginField_->frame();
        r.origin = ui::Point(f.origin.x - 1, f.origin.y + f.size.height);
        loginHintTableView_->setFrame(r);
    }
}

void OldAuthenticationAlert::didPresentAlertView(ui::AlertView&) {
    auto d = authDelegate();
    if (!d) return;
    auto logins = d->loginForHost(host_);
    loginHintTableView_ = ns::make<LoginHintTableView>();
    loginHintTableView_->initWithLogins(logins.value_or(std::vector<std::string>{}), this);
    loginHintTableView_->setHidden(true);
    addSubview(loginHintTableView_);
    setNeedsLayout();
}

void OldAuthenticationAlert::updateHint() {
    if (!loginHintTableView_) return;
    loginHintTableView_->updateWithString(loginField_->text());
    setNeedsLayout();
    layoutIfNeeded();
}

void OldAuthenticationAlert::textFieldDidBeginEditing(ui::TextField&) {
    if (!loginHintTableView_) return;
    loginHintTableView_->setHidden(false);
    updateHint();
}

void OldAuthenticationAlert::textFieldDidEndEditing(ui::TextField&) {
    if (loginHintTableView_) loginHintTableView_->setHidden(true);
}

bool OldAuthenticationAlert::shouldChangeCharactersInRange(ui::TextField&, ns::Range, const std::string&) {
    ns::Weak<OldAuthenticationAlert> weak = std::static_pointer_cast<OldAuthenticationAlert>(shared_from_this());
    ns::RunLoop::main().performBlock([weak] {
        if (auto a = weak.lock()) a->updateHint();
    });
    return true;
}

void OldAuthenticationAlert::didSelectLogin(const std::string& login) {
    auto d = authDelegate();
    if (!d) return;
    loginField_->setText(login);
    passwordField_->setText(d->passwordForLogin(login, host_).value_or(""));
    passwordField_->becomeFirstResponder();
}

void OldAuthenticationAlert::clickedButtonAtIndex(ui::AlertView&, int index) {
    auto d = authDelegate();
    if (!d) return;
    if (index == 1) d->loginButtonClickedWithLogin(loginField_->text(), passwordField_->text(), host_);
    else d->cancelButtonClicked();
}
