#pragma once
// The Facebook client's login session. The active session opens from the login
// kept in the keychain when it holds the permissions asked for; otherwise, when
// allowed, through the login dialog of the service in a web view (FBLoginViewController),
// whose answer comes back to the redirect address with the access token. The
// token lives only in the keychain and in memory: never logged or described.
// Main thread.
#include <functional>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Error.h"
#include "foundation/Object.h"

class FBLoginViewController;

enum class FBSessionState { Created, CreatedTokenLoaded, CreatedOpening, Open, OpenTokenExtended, ClosedLoginFailed, Closed };

enum FBSessionDefaultAudience : int {
    FBSessionDefaultAudienceNone = 0,
    FBSessionDefaultAudienceOnlyMe = 10,
    FBSessionDefaultAudienceFriends = 20,
    FBSessionDefaultAudienceEveryone = 30,
};

class FBSession : public ns::Object {
public:
    using StateHandler = std::function<void(const ns::Ref<FBSession>& session, FBSessionState state, const ns::Error& error)>;
    static constexpr const char* kKeychainService = "TrovaneFacebookLogin";

    // The active session, made on first use (with the kept login, when there is one).
    static ns::Ref<FBSession> activeSession();
    static void setActiveSession(const ns::Ref<FBSession>& session);
    // Opens the active session with these permissions. True when it opened or the
    // login dialog is up (the handler follows); false, without a handler call,
    // when it could open only through the dialog and that is not allowed.
    static bool openActiveSessionWithPublishPermissions(const std::vector<std::string>& permissions,
                                                        FBSessionDefaultAudience audience, bool allowLoginUI,
                                                        StateHandler handler);

    FBSessionState state() const { return state_; }
    bool isOpen() const { return state_ == FBSessionState::Open || state_ == FBSessionState::OpenTokenExtended; }
    // For the graph requests only.
    const std::string& accessToken() const { return token_; }
    const std::vector<std::string>& permissions() const { return permissions_; }
    const ns::Date& expirationDate() const { return expires_; }
    // Closes it and forgets the kept login; the next active session starts empty.
    void closeAndClearTokenInformation();
    void close();
    std::string description() const override;

    // The login dialog's answer: the redirect address it went to.
    void handleLoginRedirect(const std::string& url);
    // The dialog went away without an answer (cancelled, or its page failed).
    void loginDidFail(const ns::Error& error);
    // The dialog's address for these permissions (with the state check value).
    std::string loginDialogURL() const;
    // Where the dialog sends its answer.
    static std::string redirectURL();
    const ns::Ref<FBLoginViewController>& loginViewController() const { return login_; }

private:
    bool loadKeptLogin();
    void keepLogin() const;
    bool hasPermissions(const std::vector<std::string>& wanted) const;
    void openWithLoginUI(const std::vector<std::string>& permissions, FBSessionDefaultAudience audience);
    void finishLogin(FBSessionState state, const ns::Error& error);

    FBSessionState state_ = FBSessionState::Created;
    std::string token_;
    ns::Date expires_;
    std::vector<std::string> permissions_;
    std::vector<std::string> asked_;
    FBSessionDefaultAudience audience_ = FBSessionDefaultAudienceNone;
    std::string loginState_;
    StateHandler handler_;
    ns::Ref<FBLoginViewController> login_;
};
