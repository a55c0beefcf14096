#include "extras/sharing/FBSession.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/BPUtils.h"
#include "extras/sharing/FBLoginViewController.h"
#include "extras/sharing/FBRequest.h"
#include "extras/sharing/FBSettings.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "foundation/PercentEscapes.h"
#include "foundation/Random.h"
#include "foundation/Singletons.h"
#include "foundation/Strings.h"
#include "foundation/URL.h"
#include "system/Keychain.h"
#include "uikit/NavigationController.h"

namespace {

struct ActiveSession : ns::Object {
    ns::Ref<FBSession> session;
};
ActiveSession& active() { return *ns::Singleton<ActiveSession>::get(); }

// "a=1&b=2" into its decoded pairs.
std::map<std::string, std::string> formPairs(const std::string& s) {
    std::map<std::string, std::string> out;
    for (auto& pair : ns::strings::componentsSeparatedByString(s, "&")) {
        auto eq = pair.find('=');
        std::string k = pair.substr(0, eq);
        std::string v = eq == std::string::npos ? "" : pair.substr(eq + 1);
        auto dk = ns::strings::removingFormEncoding(k), dv = ns::strings::removingFormEncoding(v);
        if (dk && dv) out[*dk] = *dv;
    }
    return out;
}

std::string hex(const ns::Bytes& b) {
    std::string s;
    for (auto c : b) s += fmt::format("{:02x}", c);
    return s;
}

} // namespace

ns::Ref<FBSession> FBSession::activeSession() {
    auto& a = active();
    if (!a.session) {
        a.session = ns::make<FBSession>();
        if (a.session->loadKeptLogin()) a.session->state_ = FBSessionState::CreatedTokenLoaded;
    }
    return a.session;
}

void FBSession::setActiveSession(const ns::Ref<FBSession>& session) { active().session = session; }

std::string FBSession::description() const {
    return fmt::format("<FBSession state {} permissions {}>", int(state_), ns::strings::componentsJoinedByString(permissions_, ","));
}

bool FBSession::loadKeptLogin() {
    std::string appID = FBSettings::defaultAppID();
    if (appID.empty()) return false;
    auto kept = sys::Keychain::defaultKeychain()->password(kKeychainService, appID);
    if (!kept) return false;
    ns::Value v = ns::JSON::parse(*kept);
    if (!v["token"].isString() || v["token"].asString().empty()) return false;
    if (v["expires"].isNumber()) {
        ns::Date expires = ns::Date::fromUnix(v["expires"].asDouble());
        if (expires <= ns::Date::now()) {
            sys::Keychain::defaultKeychain()->deletePassword(kKeychainService, appID);
            return false;
        }
        expires_ = expires;
    } else {
        expires_ = ns::Date::distantFuture();
    }
    token_ = v["token"].asString();
    permissions_.clear();
    if (v["permissions"].isArray())
        for (auto& p : v["permissions"].asArray())
            if (p.isString()) permissions_.push_back(p.asString());
    return true;
}

void FBSession::keepLogin() const {
    ns::Value::Array perms;
    for (auto& p : permissions_) perms.emplace_back(p);
    ns::Value v = ns::Value::dict({{"token", ns::Value(token_)},
                                   {"expires", ns::Value(expires_.timeIntervalSince1970())},
                                   {"permissions", ns::Value(std::move(perms))}});
    ns::Error error;
    if (!sys::Keychain::defaultKeychain()->setPassword(kKeychainService, FBSettings::defaultAppID(), ns::JSON::write(v),
                                                       &error))
        ns::log("Facebook: the login cannot be kept: {}", error.localizedDescription());
}

bool FBSession::hasPermissions(const std::vector<std::string>& wanted) const {
    return std::all_of(wanted.begin(), wanted.end(), [&](const std::string& p) {
        return std::find(permissions_.begin(), permissions_.end(), p) != permissions_.end();
    });
}

bool FBSession::openActiveSessionWithPublishPermissions(const std::vector<std::string>& permissions,
                                                        FBSessionDefaultAudience audience, bool allowLoginUI,
                                                        StateHandler handler) {
    auto session = activeSession();
    if (session->state_ == FBSessionState::Closed || session->state_ == FBSessionState::ClosedLoginFailed) {
        setActiveSession(nullptr);
        session = activeSession();
    }
    if (session->state_ == FBSessionState::CreatedOpening) {
        // A dialog is up already: this caller waits for the same answer.
        auto earlier = std::move(session->handler_);
        session->handler_ = [earlier, handler](const ns::Ref<FBSession>& s, FBSessionState st, const ns::Error& e) {
            if (earlier) earlier(s, st, e);
            if (handler) handler(s, st, e);
        };
        return true;
    }
    if ((session->isOpen() || session->state_ == FBSessionState::CreatedTokenLoaded) &&
        session->hasPermissions(permissions)) {
        session->state_ = FBSessionState::Open;
        if (handler) handler(session, session->state_, ns::Error());
        return true;
    }
    if (!allowLoginUI) return false;
    if (!FBSettings::isConfigured()) {
        ns::log("Facebook: no application identifier or service address is set; no login");
        if (handler)
            handler(session, FBSessionState::ClosedLoginFailed,
                    ns::Error(FBErrorDomain, FBErrorLoginFailedOrCancelled, "The Facebook client is not configured"));
        return true;
    }
    session->handler_ = std::move(handler);
    session->openWithLoginUI(permissions, audience);
    return true;
}

std::string FBSession::redirectURL() { return "fb" + FBSettings::defaultAppID() + "://authorize"; }

std::string FBSession::loginDialogURL() const {
    static const char* const audiences[] = {"", "only_me", "friends", "everyone"};
    int a = std::clamp(int(audience_) / 10, 0, 3);
    std::string url = FBSettings::dialogURL() + "/dialog/oauth?client_id=" +
                      ns::strings::percentEncode(FBSettings::defaultAppID()) +
                      "&redirect_uri=" + ns::strings::percentEncode(redirectURL()) +
                      "&scope=" + ns::strings::percentEncode(ns::strings::componentsJoinedByString(asked_, ",")) +
                      "&response_type=token&display=touch&state=" + loginState_;
    if (a > 0) url += std::string("&default_audience=") + audiences[a];
    return url;
}

void FBSession::openWithLoginUI(const std::vector<std::string>& permissions, FBSessionDefaultAudience audience) {
    asked_ = permissions;
    for (auto& p : permissions_)
        if (std::find(asked_.begin(), asked_.end(), p) == asked_.end()) asked_.push_back(p);
    audience_ = audience;
    // Ties the answer to this dialog.
    loginState_ = hex(ns::Random::bytes(16));
    state_ = FBSessionState::CreatedOpening;
    login_ = ns::make<FBLoginViewController>(self<FBSession>(), loginDialogURL());
    auto presenter = BPUtils::presentedViewController();
    if (!presenter) {
        loginDidFail(ns::Error(FBErrorDomain, FBErrorLoginFailedOrCancelled, "No screen to show the login on"));
        return;
    }
    presenter->presentViewController(ns::make<ui::NavigationController>(login_), true);
}

void FBSession::handleLoginRedirect(const std::string& url) {
    auto u = ns::URL::URLWithString(url);
    std::map<std::string, std::string> answer;
    if (u) {
        answer = formPairs(u->fragment());
        if (answer.empty()) answer = formPairs(u->query());
    }
    if (answer["state"] != loginState_) {
        ns::log("Facebook: a login answer of another dialog was ignored");
        finishLogin(FBSessionState::ClosedLoginFailed,
                    ns::Error(FBErrorDomain, FBErrorLoginFailedOrCancelled, "The login answer did not match"));
        return;
    }
    if (answer["access_token"].empty()) {
        std::string why = answer.count("error_description") ? answer["error_description"] : answer["error"];
        finishLogin(FBSessionState::ClosedLoginFailed,
                    ns::Error(FBErrorDomain, FBErrorLoginFailedOrCancelled, why.empty() ? "Login failed" : why));
        return;
    }
    token_ = answer["access_token"];
    double expiresIn = 0;
    try {
        expiresIn = answer.count("expires_in") ? std::stod(answer["expires_in"]) : 0;
    } catch (const std::exception&) {
        expiresIn = 0;
    }
    expires_ = expiresIn > 0 ? ns::Date::sinceNow(expiresIn) : ns::Date::distantFuture();
    if (answer.count("granted_scopes")) {
        permissions_.clear();
        for (auto& p : ns::strings::componentsSeparatedByString(answer["granted_scopes"], ","))
            if (!p.empty()) permissions_.push_back(p);
    } else {
        permissions_ = asked_;
    }
    keepLogin();
    finishLogin(FBSessionState::Open, ns::Error());
}

void FBSession::loginDidFail(const ns::Error& error) { finishLogin(FBSessionState::ClosedLoginFailed, error); }

void FBSession::finishLogin(FBSessionState state, const ns::Error& error) {
    auto keep = self<FBSession>();
    if (state != FBSessionState::Open) {
        token_.clear();
        permissions_.clear();
    }
    state_ = state;
    if (auto login = std::move(login_)) {
        if (auto nav = login->navigationController(); nav && nav->presentingViewController())
            nav->presentingViewController()->dismissViewControllerAnimated(true);
    }
    if (auto h = std::move(handler_)) h(keep, state, error);
}

void FBSession::close() {
    token_.clear();
    state_ = FBSessionState::Closed;
}

void FBSession::closeAndClearTokenInformation() {
    close();
    permissions_.clear();
    std::string appID = FBSettings::defaultAppID();
    if (!appID.empty()) sys::Keychain::defaultKeychain()->deletePassword(kKeychainService, appID);
    if (active().session.get() == this) setActiveSession(nullptr);
}
