#pragma once
// The link to the user's Dropbox account. The user signs in on the service's own
// page in the in-app web view (authorization code with a PKCE proof, so no app
// secret is needed); the code is exchanged for a short-lived access token and a
// refresh token. Both live in the keychain only, never in settings and never in
// the log. An expired access token is renewed silently with the refresh token;
// only a refresh the service answers "invalid_grant" unlinks the account (any
// other failure keeps the tokens for the next try). Unlinking also takes the
// link back at the service. The service's hosts and the application key are
// settings, so that tests point them at a fake on 127.0.0.1.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"

// Settings keys (user default, else environment, else Info.plist).
inline constexpr const char* DropboxAPIHostURLKey = "DropboxAPIHostURL";
inline constexpr const char* DropboxContentHostURLKey = "DropboxContentHostURL";
// The sign-in page's host and the token endpoint's host.
inline constexpr const char* DropboxAuthorizeHostURLKey = "DropboxAuthorizeHostURL";
inline constexpr const char* DropboxTokenHostURLKey = "DropboxTokenHostURL";
// The application key (client id) of the app registered with the service; none is built in.
inline constexpr const char* DropboxAppKeyKey = "DropboxAppKey";
// Where the sign-in page sends its answer; registered with the app. The web view
// stops there and never loads it.
inline constexpr const char* DropboxRedirectURIKey = "DropboxRedirectURI";

inline constexpr const char* DropboxAuthErrorDomain = "DropboxAuthErrorDomain";

class DropboxSession : public ns::Object {
public:
    static constexpr const char* kDefaultAPIHostURL = "https://api.dropboxapi.com";
    static constexpr const char* kDefaultContentHostURL = "https://content.dropboxapi.com";
    static constexpr const char* kDefaultAuthorizeHostURL = "https://www.dropbox.com";
    static constexpr const char* kDefaultTokenHostURL = "https://api.dropboxapi.com";
    static constexpr const char* kDefaultRedirectURI = "http://127.0.0.1/dropbox-auth";
    // Where the tokens lie in the keychain.
    static constexpr const char* kKeychainService = "TrovaneDropbox";
    static constexpr const char* kKeychainAccount = "access_token";
    static constexpr const char* kKeychainRefreshAccount = "refresh_token";
    static constexpr const char* kKeychainExpiryAccount = "access_token_expiry";
    // A token this close to its end is renewed before use.
    static constexpr double kExpiryMargin = 60;

    // Error codes in DropboxAuthErrorDomain.
    enum AuthError : long {
        AuthErrorNotConfigured = 1,
        AuthErrorCancelled = 2,
        AuthErrorDenied = 3,
        AuthErrorMismatch = 4,
        AuthErrorRefused = 5,
        AuthErrorBadAnswer = 6,
    };

    static ns::Ref<DropboxSession> sharedSession();

    // An access or a refresh token is kept.
    bool isLinked() const;
    // Stores a bare access token (trimmed), with no refresh token and no end;
    // false for an empty one or when the keychain fails.
    bool linkWithAccessToken(const std::string& token);
    // Forgets every linked account: the tokens leave the keychain at once, and the
    // service is asked to revoke them (with a renewed access token when the kept
    // one has run out); a failure to reach it is logged.
    void unlinkAll();
    // The access token, or none.
    std::optional<std::string> accessToken() const;
    bool canRefresh() const;
    // The access token's end has come (or is within the margin); false when no end is known.
    bool accessTokenExpired() const;

    static std::string apiHostURL();
    static std::string contentHostURL();
    static std::string authorizeHostURL();
    static std::string tokenHostURL();
    static std::string appKey();
    static std::string redirectURI();
    // An application key is set.
    static bool isConfigured();

    // One sign-in: the page to show, and the state and proof that its answer must match.
    struct Authorization {
        std::string url;
        std::string state;
        std::string verifier;
    };
    // A fresh verifier (43 characters) and state; the page's address carries the S256 challenge.
    static Authorization beginAuthorization();
    static std::string codeChallenge(const std::string& verifier);
    // Whether url is the sign-in page's answer (the redirect address).
    static bool isRedirect(const std::string& url);

    using Completion = std::function<void(const ns::Error* error)>;
    // Reads the answer the page sent to the redirect address and, for a code,
    // exchanges it (with the verifier) for the tokens, which are kept. The
    // completion runs once, on the main run loop, with nil on success.
    void finishAuthorization(const std::string& redirectURL, const Authorization& pending, Completion completion);

    // Renews the access token with the refresh token. Callers during a running
    // renewal share its answer. refused: the service answered "invalid_grant"
    // (the grant is gone), and the account is unlinked; otherwise error says what
    // went wrong and the tokens stay for the next try.
    using RefreshCompletion = std::function<void(bool refused, const ns::Error* error)>;
    void refreshAccessToken(RefreshCompletion completion);
    bool isRefreshing() const { return !refreshWaiters_.empty(); }

    std::string description() const override { return "<DropboxSession>"; }

private:
    bool storeTokens(const ns::Value& answer);
    // The tokens leave the keychain; the service is not told.
    void forgetTokens();
    void revoke(const std::string& accessToken, const std::string& refreshToken, bool renewFirst);
    void postToken(const std::string& body, std::function<void(int status, const ns::Value& json, const ns::Error* error)> done);

    std::vector<RefreshCompletion> refreshWaiters_;
};
