#pragma once
// The login alert of a server that asks for credentials: "Authentication
// Required", the host, a login and a password field, the saved logins of the
// host listed under the login field as it is typed in.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bookmarks/LoginHintTableView.h"
#include "uikit/AlertView.h"
#include "uikit/TextField.h"

class AuthenticationAlertDelegate {
public:
    virtual ~AuthenticationAlertDelegate() = default;
    virtual std::optional<std::vector<std::string>> loginForHost(const std::string& host) {
        (void)host;
        return std::nullopt;
    }
    virtual std::optional<std::string> passwordForLogin(const std::string& login, const std::string& host) {
        (void)login, (void)host;
        return std::nullopt;
    }
    // {login, password}
    virtual std::optional<std::pair<std::string, std::string>> lastAuthenticationForHost(const std::string& host) {
        (void)host;
        return std::nullopt;
    }
    virtual void loginButtonClickedWithLogin(const std::string& login, const std::string& password,
                                             const std::string& host) {
        (void)login, (void)password, (void)host;
    }
    virtual void cancelButtonClicked() {}
};

class AuthenticationAlert : public ui::AlertView,
                            public ui::AlertViewDelegate,
                            public ui::TextFieldDelegate,
                            public LoginHintTableViewDelegate {
public:
    // message: shown under the host (a warning), or "".
    void initWithHost(const std::string& host, const ns::Weak<AuthenticationAlertDelegate>& delegate,
                      const std::string& warning = "");
    const std::string& host() const { return host_; }
    AuthenticationAlertDelegate* authDelegate() const { return authDelegate_.lock().get(); }
    const ns::Ref<LoginHintTableView>& loginHintTableView() const { return loginHintTableView_; }

    void renewHintPosition();
    void layoutSubviews() override;
    void updateHint();

    void clickedButtonAtIndex(ui::AlertView&, int index) override;
    void didPresentAlertView(ui::AlertView&) override;
    void textFieldDidBeginEditing(ui::TextField&) override;
    void textFieldDidEndEditing(ui::TextField&) override;
    bool shouldChangeCharactersInRange(ui::TextField&, ns::Range, const std::string&) override;
    void didSelectLogin(const std::string& login) override;

private:
    std::string host_;
    ns::Weak<AuthenticationAlertDelegate> authDelegate_;
    ns::Ref<LoginHintTableView> loginHintTableView_;
};
