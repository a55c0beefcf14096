/*
 * Keeps the link to a Dropbox account: it builds the sign-in address, trades the returned code for
 * tokens, renews the access token and revokes it on unlinking. The keychain holds the tokens and
 * is read again on each query, so the only state in the object is the list of callers waiting for
 * a renewal. A sign-in starts with beginAuthorization, whose result the caller must keep and hand
 * to finishAuthorization together with the redirect address. Sign-in, renewal and the renewal
 * before a revocation go through postToken, and the first two save their answer with storeTokens.
 */
#include "transfer/dropbox/DropboxSession.h"

#include <cstdio>
#include <map>

#include "core/ZQServiceHosts.h"
#include "foundation/Base64.h"
#include "foundation/Date.h"
#include "foundation/Digest.h"
#include "foundation/JSON.h"
#include "foundation/Log.h"
#include "foundation/PercentEscapes.h"
#include "foundation/Random.h"
#include "foundation/Singletons.h"
#include "foundation/Strings.h"
#include "foundation/URL.h"
#include "foundation/URLConnection.h"
#include "foundation/URLRequest.h"
#include "foundation/URLResponse.h"
#include "system/Keychain.h"

namespace {

sys::Keychain& keychain() { return *sys::Keychain::defaultKeychain(); }

// Encodes bytes in the URL-safe Base64 alphabet without padding. The bytes FB FF give "+/8=" in
// plain Base64 and "-_8" here, so the result can stand in a query without escapes.
std::string base64URL(const ns::Bytes& bytes) {
    std::string s = ns::Base64::encode(bytes);
    std::string out;
    for (char c : s) {
        if (c == '+') out += '-';
        else if (c == '/') out += '_';
        else if (c != '=') out += c;
    }
    return out;
}

// Cuts blanks, tabs and line ends from both ends; text made only of those becomes empty. Once
// begin is found, end exists too. For " ab" and a line end, begin is 1 and end is 2, so two
// characters are kept.
std::string trimmed(const std::string& s) {
    auto begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return "";
    auto end = s.find_last_not_of(" \t\r\n");
    return s.substr(begin, end - begin + 1);
}

// Splits a query into decoded names and values. Only the first '=' of a pair divides it, so
// "a=b=c" gives "b=c" for a, and a name without '=' gets an empty value. A pair that can't be
// decoded is dropped, and of two pairs with the same name the later one wins.
std::map<std::string, std::string> formPairs(const std::string& s) {
    std::map<std::string, std::string> out;
    for (auto& pair : ns::strings::componentsSeparatedByString(s, "&")) {
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        auto k = ns::strings::removingFormEncoding(pair.substr(0, eq));
        auto v = ns::strings::removingFormEncoding(eq == std::string::npos ? "" : pair.substr(eq + 1));
        if (k && v) out[*k] = *v;
    }
    return out;
}

// Joins fields in the order given, with names and values percent-encoded so that a '&' or '='
// inside a value can't split it. The result serves both as the query of the sign-in address and as
// the body of the token requests.
std::string form(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string body;
    for (auto& [k, v] : fields) {
        if (!body.empty()) body += '&';
        body += ns::strings::percentEncode(k) + "=" + ns::strings::percentEncode(v);
    }
    return body;
}

ns::Error authError(long code, const std::string& text) {
    return ns::Error(DropboxAuthErrorDomain, code,
                     ns::Value::dict({{ns::LocalizedDescriptionKey, text}, {"error", text}}));
}

// The redirect address without query and fragment, for comparing.
std::string withoutQuery(const std::string& url) {
    // Cuts at whichever mark comes first, so "x?code=1#y" and "x#y?z" both become "x".
    auto cut = url.find_first_of("?#");
    return cut == std::string::npos ? url : url.substr(0, cut);
}

} // namespace

ns::Ref<DropboxSession> DropboxSession::sharedSession() { return ns::Singleton<DropboxSession>::get(); }

// An access token that has run out still counts as a link, even with no refresh token to renew it.
bool DropboxSession::isLinked() const { return accessToken().has_value() || canRefresh(); }

bool DropboxSession::linkWithAccessToken(const std::string& token) {
    std::string t = trimmed(token);
    if (t.empty()) return false;
    // The refresh token and the end time belong to the earlier link. If the end time stayed,
    // accessTokenExpired would apply it to the new token. An empty token returns before this, so
    // it leaves an existing link as it was.
    keychain().deletePassword(kKeychainService, kKeychainRefreshAccount);
    keychain().deletePassword(kKeychainService, kKeychainExpiryAccount);
    return keychain().setPassword(kKeychainService, kKeychainAccount, t);
}

void DropboxSession::forgetTokens() { keychain().deleteAll(kKeychainService); }

void DropboxSession::unlinkAll() {
    // Both tokens and the expiry must be read before forgetTokens, which deletes the entries they
    // come from. After that the values live only in these locals and in the revocation request.
    std::string access = accessToken().value_or("");
    std::string refresh = keychain().password(kKeychainService, kKeychainRefreshAccount).value_or("");
    bool expired = accessTokenExpired();
    forgetTokens();
    if (access.empty() && refresh.empty()) return;
    revoke(access, refresh, access.empty() || expired);
}

// Asks the service to revoke the grant, working only from the tokens passed in, since the keychain
// is already emptied. With renewFirst it first gets a new access token and then calls itself with
// that one. A 401 on the direct path leads to the same renewal if there is a refresh token.
// Failures are only logged.
void DropboxSession::revoke(const std::string& accessToken, const std::string& refreshToken, bool renewFirst) {
    auto keep = self<DropboxSession>();
    auto failed = [](const std::string& why) {
        ns::log("Dropbox: the unlinked account could not be revoked at the service ({}); it is forgotten here", why);
    };
    if (renewFirst) {
        if (refreshToken.empty()) return failed("its access has run out");
        // Only for the revocation: the renewed token is not kept.
        postToken(form({{"grant_type", "refresh_token"}, {"refresh_token", refreshToken}, {"client_id", appKey()}}),
                  [keep, failed](int status, const ns::Value& json, const ns::Error* error) {
                      if (error) return failed(error->localizedDescription());
                      if (status != 200 || !json["access_token"].isString() || json["access_token"].asString().empty())
                          return failed("the renewal answered " + std::to_string(status));
                      // The empty refresh token ends the chain: if the renewed token is answered
                      // with 401 too, there is nothing left to renew with and the failure is
                      // logged.
                      keep->revoke(json["access_token"].asString(), "", false);
                  });
        return;
    }
    auto url = ns::URL::URLWithString(apiHostURL() + "/2/auth/token/revoke");
    if (!url) return failed("the service's address is not valid");
    auto request = ns::MutableURLRequest::requestWithURL(url);
    request->setHTTPMethod("POST");
    request->setValue("Bearer " + accessToken, "Authorization");
    request->setHTTPShouldHandleCookies(false);
    bool started = ns::URLConnection::sendAsynchronousRequest(
        request, [keep, refreshToken, failed](const ns::Ref<ns::URLResponse>& response, std::optional<ns::Bytes> data,
                                              const ns::Error& error) {
            if (!data) return failed(error.localizedDescription());
            auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response);
            // An answer that isn't HTTP counts as status 0, which ends in the log like any other
            // failure.
            int status = http ? int(http->statusCode()) : 0;
            if (status == 200) return;
            // A token the service no longer takes: a fresh one from the refresh token.
            if (status == 401 && !refreshToken.empty()) return keep->revoke("", refreshToken, true);
            failed("status " + std::to_string(status));
        });
    if (!started) failed("the request could not start");
}

std::optional<std::string> DropboxSession::accessToken() const {
    auto token = keychain().password(kKeychainService, kKeychainAccount);
    // An empty keychain entry counts as no token, so callers need only test for a value.
    if (token && token->empty()) return std::nullopt;
    return token;
}

bool DropboxSession::canRefresh() const {
    auto token = keychain().password(kKeychainService, kKeychainRefreshAccount);
    return token && !token->empty();
}

// Compares the stored end, in seconds since 1970, with the present time plus the margin. With an
// end of 1000 and a margin of 60, the token counts as expired from 940 on. An entry that doesn't
// read as a number is treated as no known end.
bool DropboxSession::accessTokenExpired() const {
    auto expiry = keychain().password(kKeychainService, kKeychainExpiryAccount);
    if (!expiry || expiry->empty()) return false;
    double at = 0;
    if (std::sscanf(expiry->c_str(), "%lf", &at) != 1) return false;
    return ns::Date::now().timeIntervalSince1970() + kExpiryMargin >= at;
}

std::string DropboxSession::apiHostURL() { return ZQServiceHosts::hostURL(DropboxAPIHostURLKey, kDefaultAPIHostURL); }

std::string DropboxSession::contentHostURL() {
    return ZQServiceHosts::hostURL(DropboxContentHostURLKey, kDefaultContentHostURL);
}

std::string DropboxSession::authorizeHostURL() {
    return ZQServiceHosts::hostURL(DropboxAuthorizeHostURLKey, kDefaultAuthorizeHostURL);
}

std::string DropboxSession::tokenHostURL() {
    return ZQServiceHosts::hostURL(DropboxTokenHostURLKey, kDefaultTokenHostURL);
}

// Trimmed, so a setting of blanks alone leaves the application unconfigured.
std::string DropboxSession::appKey() { return trimmed(ZQServiceHosts::setting(DropboxAppKeyKey, "")); }

std::string DropboxSession::redirectURI() { return ZQServiceHosts::setting(DropboxRedirectURIKey, kDefaultRedirectURI); }

bool DropboxSession::isConfigured() { return !appKey().empty(); }

// Hashes the verifier's text, not the random bytes behind it. The 32 bytes of the SHA-256 digest
// become 43 characters.
std::string DropboxSession::codeChallenge(const std::string& verifier) {
    return base64URL(ns::Digest::digest(ns::Digest::Algorithm::SHA256, verifier));
}

// Nothing is stored in the session, so each call gives an independent sign-in and only the
// returned state and verifier can complete it. The 16 random bytes of the state become 22
// characters. The "offline" access type asks the service for a refresh token beside the access
// token.
DropboxSession::Authorization DropboxSession::beginAuthorization() {
    Authorization a;
    a.verifier = base64URL(ns::Random::bytes(32));
    a.state = base64URL(ns::Random::bytes(16));
    a.url = authorizeHostURL() + "/oauth2/authorize?" +
            form({{"client_id", appKey()},
                  {"response_type", "code"},
                  {"code_challenge", codeChallenge(a.verifier)},
                  {"code_challenge_method", "S256"},
                  {"token_access_type", "offline"},
                  {"redirect_uri", redirectURI()},
                  {"state", a.state}});
    return a;
}

bool DropboxSession::isRedirect(const std::string& url) {
    // Both sides are cut, so a query in the configured redirect address doesn't prevent a match;
    // the rest must be equal character by character. An empty url never matches, even if the
    // setting were empty.
    return !url.empty() && withoutQuery(url) == withoutQuery(redirectURI());
}

// Saves a token answer of a sign-in or a renewal. Without a usable access token it returns false
// before anything is written. If the answer brings no refresh token, the kept one stays, which
// lets a renewal answer leave it out.
bool DropboxSession::storeTokens(const ns::Value& answer) {
    if (!answer.isDict() || !answer["access_token"].isString() || answer["access_token"].asString().empty())
        return false;
    bool ok = keychain().setPassword(kKeychainService, kKeychainAccount, answer["access_token"].asString());
    // The write stands before "&& ok" so that it is done even when saving the access token failed;
    // the result is true only if both succeeded.
    if (answer["refresh_token"].isString() && !answer["refresh_token"].asString().empty())
        ok = keychain().setPassword(kKeychainService, kKeychainRefreshAccount, answer["refresh_token"].asString()) && ok;
    // The service gives a lifetime in seconds, which is stored as a point in time: 14400 received
    // at 1000 is kept as "15400.000". With no positive lifetime the old entry is deleted, since it
    // would otherwise mark the new token as expired.
    double expiresIn = answer["expires_in"].isNumber() ? answer["expires_in"].asDouble() : 0;
    if (expiresIn > 0) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.3f", ns::Date::now().timeIntervalSince1970() + expiresIn);
        keychain().setPassword(kKeychainService, kKeychainExpiryAccount, std::string(buf));
    } else {
        keychain().deletePassword(kKeychainService, kKeychainExpiryAccount);
    }
    return ok;
}

// Posts a form to the token endpoint and reports through done. An error is passed only when no
// answer was received; any HTTP status, even a refusal, comes with a null error, so callers must
// check status and fields themselves. An invalid address or a request that can't start is reported
// before this method returns. The error pointer is valid only during the call to done.
void DropboxSession::postToken(const std::string& body,
                               std::function<void(int status, const ns::Value& json, const ns::Error* error)> done) {
    auto url = ns::URL::URLWithString(tokenHostURL() + "/oauth2/token");
    if (!url) {
        auto e = authError(AuthErrorNotConfigured, "The Dropbox token address is not valid");
        return done(0, ns::Value(), &e);
    }
    auto request = ns::MutableURLRequest::requestWithURL(url);
    request->setHTTPMethod("POST");
    request->setValue("application/x-www-form-urlencoded", "Content-Type");
    request->setHTTPShouldHandleCookies(false);
    request->setHTTPBody(body);
    bool started = ns::URLConnection::sendAsynchronousRequest(
        request, [done](const ns::Ref<ns::URLResponse>& response, std::optional<ns::Bytes> data, const ns::Error& error) {
            if (!data) return done(0, ns::Value(), &error);
            auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response);
            ns::Error parseError;
            // A body that isn't JSON isn't reported as an error here; callers notice it by the
            // fields they miss.
            ns::Value json = ns::JSON::parse(*data, &parseError);
            done(http ? http->statusCode() : 0, json, nullptr);
        });
    if (!started) {
        auto e = authError(AuthErrorBadAnswer, "The Dropbox token request could not start");
        done(0, ns::Value(), &e);
    }
}

// Checks the state, then the code, then exchanges the code. The redirect address and pending are
// read before the method returns, so neither has to outlive the call.
void DropboxSession::finishAuthorization(const std::string& redirectURL, const Authorization& pending,
                                         Completion completion) {
    auto u = ns::URL::URLWithString(redirectURL);
    auto answer = formPairs(u ? u->query() : "");
    // Indexing the map gives an empty string for a missing name. The test for empty is needed so
    // that an answer without a state can't match a pending sign-in whose state is empty. This
    // comes before the code is looked at, so an answer to another sign-in is never exchanged.
    if (answer["state"].empty() || answer["state"] != pending.state) {
        ns::log("Dropbox: a sign-in answer of another sign-in was ignored");
        auto e = authError(AuthErrorMismatch, "The sign-in answer did not match");
        return completion(&e);
    }
    if (answer["code"].empty()) {
        std::string why = !answer["error_description"].empty() ? answer["error_description"] : answer["error"];
        auto e = authError(AuthErrorDenied, why.empty() ? "The sign-in was not completed" : why);
        return completion(&e);
    }
    auto keep = self<DropboxSession>();
    postToken(form({{"grant_type", "authorization_code"},
                    {"code", answer["code"]},
                    {"client_id", appKey()},
                    {"code_verifier", pending.verifier},
                    {"redirect_uri", redirectURI()}}),
              [keep, completion](int status, const ns::Value& json, const ns::Error* error) {
                  if (error) return completion(error);
                  // Up to here the tokens of an earlier link are untouched, so a refused code or a
                  // lost connection leaves that link in place. The reason given is the service's
                  // description, else its error name, else for example "status 500".
                  if (status != 200) {
                      std::string why = json["error_description"].isString() ? json["error_description"].asString()
                                        : json["error"].isString()             ? json["error"].asString()
                                                                               : "status " + std::to_string(status);
                      ns::log("Dropbox: the sign-in code was refused: {}", why);
                      auto e = authError(AuthErrorRefused, why);
                      return completion(&e);
                  }
                  // A new link replaces all of an old one.
                  keychain().deletePassword(kKeychainService, kKeychainRefreshAccount);
                  if (!keep->storeTokens(json)) {
                      auto e = authError(AuthErrorBadAnswer, "The service's answer could not be read");
                      return completion(&e);
                  }
                  completion(nullptr);
              });
}

// Queues the completion, and only the caller that finds the queue empty sends a request. If three
// callers come during one renewal, one request goes out and all three get its answer. The queue
// also serves as the running mark, so each way out must go through answer, or later callers would
// wait without end.
void DropboxSession::refreshAccessToken(RefreshCompletion completion) {
    refreshWaiters_.push_back(std::move(completion));
    if (refreshWaiters_.size() > 1) return;
    auto refresh = keychain().password(kKeychainService, kKeychainRefreshAccount);
    auto keep = self<DropboxSession>();
    auto answer = [keep](bool refused, const ns::Error* error) {
        // The queue is emptied before the waiters run, so a waiter that asks for another renewal
        // starts a new one instead of joining the finished one. The clear is needed because a
        // moved-from vector has no guaranteed content.
        auto waiters = std::move(keep->refreshWaiters_);
        keep->refreshWaiters_.clear();
        for (auto& w : waiters) w(refused, error);
    };
    // With no refresh token the result is reported as refused without asking the service, since
    // only a new sign-in can help.
    if (!refresh || refresh->empty()) {
        auto e = authError(AuthErrorRefused, "No Dropbox account is linked");
        return answer(true, &e);
    }
    postToken(form({{"grant_type", "refresh_token"}, {"refresh_token", *refresh}, {"client_id", appKey()}}),
              [keep, answer](int status, const ns::Value& json, const ns::Error* error) {
                  if (error) return answer(false, error);
                  std::string code = json["error"].isString() ? json["error"].asString() : "";
                  if (status != 200 && code == "invalid_grant") {
                      // The grant is gone: only signing in again helps.
                      ns::log("Dropbox: the access could not be renewed (invalid_grant); the account is unlinked");
                      // The tokens go before the waiters are told, so a waiter that asks isLinked
                      // already sees the account as unlinked. No revocation is sent, as the grant
                      // has ended at the service.
                      keep->forgetTokens();
                      auto e = authError(AuthErrorRefused, "Access token revoked or expired. Need re-authenticate.");
                      return answer(true, &e);
                  }
                  if (status != 200) {
                      // Anything else may pass (a busy service, a passing fault): the link stays.
                      ns::log("Dropbox: the access could not be renewed ({}); the link is kept for the next try",
                              code.empty() ? "status " + std::to_string(status) : code);
                      auto e = authError(AuthErrorBadAnswer, "The access could not be renewed now");
                      return answer(false, &e);
                  }
                  // False here means either an answer without an access token or a failed keychain
                  // write; refused stays false, so callers don't take it for an ended grant.
                  if (!keep->storeTokens(json)) {
                      auto e = authError(AuthErrorBadAnswer, "The service's answer could not be read");
                      return answer(false, &e);
                  }
                  answer(false, nullptr);
              });
}
