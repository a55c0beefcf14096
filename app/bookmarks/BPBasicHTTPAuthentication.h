#pragma once
// The answer to a server's request for credentials: the login alert with the
// user's saved logins for the challenging origin, "Save password?" for a new
// login, and the typed login given to the engine (and kept for the rest of the
// run). Asynchronous: nothing waits, and the page's own request is the one answered.
#include <atomic>
#include <string>

#include "bookmarks/AuthenticationAlert.h"
#include "foundation/Object.h"
#include "foundation/URLAuthenticationChallenge.h"
#include "foundation/URLConnection.h"
#include "uikit/WebViewEngine.h"

class PasswordManager;

class BPBasicHTTPAuthentication : public ns::Object, public AuthenticationAlertDelegate, public ui::AlertViewDelegate {
public:
    // Shows the login alert for the challenge; answer gets the typed login, or null on "Cancel".
    static ns::Ref<BPBasicHTTPAuthentication> answerChallenge(const ui::WebAuthenticationChallenge& challenge,
                                                              const std::string& user, ui::WebAuthenticationAnswer answer);
    // The store key of the challenging server: "scheme://host[:port]".
    static std::string hostForProtectionSpace(const ns::URLProtectionSpace& space);
    // Basic (or an unnamed scheme) over plain http sends the password readable on the way.
    static bool sendsPasswordInTheClear(const ns::URLProtectionSpace& space);

    // The check by its own request, on the calling thread (nothing in the product
    // calls it): initWithRequest makes the connection, start sends it and runs the
    // current run loop until the server answers (YES), the connection fails (YES)
    // or the user cancels a login alert (NO).
    void initWithRequest(const ns::Ref<ns::URLRequest>& request, const std::string& user);
    bool start();
    bool isWaitingForResponse() const { return waitingForResponse_; }
    bool isNeedShowAlert() const { return isNeedShowAlert_; }

    const std::string& user() const { return user_; }
    const ns::Ref<AuthenticationAlert>& alert() const { return alert_; }

    std::optional<std::vector<std::string>> loginForHost(const std::string& host) override;
    std::optional<std::string> passwordForLogin(const std::string& login, const std::string& host) override;
    std::optional<std::pair<std::string, std::string>> lastAuthenticationForHost(const std::string& host) override;
    void loginButtonClickedWithLogin(const std::string& login, const std::string& password,
                                     const std::string& host) override;
    void cancelButtonClicked() override;
    // "Save password?" for the host: 0 never for it, 1 save, 2 do not save (also without a tap).
    void isNeedSaveAuthentication(const std::string& host, std::function<void(int)> done);

    void clickedButtonAtIndex(ui::AlertView&, int index) override;
    void didDismissWithButtonIndex(ui::AlertView&, int index) override;

private:
    class ConnectionDelegate;
    void connectionAnswered();
    void connectionChallenged(const ns::Ref<ns::URLAuthenticationChallenge>& challenge);
    ns::Ref<PasswordManager> store() const;
    ns::Ref<ns::URLRequest> request_;
    ns::Ref<ns::URLConnection> connection_;
    ns::Ref<ConnectionDelegate> connectionDelegate_;
    ns::Ref<ns::URLAuthenticationChallenge> connectionChallenge_;
    std::atomic<bool> waitingForResponse_{false};
    std::atomic<bool> isNeedShowAlert_{false};
    std::atomic<bool> result_{false};
    ui::WebAuthenticationChallenge challenge_;
    std::string user_;
    ui::WebAuthenticationAnswer answer_;
    ns::Ref<AuthenticationAlert> alert_;
    ns::Ref<ui::AlertView> saveAlert_;
    int isNeedSaveAuthenticationResult_ = -1;
    std::function<void(int)> saveDone_;
    // Alive while its alerts are up.
    ns::Ref<BPBasicHTTPAuthentication> keep_;
};
