// Linking the Dropbox account against the fake service on 127.0.0.1: the sign-in
// answers, the silent renewal of an access token, and the refused renewal that
// asks to sign in again. The page itself is driven in the screens' tests.
#include <gtest/gtest.h>

#include "FakeDropbox.h"
#include "core/DReachability.h"
#include "foundation/Log.h"
#include "foundation/PercentEscapes.h"
#include "foundation/PropertyList.h"
#include "foundation/Strings.h"
#include "foundation/URL.h"
#include "foundation/URLConnection.h"
#include "foundation/URLRequest.h"
#include "foundation/URLResponse.h"
#include "foundation/UserDefaults.h"
#include "support/RunLoopHelpers.h"
#include "system/Keychain.h"
#include "transfer/dropbox/DropboxSession.h"
#include "transfer/dropbox/DropboxUtil.h"
#include "uikit/AlertView.h"
#include "uikit/testing/Testing.h"

using fixtures::FakeDropbox;
using fixtures::waitFor;

namespace {

// Records what a folder request reports. The load callback also arrives after a failure, then with
// null metadata, so loaded means "finished" and metadata tells whether it worked.
struct Folder : ns::Object, DropboxProgressDelegate {
    bool loaded = false, reauthenticate = false;
    ns::Ref<DropboxMetadata> metadata;
    void dropboxMetadataDidLoad(const ns::Ref<DropboxMetadata>& m) override {
        loaded = true;
        metadata = m;
    }
    void dropboxNeedReauthenticate() override { reauthenticate = true; }
};

class DropboxAuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        DReachability::instance()->reachabilityChanged(net::ReachableViaWiFi);
        // Each test starts without an account; those that need one call link(), which goes through
        // the whole sign-in.
        fake.installUnlinked();
        ns::setLogSink([this](const std::string& line) { logged += line + "\n"; });
    }
    void TearDown() override {
        // The sink captures this fixture, so it is taken out before the fixture is destroyed; a
        // later log line would otherwise write into a dead string.
        ns::setLogSink(nullptr);
        while (!ui::AlertView::visibleAlerts().empty()) ui::testing::tap("OK");
    }

    // What the page sends the browser to after "Allow" or "Deny" (the redirect address with its query).
    std::string pageAnswer(const DropboxSession::Authorization& a, const std::string& decision,
                           const std::string& challenge = "") {
        // Takes the sign-in address apart into its query fields, checks them, and posts the
        // decision the way the page's form would, carrying state and redirect address over
        // unchanged.
        auto url = ns::URL::URLWithString(a.url);
        std::map<std::string, std::string> q;
        for (auto& pair : ns::strings::componentsSeparatedByString(url->query(), "&")) {
            auto eq = pair.find('=');
            // The values are form-encoded in the address and have to be decoded here, because they
            // are encoded again for the body below.
            q[pair.substr(0, eq)] = *ns::strings::removingFormEncoding(pair.substr(eq + 1));
        }
        EXPECT_EQ(q["client_id"], FakeDropbox::kAppKey);
        // The address carries the challenge derived from the verifier; the verifier itself stays
        // in the Authorization until the code is exchanged.
        EXPECT_EQ(q["code_challenge"], DropboxSession::codeChallenge(a.verifier));
        EXPECT_EQ(q["code_challenge_method"], "S256");
        auto request = ns::MutableURLRequest::requestWithURL(ns::URL::URLWithString(fake.url() + "/oauth2/authorize/decide"));
        request->setHTTPMethod("POST");
        std::string body;
        // A challenge passed in replaces the one from the address, which binds the code to a
        // verifier this sign-in does not hold. With the default empty string the right one is
        // sent.
        for (auto [k, v] : std::map<std::string, std::string>{{"code_challenge", challenge.empty() ? q["code_challenge"] : challenge},
                                                            {"redirect_uri", q["redirect_uri"]},
                                                            {"state", q["state"]},
                                                            {"client_id", q["client_id"]},
                                                            {"decision", decision}})
            body += (body.empty() ? "" : "&") + k + "=" + ns::strings::percentEncode(v);
        request->setHTTPBody(body);
        ns::Ref<ns::URLResponse> response;
        ns::Error error;
        // The client follows the answer to the redirect address, which the fake serves here.
        ns::URLConnection::sendSynchronousRequest(request, &response, &error);
        // After the redirect the response's URL is the redirect address with the answer in its
        // query, which is what finishAuthorization reads. Without a response the result is empty.
        return response && response->URL() ? response->URL()->absoluteString() : "";
    }
    // Finishes a sign-in with the answer; the error, or none.
    std::optional<ns::Error> finish(const std::string& answer, const DropboxSession::Authorization& a) {
        bool done = false;
        std::optional<ns::Error> out;
        // A null error means success. The error is copied out, so that it can be read after the
        // callback has returned.
        DropboxSession::sharedSession()->finishAuthorization(answer, a, [&](const ns::Error* e) {
            done = true;
            if (e) out = *e;
        });
        // EXPECT is used here because the ASSERT macros of GoogleTest need a function that returns
        // void.
        EXPECT_TRUE(waitFor([&] { return done; }));
        return out;
    }
    void link() {
        auto a = DropboxSession::beginAuthorization();
        ASSERT_FALSE(finish(pageAnswer(a, "allow"), a));
        ASSERT_TRUE(DropboxSession::sharedSession()->isLinked());
    }
    // Lists /Files and returns the finished record, whether the call succeeded or not; callers
    // check metadata themselves.
    ns::Ref<Folder> loadFiles() {
        auto f = ns::make<Folder>();
        // The request gets a weak reference, so f must be held here until the answer has arrived.
        DropboxUtil::updateFolder("/Files", ns::Weak<DropboxProgressDelegate>(f));
        EXPECT_TRUE(waitFor([&] { return f->loaded; }));
        return f;
    }
    std::optional<std::string> kept(const char* account) {
        return sys::Keychain::defaultKeychain()->password(DropboxSession::kKeychainService, account);
    }

    FakeDropbox fake;
    std::string logged;
};

} // namespace

TEST_F(DropboxAuthTest, TheSignInAnswerLinksOnlyWithItsOwnCodeStateAndVerifier) {
    using S = DropboxSession;
    auto session = S::sharedSession();
    // Each case runs its own sign-in from start to end and returns the error. The code tells which
    // side turned it down: a mismatch is found in the answer itself, a refusal comes from the
    // exchange of the code.
    struct Case {
        const char* what;
        std::function<std::optional<ns::Error>()> run;
        long code; // 0: linked
    } cases[] = {
        {"denied", [&] { auto a = S::beginAuthorization(); return finish(pageAnswer(a, "deny"), a); }, S::AuthErrorDenied},
        {"another sign-in's answer",
         [&] { auto a = S::beginAuthorization(), b = S::beginAuthorization(); return finish(pageAnswer(a, "allow"), b); },
         S::AuthErrorMismatch},
        {"a code bound to another verifier",
         [&] {
             // The state is right, so the answer passes as this sign-in's own. The code, however,
             // is bound to a foreign challenge, and the exchange with the real verifier is
             // refused.
             auto a = S::beginAuthorization();
             return finish(pageAnswer(a, "allow", S::codeChallenge("another verifier of enough length 0123456789")), a);
         },
         S::AuthErrorRefused},
        {"a code used twice",
         [&] {
             auto a = S::beginAuthorization();
             std::string answer = pageAnswer(a, "allow");
             auto first = finish(answer, a);
             EXPECT_FALSE(first);
             // The first exchange linked the account. Without unlinking here, the loop's check
             // that a refused sign-in leaves no link would see the first one.
             session->unlinkAll();
             return finish(answer, a);
         },
         S::AuthErrorRefused},
        {"no answer at all", [&] { auto a = S::beginAuthorization(); return finish(S::redirectURI(), a); }, S::AuthErrorMismatch},
        {"allowed", [&] { auto a = S::beginAuthorization(); return finish(pageAnswer(a, "allow"), a); }, 0},
    };
    for (auto& c : cases) {
        // Starts from no link, so that isLinked() afterwards speaks of this case alone.
        session->unlinkAll();
        auto error = c.run();
        if (!c.code) {
            EXPECT_FALSE(error) << c.what << ": " << (error ? error->description() : "");
            EXPECT_TRUE(session->isLinked()) << c.what;
            continue;
        }
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(error->domain(), DropboxAuthErrorDomain) << c.what;
        EXPECT_EQ(error->code(), c.code) << c.what;
        EXPECT_FALSE(session->isLinked()) << c.what;
    }
    // Both tokens in the keychain, none in the settings or the log.
    ASSERT_EQ(fake.refreshTokensGiven().size(), 2u);
    // Two refresh tokens were given: one to the first use of the code that is used twice, one to
    // the "allowed" case. The last is the link that stands, so the keychain must hold that one.
    EXPECT_EQ(kept(S::kKeychainRefreshAccount), fake.refreshTokensGiven().back());
    EXPECT_EQ(kept(S::kKeychainAccount), fake.accessTokensGiven().back());
    EXPECT_TRUE(session->canRefresh());
    EXPECT_FALSE(session->accessTokenExpired());
    for (auto& t : fake.refreshTokensGiven()) EXPECT_EQ(logged.find(t), std::string::npos) << logged;
    ns::Bytes settings = ns::PropertyList::write(ns::Value(ns::UserDefaults::standardUserDefaults()->dictionaryRepresentation()),
                                                 ns::PropertyList::Format::XML);
    std::string text(settings.begin(), settings.end());
    // Finding the application key shows that the dump really holds the Dropbox settings; without
    // it the missing tokens below would prove nothing.
    EXPECT_NE(text.find(FakeDropbox::kAppKey), std::string::npos);
    for (auto& t : fake.refreshTokensGiven()) EXPECT_EQ(text.find(t), std::string::npos);
    for (auto& t : fake.accessTokensGiven()) EXPECT_EQ(text.find(t), std::string::npos);
    // The redirect address is never loaded by the client itself (the page-less client above followed it).
    auto a = S::beginAuthorization();
    EXPECT_TRUE(S::isRedirect(S::redirectURI() + "?code=x&state=y"));
    // The sign-in address carries the redirect address as a query field, so a plain search for it
    // would wrongly match here.
    EXPECT_FALSE(S::isRedirect(a.url));
    // 43 characters is the shortest verifier PKCE allows, and what 32 bytes give in unpadded
    // base64url: 256 bits at 6 bits each, rounded up.
    EXPECT_EQ(a.verifier.size(), 43u);
}

TEST_F(DropboxAuthTest, AnExpiredAccessTokenIsRenewedSilentlyOnceForEveryoneWaiting) {
    link();
    std::string first = *DropboxSession::sharedSession()->accessToken();
    fake.put("/Files/a.mp3", "a");
    // The tokens expire at the service while the client still believes its own to be good, so the
    // renewal starts from a refused request.
    fake.expireAccessTokens();
    // Two jobs meet the refused token at once: one renewal serves both.
    auto one = ns::make<Folder>(), two = ns::make<Folder>();
    // Both requests start before the run loop turns again, so they are under way together when the
    // token is refused.
    DropboxUtil::updateFolder("/Files", ns::Weak<DropboxProgressDelegate>(one));
    DropboxUtil::updateFolder("/Files", ns::Weak<DropboxProgressDelegate>(two));
    ASSERT_TRUE(waitFor([&] { return one->loaded && two->loaded; }));
    for (auto& f : {one, two}) {
        ASSERT_TRUE(f->metadata);
        EXPECT_EQ(f->metadata->contents().size(), 1u);
        EXPECT_FALSE(f->reauthenticate);
    }
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    auto renewals = fake.requestsFor("/oauth2/token");
    ASSERT_EQ(renewals.size(), 2u); // the code, then one refresh
    EXPECT_NE(renewals[1].body.find("grant_type=refresh_token"), std::string::npos);
    EXPECT_NE(*DropboxSession::sharedSession()->accessToken(), first);
    // One access token from the sign-in and one from the shared renewal; a renewal for each job
    // would make three.
    EXPECT_EQ(fake.accessTokensGiven().size(), 2u);
    for (auto& t : fake.refreshTokensGiven()) EXPECT_EQ(logged.find(t), std::string::npos) << logged;

    // A token whose time is known to be up is renewed before it is sent.
    support::advance(FakeDropbox::kExpiresIn);
    // This time the clock moved on by the token's whole lifetime, so the client can tell without
    // asking the service.
    EXPECT_TRUE(DropboxSession::sharedSession()->accessTokenExpired());
    std::size_t listings = fake.requestsFor("/2/files/list_folder").size();
    auto three = loadFiles();
    ASSERT_TRUE(three->metadata);
    EXPECT_EQ(fake.requestsFor("/oauth2/token").size(), 3u);
    auto after = fake.requestsFor("/2/files/list_folder");
    // Exactly one more listing: sending the old token first would have cost a refused request and
    // made it two.
    ASSERT_EQ(after.size(), listings + 1);
    EXPECT_EQ(after.back().header("Authorization"), "Bearer " + fake.accessTokensGiven().back());
    EXPECT_FALSE(DropboxSession::sharedSession()->accessTokenExpired());
}

TEST_F(DropboxAuthTest, ARefusedRenewalUnlinksAndAsksToSignInAgain) {
    link();
    // Both steps are needed: the expired access token forces a renewal, and the revoked refresh
    // token makes that renewal fail.
    fake.revokeRefreshTokens();
    fake.expireAccessTokens();
    auto f = loadFiles();
    EXPECT_FALSE(f->metadata);
    EXPECT_TRUE(f->reauthenticate);
    ASSERT_FALSE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(ui::AlertView::visibleAlerts().back()->message(), "Access token revoked or expired. Need re-authenticate.");
    EXPECT_FALSE(DropboxSession::sharedSession()->isLinked());
    // The refresh token must leave the keychain too, or the next start could try the refused link
    // again.
    EXPECT_FALSE(kept(DropboxSession::kKeychainRefreshAccount));
    ui::testing::tap("OK");
    // Signing in again links anew.
    link();
    auto again = loadFiles();
    EXPECT_TRUE(again->metadata);
}

TEST_F(DropboxAuthTest, AnUnreachableTokenHostKeepsTheLink) {
    link();
    fake.expireAccessTokens();
    // Set after link(), which needs the real token host. The API host still answers and refuses
    // the expired token; just the renewal runs into a port where nothing is expected to listen.
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("http://127.0.0.1:1"), DropboxTokenHostURLKey);
    auto f = loadFiles();
    EXPECT_FALSE(f->metadata);
    // A failed connection says nothing about the grant, so the tokens stay and the user sees a
    // connection error instead of a request to sign in.
    EXPECT_FALSE(f->reauthenticate);
    EXPECT_TRUE(DropboxSession::sharedSession()->isLinked());
    EXPECT_TRUE(DropboxSession::sharedSession()->canRefresh());
    ASSERT_FALSE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(ui::AlertView::visibleAlerts().back()->message(), "Connection error");
}

// Only "invalid_grant" says the link is gone. Any other answer of the token
// endpoint keeps the tokens, says nothing of signing in again, and the next
// call renews and is served.
TEST_F(DropboxAuthTest, OnlyAnInvalidGrantUnlinksOtherRenewalFailuresAreTriedAgain) {
    link();
    fake.put("/Files/a.mp3", "a");
    // The outcome hangs on the error name in the body, not on the status: 400 appears with and
    // without unlinking, and a 200 with no token in it is a failure as well. The unlinking case
    // stands last, since no link is left after it.
    struct Case {
        int status;
        std::string body;
        bool unlinks;
    } cases[] = {
        {400, R"({"error": "invalid_request", "error_description": "a parameter is missing"})", false},
        {400, R"({"error": "invalid_client"})", false},
        {401, R"({"error": "invalid_client"})", false},
        {403, R"({"error": "access_denied"})", false},
        {429, R"({"error": "too_many_requests"})", false},
        {500, "", false},
        {503, "<html>busy</html>", false},
        {400, "not json", false},
        {200, "{}", false},
        {400, R"({"error": "invalid_grant", "error_description": "refresh token is invalid or revoked"})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        fake.expireAccessTokens();
        std::size_t renewals = fake.requestsFor("/oauth2/token").size();
        // The prepared answer serves one request, so the renewal of the second load below reaches
        // the fake's normal answer.
        fake.failNext("/oauth2/token", c.status, c.body);
        auto f = loadFiles();
        EXPECT_FALSE(f->metadata);
        // One renewal attempt for each load; the failed one is not repeated within the same call.
        EXPECT_EQ(fake.requestsFor("/oauth2/token").size(), renewals + 1);
        EXPECT_EQ(f->reauthenticate, c.unlinks);
        EXPECT_EQ(DropboxSession::sharedSession()->isLinked(), !c.unlinks);
        EXPECT_EQ(kept(DropboxSession::kKeychainRefreshAccount).has_value(), !c.unlinks);
        while (!ui::AlertView::visibleAlerts().empty()) ui::testing::tap("OK");
        if (c.unlinks) break;
        // Later, the same link works again.
        auto again = loadFiles();
        ASSERT_TRUE(again->metadata);
        EXPECT_EQ(again->metadata->contents().size(), 1u);
        EXPECT_FALSE(again->reauthenticate);
    }
    // Dropping the link after invalid_grant forgets the tokens locally and sends no revocation,
    // unlike unlinkAll().
    EXPECT_TRUE(fake.revokedTokens().empty()) << "a link the service dropped is not revoked again";
    for (auto& t : fake.refreshTokensGiven()) EXPECT_EQ(logged.find(t), std::string::npos) << logged;
}

// Unlinking forgets the tokens here at once and revokes them at the service:
// with the access token kept, or a renewed one when it has run out. A service
// out of reach is logged, without a token, and the account stays unlinked.
TEST_F(DropboxAuthTest, UnlinkingRevokesTheLinkAtTheService) {
    auto session = DropboxSession::sharedSession();
    link();
    // Copied first, because unlinkAll() forgets the token at once while the revocation reaches the
    // service later.
    std::string access = *session->accessToken();
    session->unlinkAll();
    EXPECT_FALSE(session->isLinked());
    EXPECT_FALSE(kept(DropboxSession::kKeychainRefreshAccount));
    ASSERT_TRUE(waitFor([&] { return !fake.revokedTokens().empty(); }));
    EXPECT_EQ(fake.revokedTokens().front(), access);
    auto revokes = fake.requestsFor("/2/auth/token/revoke");
    ASSERT_EQ(revokes.size(), 1u);
    EXPECT_EQ(revokes[0].header("Authorization"), "Bearer " + access);
    // The refresh token went with it.
    std::string refresh = fake.refreshTokensGiven().back();
    // Builds a link by hand from an access token and the old refresh token, to show that the
    // service refuses that refresh token now.
    ASSERT_TRUE(session->linkWithAccessToken("unused"));
    sys::Keychain::defaultKeychain()->setPassword(DropboxSession::kKeychainService,
                                                  DropboxSession::kKeychainRefreshAccount, refresh);
    fake.expireAccessTokens();
    auto refused = loadFiles();
    EXPECT_TRUE(refused->reauthenticate);
    while (!ui::AlertView::visibleAlerts().empty()) ui::testing::tap("OK");

    // A run-out access token: renewed for the revocation only.
    link();
    support::advance(FakeDropbox::kExpiresIn);
    ASSERT_TRUE(session->accessTokenExpired());
    // The count before unlinking lets the check below see exactly one token given for the
    // revocation.
    std::size_t given = fake.accessTokensGiven().size();
    session->unlinkAll();
    EXPECT_FALSE(session->isLinked());
    // Two revocations in all: the one from the first part and this one. The refused renewal in
    // between added none.
    ASSERT_TRUE(waitFor([&] { return fake.requestsFor("/2/auth/token/revoke").size() == 2; }));
    ASSERT_EQ(fake.accessTokensGiven().size(), given + 1);
    EXPECT_EQ(fake.requestsFor("/2/auth/token/revoke").back().header("Authorization"),
              "Bearer " + fake.accessTokensGiven().back());
    EXPECT_FALSE(session->isLinked()) << "the renewed token is not kept";

    // The service out of reach.
    link();
    // The revocation goes to the API host, so that address is the one made unreachable, after
    // link() has finished with it.
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("http://127.0.0.1:1"), DropboxAPIHostURLKey);
    // Emptied so that the sentence waited for, and the lines searched for tokens, come from this
    // unlinking.
    logged.clear();
    session->unlinkAll();
    EXPECT_FALSE(session->isLinked());
    ASSERT_TRUE(waitFor([&] { return logged.find("could not be revoked") != std::string::npos; })) << logged;
    for (auto& t : fake.accessTokensGiven()) EXPECT_EQ(logged.find(t), std::string::npos) << logged;
    for (auto& t : fake.refreshTokensGiven()) EXPECT_EQ(logged.find(t), std::string::npos) << logged;
}

TEST_F(DropboxAuthTest, WithoutAnApplicationKeyThereIsNoSignIn) {
    ns::UserDefaults::standardUserDefaults()->removeObjectForKey(DropboxAppKeyKey);
    EXPECT_FALSE(DropboxSession::isConfigured());
    // A key of blanks counts as none, so it is not enough that the setting exists or is not empty.
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("  "), DropboxAppKeyKey);
    EXPECT_FALSE(DropboxSession::isConfigured());
}
