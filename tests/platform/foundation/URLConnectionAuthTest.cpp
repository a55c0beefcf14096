#include <gtest/gtest.h>

#include <thread>

#include "URLConnectionSupport.h"
#include "foundation/Base64.h"
#include "foundation/URLCredentialStorage.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"

using namespace urltest;
using ns::URLConnection;
using ns::URLCredential;
using support::TestHTTPServer;
using Response = support::TestHTTPResponse;

namespace {

Ref<URLCredential> credential(const char* user, const char* password,
                              ns::URLCredentialPersistence p = ns::URLCredentialPersistenceForSession) {
    return URLCredential::credentialWithUser(user, password, p);
}

// "/vault" wants Basic credentials user:pass in the realm "Vault".
class URLConnectionAuth : public ::testing::Test {
protected:
    void SetUp() override {
        server.route("/vault", [](const support::TestHTTPRequest& req) {
            if (req.header("Authorization") == "Basic " + ns::Base64::encode(std::string_view("user:pass")))
                return Response::text("the secret");
            Response r = Response::text("go away", "text/plain", 401);
            r.header("WWW-Authenticate", "Basic realm=\"Vault\"");
            return r;
        });
    }
    Ref<Recorder> load(std::function<void(const Ref<ns::URLAuthenticationChallenge>&)> answer) {
        auto r = ns::make<Recorder>();
        r->onChallenge = std::move(answer);
        URLConnection::connectionWithRequest(requestFor(server.url("/vault")), r);
        EXPECT_TRUE(runUntilDone(*r));
        return r;
    }
    TestHTTPServer server;
};

} // namespace

TEST_F(URLConnectionAuth, RetriesUntilTheServerAcceptsAndKeepsTheSessionCredential) {
    auto r = load([](const Ref<ns::URLAuthenticationChallenge>& c) {
        c->sender()->useCredential(c->previousFailureCount() == 0 ? credential("user", "wrong")
                                                                  : credential("user", "pass"),
                                   c);
    });
    EXPECT_EQ(r->calls, (std::vector<std::string>{"willSend /vault", "challenge 0", "challenge 1", "response 200",
                                                  "data", "cache", "finish"}));
    EXPECT_EQ(r->body, "the secret");
    const auto& space = r->challenges[0]->protectionSpace();
    EXPECT_EQ(space->host(), "127.0.0.1");
    EXPECT_EQ(space->port(), server.port());
    EXPECT_EQ(space->protocol(), "http");
    EXPECT_EQ(space->realm(), "Vault");
    EXPECT_EQ(space->authenticationMethod(), ns::URLAuthenticationMethodHTTPBasic);
    EXPECT_FALSE(r->challenges[0]->proposedCredential());
    EXPECT_EQ(ns::cast<ns::HTTPURLResponse>(r->challenges[0]->failureResponse())->statusCode(), 401);

    auto stored = ns::URLCredentialStorage::sharedCredentialStorage()->defaultCredentialForProtectionSpace(space);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->password(), "pass");

    // A later connection with the default handling answers from the storage by itself.
    auto later = ns::make<Recorder>();
    URLConnection::connectionWithRequest(requestFor(server.url("/vault")), later);
    ASSERT_TRUE(runUntilDone(*later));
    EXPECT_EQ(later->body, "the secret");
    ASSERT_EQ(later->challenges.size(), 1u);
    EXPECT_TRUE(later->challenges[0]->proposedCredential());

    // So does a synchronous request.
    std::optional<ns::Bytes> data;
    std::thread worker([&] { data = URLConnection::sendSynchronousRequest(requestFor(server.url("/vault")), nullptr, nullptr); });
    worker.join();
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), "the secret");
}

TEST_F(URLConnectionAuth, AnswersEndTheChallengeTheirWay) {
    struct Case {
        const char* name;
        std::function<void(const Ref<ns::URLAuthenticationChallenge>&)> answer;
        int status;
        std::int64_t error;
    } cases[] = {
        {"continue", [](auto& c) { c->sender()->continueWithoutCredentialForAuthenticationChallenge(c); }, 401, 0},
        {"cancel", [](auto& c) { c->sender()->cancelAuthenticationChallenge(c); }, 0,
         ns::URLErrorUserCancelledAuthentication},
        {"default without storage", [](auto& c) { c->sender()->performDefaultHandlingForAuthenticationChallenge(c); },
         401, 0},
        // Answered later from another thread, as a login alert on the main thread answers a worker.
        {"from another thread",
         [](auto& c) {
             std::thread([c] { c->sender()->useCredential(credential("user", "pass", ns::URLCredentialPersistenceNone), c); })
                 .detach();
         },
         200, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = load(c.answer);
        if (c.error) {
            ASSERT_TRUE(r->error);
            EXPECT_TRUE(r->error->isURLError(c.error));
        } else {
            ASSERT_TRUE(r->finished);
            EXPECT_EQ(r->status(), c.status);
        }
    }
    // Credentials with persistence none are not kept.
    EXPECT_TRUE(ns::URLCredentialStorage::sharedCredentialStorage()->allCredentials().empty());
}

TEST_F(URLConnectionAuth, ADelegateThatCannotAuthenticateGetsTheFailureResponse) {
    class Refusing : public Recorder {
        bool canAuthenticateAgainstProtectionSpace(const Ref<URLConnection>&,
                                                   const Ref<ns::URLProtectionSpace>&) override {
            return false;
        }
    };
    auto r = ns::make<Refusing>();
    URLConnection::connectionWithRequest(requestFor(server.url("/vault")), r);
    ASSERT_TRUE(runUntilDone(*r));
    EXPECT_EQ(r->calls, (std::vector<std::string>{"willSend /vault", "response 401", "data", "finish"}));
    EXPECT_EQ(r->body, "go away");
}

TEST(URLCredentialStorage, KeepsCredentialsBySpaceAndUser) {
    auto storage = ns::make<ns::URLCredentialStorage>();
    auto space = ns::URLProtectionSpace::protectionSpaceWithHost("Example.com", 443, "https", "R",
                                                                 ns::URLAuthenticationMethodHTTPBasic);
    auto sameSpace = ns::make<ns::URLProtectionSpace>("example.com", 443, "HTTPS", "R", ns::URLAuthenticationMethodDefault);
    auto otherRealm = ns::make<ns::URLProtectionSpace>("example.com", 443, "https", "S", "");
    storage->setCredential(credential("ann", "1"), space);
    storage->setCredential(credential("bob", "2", ns::URLCredentialPersistencePermanent), space);
    storage->setCredential(credential("eve", "3", ns::URLCredentialPersistenceNone), space);
    EXPECT_EQ(storage->credentialsForProtectionSpace(sameSpace).size(), 2u);
    EXPECT_EQ(storage->defaultCredentialForProtectionSpace(sameSpace)->user(), "ann");
    EXPECT_FALSE(storage->defaultCredentialForProtectionSpace(otherRealm));
    storage->setDefaultCredential(credential("bob", "2"), space);
    EXPECT_EQ(storage->defaultCredentialForProtectionSpace(space)->user(), "bob");
    storage->removeCredential(credential("bob", "2"), space);
    EXPECT_FALSE(storage->defaultCredentialForProtectionSpace(space));
    EXPECT_EQ(storage->credentialsForProtectionSpace(space).size(), 1u);
    // Descriptions never show the password.
    EXPECT_EQ(credential("ann", "hunter2")->description().find("hunter2"), std::string::npos);
}
