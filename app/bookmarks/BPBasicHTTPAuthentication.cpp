#include "bookmarks/BPBasicHTTPAuthentication.h"

#include "bookmarks/PasswordManager.h"
#include "foundation/Localized.h"
#include "foundation/RunLoop.h"
#include "foundation/URLCredentialStorage.h"
#include "foundation/URLProtectionSpace.h"
#include "foundation/URLRequest.h"
#include "foundation/URLResponse.h"

// The connection's callbacks, handed to the check while it lives.
class BPBasicHTTPAuthentication::ConnectionDelegate : public ns::Object, public ns::URLConnectionDelegate {
public:
    explicit ConnectionDelegate(ns::Weak<BPBasicHTTPAuthentication> check) : check_(std::move(check)) {}
    void didReceiveResponse(const ns::Ref<ns::URLConnection>&, const ns::Ref<ns::URLResponse>&) override {
        if (auto c = check_.lock()) c->connectionAnswered();
    }
    void didFailWithError(const ns::Ref<ns::URLConnection>&, const ns::Error&) override {
        if (auto c = check_.lock()) c->connectionAnswered();
    }
    bool connectionShouldUseCredentialStorage(const ns::Ref<ns::URLConnection>&) override { return true; }
    void didReceiveAuthenticationChallenge(const ns::Ref<ns::URLConnection>&,
                                           const ns::Ref<ns::URLAuthenticationChallenge>& challenge) override {
        if (auto c = check_.lock()) c->connectionChallenged(challenge);
        else challenge->sender()->cancelAuthenticationChallenge(challenge);
    }

private:
    ns::Weak<BPBasicHTTPAuthentication> check_;
};

ns::Ref<BPBasicHTTPAuthentication> BPBasicHTTPAuthentication::answerChallenge(const ui::WebAuthenticationChallenge& challenge,
                                                                             const std::string& user,
                                                                             ui::WebAuthenticationAnswer answer) {
    auto check = ns::make<BPBasicHTTPAuthentication>();
    check->challenge_ = challenge;
    check->user_ = user;
    check->answer_ = std::move(answer);
    check->keep_ = check;
    auto& space = *challenge.protectionSpace;
    std::string warning =
        sendsPasswordInTheClear(space) ? ns::localized("The password is sent without encryption.", "BPBrowser") : "";
    check->alert_ = ns::make<AuthenticationAlert>();
    check->alert_->initWithHost(hostForProtectionSpace(space),
                                ns::Weak<AuthenticationAlertDelegate>(std::static_pointer_cast<AuthenticationAlertDelegate>(check)),
                                warning);
    check->alert_->show();
    return check;
}

void BPBasicHTTPAuthentication::initWithRequest(const ns::Ref<ns::URLRequest>& request, const std::string& user) {
    request_ = request;
    user_ = user;
    connectionDelegate_ = ns::make<ConnectionDelegate>(self<BPBasicHTTPAuthentication>());
    if (request_) connection_ = ns::URLConnection::connectionWithRequest(request_, connectionDelegate_, false);
}

bool BPBasicHTTPAuthentication::start() {
    // Without a connection there is nothing to ask: the page view loads the address itself.
    if (!connection_) return true;
    auto keep = self<BPBasicHTTPAuthentication>();
    waitingForResponse_ = true;
    result_ = false;
    connection_->start();
    while (waitingForResponse_) ns::RunLoop::current().runInMode(ns::DefaultRunLoopMode, 0.1, true);
    if (connection_) connection_->cancel();
    return result_;
}

void BPBasicHTTPAuthentication::connectionAnswered() {
    // Whatever the answer, the body is not wanted.
    if (connection_) connection_->cancel();
    result_ = true;
    waitingForResponse_ = false;
}

void BPBasicHTTPAuthentication::connectionChallenged(const ns::Ref<ns::URLAuthenticationChallenge>& challenge) {
    connectionChallenge_ = challenge;
    isNeedShowAlert_ = true;
    challenge_.protectionSpace = challenge->protectionSpace();
    // A new alert for every challenge, a refused login included.
    alert_ = ns::make<AuthenticationAlert>();
    auto& space = *challenge->protectionSpace();
    std::string warning =
        sendsPasswordInTheClear(space) ? ns::localized("The password is sent without encryption.", "BPBrowser") : "";
    alert_->initWithHost(hostForProtectionSpace(space),
                         ns::Weak<AuthenticationAlertDelegate>(std::static_pointer_cast<AuthenticationAlertDelegate>(
                             self<BPBasicHTTPAuthentication>())),
                         warning);
    alert_->show();
}

std::string BPBasicHTTPAuthentication::hostForProtectionSpace(const ns::URLProtectionSpace& space) {
    std::string out = space.protocol() + "://" + space.host();
    bool own = (space.protocol() == "http" && space.port() == 80) || (space.protocol() == "https" && space.port() == 443);
    if (!own) out += ":" + std::to_string(space.port());
    return out;
}

bool BPBasicHTTPAuthentication::sendsPasswordInTheClear(const ns::URLProtectionSpace& space) {
    return space.protocol() == "http" && (space.authenticationMethod() == ns::URLAuthenticationMethodHTTPBasic ||
                                          space.authenticationMethod() == ns::URLAuthenticationMethodDefault);
}

ns::Ref<PasswordManager> BPBasicHTTPAuthentication::store() const { return PasswordManager::instanceWithID(user_); }

std::optional<std::vector<std::string>> BPBasicHTTPAuthentication::loginForHost(const std::string& host) {
    auto s = store();
    if (!s->isCaching() || !s->isCachingForHost(host)) return std::nullopt;
    return s->loginListForHost(host);
}

std::optional<std::pair<std::string, std::string>> BPBasicHTTPAuthentication::lastAuthenticationForHost(const std::string& host) {
    auto s = store();
    if (!s->isCaching() || !s->isCachingForHost(host)) return std::nullopt;
    auto login = s->lastLoginForHost(host);
    if (!login) return std::nullopt;
    auto password = s->passwordForLogin(*login, host);
    if (!password) return std::nullopt;
    return std::make_pair(*login, *password);
}

std::optional<std::string> BPBasicHTTPAuthentication::passwordForLogin(const std::string& login, const std::string& host) {
    return store()->passwordForLogin(login, host);
}

void BPBasicHTTPAuthentication::cancelButtonClicked() {
    auto answer = std::move(answer_);
    answer_ = nullptr;
    if (answer) answer(nullptr);
    if (connectionChallenge_) {
        connectionChallenge_ = nullptr;
        if (connection_) connection_->cancel();
        result_ = false;
        waitingForResponse_ = false;
    }
    if (!saveAlert_) keep_ = nullptr;
}

void BPBasicHTTPAuthentication::loginButtonClickedWithLogin(const std::string& login, const std::string& password,
                                                           const std::string& host) {
    auto s = store();
    if (!login.empty() && !password.empty() && s->isCaching() && s->isCachingForHost(host)) {
        if (s->passwordForLogin(login, host) == password) {
            s->setPassword(password, login, host);
        } else {
            isNeedSaveAuthentication(host, [s, login, password, host](int a) {
                if (a == 0) s->setIsCaching(false, host);
                else if (a == 1) s->setPassword(password, login, host);
            });
        }
    }
    // Kept for this run, so that the page's further requests to that server need no question.
    auto credential = ns::URLCredential::credentialWithUser(login, password, ns::URLCredentialPersistenceForSession);
    ns::URLCredentialStorage::sharedCredentialStorage()->setDefaultCredential(credential, challenge_.protectionSpace);
    auto answer = std::move(answer_);
    answer_ = nullptr;
    if (answer) answer(credential);
    // The connection goes on with it and ends the check with its next callback.
    if (auto challenge = std::move(connectionChallenge_)) challenge->sender()->useCredential(credential, challenge);
    if (!saveAlert_) keep_ = nullptr;
}

void BPBasicHTTPAuthentication::isNeedSaveAuthentication(const std::string& host, std::function<void(int)> done) {
    isNeedSaveAuthenticationResult_ = -1;
    saveDone_ = std::move(done);
    saveAlert_ = ns::make<ui::AlertView>(host, ns::localized("Save password?", "BPBrowser"),
                                         ns::Weak<ui::AlertViewDelegate>(std::static_pointer_cast<ui::AlertViewDelegate>(self<BPBasicHTTPAuthentication>())),
                                         ns::localized("Never for this website", "BPBrowser"),
                                         std::vector<std::string>{ns::localized("Yes", "BPBrowser"), ns::localized("No", "BPBrowser")});
    saveAlert_->show();
}

void BPBasicHTTPAuthentication::clickedButtonAtIndex(ui::AlertView&, int index) { isNeedSaveAuthenticationResult_ = index; }

void BPBasicHTTPAuthentication::didDismissWithButtonIndex(ui::AlertView&, int) {
    // Gone without a tap counts as "No".
    if (isNeedSaveAuthenticationResult_ < 0) isNeedSaveAuthenticationResult_ = 2;
    auto done = std::move(saveDone_);
    saveDone_ = nullptr;
    saveAlert_ = nullptr;
    if (done) done(isNeedSaveAuthenticationResult_);
    if (!answer_) keep_ = nullptr;
}
