#pragma once
// The login alert built by hand for systems whose alerts have no login style:
// its own login and password fields and the saved-login hints, placed over a
// message made tall with line breaks. Nothing in the product creates it.
#include <string>

#include "bookmarks/AuthenticationAlert.h"
#include "foundation/Notification.h"
#include "uikit/AlertView.h"
#include "uikit/TextField.h"

class OldAuthenticationAlert : public ui::AlertView,
                               public ui::AlertViewDelegate,
                               public ui::TextFieldDelegate,
                               public LoginHintTableViewDelegate {
public:
    ~OldAuthenticationAlert() override;
    void initWithHost(const std::string& host, const ns::Weak<AuthenticationAlertDelegate>& delegate);

    AuthenticationAlertDelegate* authDelegate() const { return authDelegate_.lock().get(); }
    const std::string& host() const { return host_; }
    const ns::Ref<LoginHintTableView>& loginHintTableView() const { return loginHintTableView_; }
    const ns::Ref<ui::TextField>& loginField() const { return loginField_; }
    const ns::Ref<ui::TextField>& passwordField() const { return passwordField_; }

    // Shows the alert with the login field focused.
    void show();
    // The host and room for the fields: three line breaks in portrait, two alone in landscape.
    void renewMessage(bool landscape);
    void layoutSubviews() override;

    void clickedButtonAtIndex(ui::AlertView&, int index) override;
    void didPresentAlertView(ui::AlertView&) override;
    void textFieldDidBeginEditing(ui::TextField&) override;
    void textFieldDidEndEditing(ui::TextField&) override;
    bool shouldChangeCharactersInRange(ui::TextField&, ns::Range, const std::string&) override;
    void didSelectLogin(const std::string& login) override;

private:
    void updateHint();
    std::string host_;
    ns::Weak<AuthenticationAlertDelegate> authDelegate_;
    ns::Ref<LoginHintTableView> loginHintTableView_;
    ns::Ref<ui::TextField> loginField_, passwordField_;
    ns::NotificationCenter::Token orientationToken_{};
    bool observing_ = false;
};
