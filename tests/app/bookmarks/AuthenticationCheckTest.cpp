// Server logins outside the web engine: the hint list under the login field, the
// "Save password?" question, the user's saving switched off, the check that sends
// its own request and waits, and the hand-built login alert of older systems.
#include <gtest/gtest.h>

#include <functional>

#include "bookmarks/AuthenticationAlert.h"
#include "bookmarks/BPBasicHTTPAuthentication.h"
#include "bookmarks/LoginHintTableView.h"
#include "bookmarks/OldAuthenticationAlert.h"
#include "bookmarks/PasswordManager.h"
#include "foundation/RunLoop.h"
#include "foundation/URLCredentialStorage.h"
#include "foundation/URLProtectionSpace.h"
#include "foundation/URLRequest.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"
#include "uikit/Application.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;
const std::string kOrigin = "https://files.example";

ui::WebAuthenticationChallenge challengeOf(const std::string& host = "files.example") {
    ui::WebAuthenticationChallenge c;
    c.protectionSpace = ns::URLProtectionSpace::protectionSpaceWithHost(host, 443, "https", "files",
                                                                        ns::URLAuthenticationMethodHTTPBasic);
    c.URL = ns::URL::URLWithString("https://" + host + "/");
    c.mainFrame = true;
    return c;
}

ns::Ref<ui::AlertView> alertTitled(const std::string& title) {
    for (auto& a : ui::AlertView::visibleAlerts())
        if (a->title() == title) return a;
    return nullptr;
}

struct Answer {
    bool answered = false;
    ns::Ref<ns::URLCredential> credential;
};

ui::WebAuthenticationAnswer record(Answer& a) {
    return [&a](const ns::Ref<ns::URLCredential>& c) {
        a.answered = true;
        a.credential = c;
    };
}

class AuthenticationCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        window = t::showWindow(ns::make<ui::ViewController>());
        store = PasswordManager::instanceWithID(std::string("Admin"));
    }
    ns::Ref<ui::Window> window;
    ns::Ref<PasswordManager> store;
};

TEST_F(AuthenticationCheckTest, TheHintListShowsTheLoginsThatBeginWithTheTextAtMostThreeRowsHigh) {
    struct Recorder : LoginHintTableViewDelegate {
        std::vector<std::string> chosen;
        void didSelectLogin(const std::string& login) override { chosen.push_back(login); }
    } recorder;
    auto hints = ns::make<LoginHintTableView>();
    hints->initWithLogins({"ann", "anna", "annette", "Andy", "bob"}, &recorder);
    EXPECT_EQ(hints->frame().size.width, 262);
    EXPECT_EQ(hints->frame().size.height, 0);
    struct Case {
        std::string text;
        std::vector<std::string> shown;
        ui::Float height;
    };
    const Case cases[] = {
        {"", {"ann", "anna", "annette", "Andy", "bob"}, 90},
        {"ann", {"ann", "anna", "annette"}, 90},
        {"an", {"ann", "anna", "annette"}, 90},
        {"anna", {"anna"}, 30},
        {"An", {"Andy"}, 30}, // letter case counts
        {"b", {"bob"}, 30},
        {"x", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.text + "\"");
        hints->updateWithString(c.text);
        EXPECT_EQ(hints->visibleArray(), c.shown);
        EXPECT_EQ(hints->frame().size.height, c.height);
        EXPECT_EQ(hints->numberOfRowsInSection(*hints, 0), int(c.shown.size()));
    }
    hints->updateWithString("ann");
    hints->didSelectRowAtIndexPath(*hints, ns::IndexPath::indexPathForRow(1, 0));
    EXPECT_EQ(recorder.chosen, (std::vector<std::string>{"anna"}));
}

TEST_F(AuthenticationCheckTest, TypingInTheLoginFieldFiltersTheSavedLogins) {
    store->setPassword(std::string("p1"), std::string("ann"), kOrigin);
    store->setPassword(std::string("p2"), std::string("anna"), kOrigin);
    store->setPassword(std::string("p3"), std::string("bob"), kOrigin);
    Answer answer;
    auto check = BPBasicHTTPAuthentication::answerChallenge(challengeOf(), "Admin", record(answer));
    t::settle();
    auto alert = check->alert();
    ASSERT_TRUE(alert && alert->isVisible());
    auto login = alert->textFieldAtIndex(0);
    login->setText("");
    ASSERT_TRUE(t::type(login, "an"));
    t::settle();
    auto hints = alert->loginHintTableView();
    ASSERT_TRUE(hints);
    EXPECT_FALSE(hints->isHidden());
    EXPECT_EQ(hints->visibleArray(), (std::vector<std::string>{"ann", "anna"}));
    EXPECT_EQ(hints->frame().size.height, 60);
    // Under the login field, 5 points to its left.
    EXPECT_EQ(hints->frame().origin.x, login->frame().origin.x - 5);
    EXPECT_EQ(hints->frame().origin.y, login->frame().origin.y + login->frame().size.height);
    // A chosen login brings its password.
    alert->didSelectLogin("anna");
    EXPECT_EQ(alert->textFieldAtIndex(1)->text(), "p2");
    EXPECT_TRUE(alert->textFieldAtIndex(1)->isFirstResponder());
    alert->tapButtonAtIndex(0);
    t::settle();
    EXPECT_TRUE(answer.answered);
    EXPECT_FALSE(answer.credential);
}

TEST_F(AuthenticationCheckTest, SavePasswordDismissedWithoutATapSavesNothing) {
    store->setPassword(std::string("old"), std::string("ann"), kOrigin);
    Answer answer;
    auto check = BPBasicHTTPAuthentication::answerChallenge(challengeOf(), "Admin", record(answer));
    t::settle();
    auto alert = check->alert();
    ASSERT_TRUE(alert);
    alert->textFieldAtIndex(1)->setText("new");
    alert->tapButtonAtIndex(1);
    t::settle();
    ASSERT_TRUE(answer.credential);
    EXPECT_EQ(answer.credential->user(), "ann");
    auto ask = alertTitled(kOrigin);
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->message(), "Save password?");
    ask->dismissWithClickedButtonIndex(0, false); // gone without a tap
    t::settle();
    EXPECT_EQ(store->passwordForLogin("ann", kOrigin), std::optional<std::string>("old"));
    EXPECT_TRUE(store->isCachingForHost(kOrigin)) << "not taken as \"Never for this website\"";
}

TEST_F(AuthenticationCheckTest, WithSavingOffTheAlertOffersNothingAndSavesNothing) {
    store->setPassword(std::string("pw"), std::string("ann"), kOrigin);
    store->setIsCaching(false);
    Answer answer;
    auto check = BPBasicHTTPAuthentication::answerChallenge(challengeOf(), "Admin", record(answer));
    t::settle();
    auto alert = check->alert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->textFieldAtIndex(0)->text(), "");
    EXPECT_EQ(alert->textFieldAtIndex(1)->text(), "");
    ASSERT_TRUE(t::type(alert->textFieldAtIndex(0), "a"));
    t::settle();
    ASSERT_TRUE(alert->loginHintTableView());
    EXPECT_TRUE(alert->loginHintTableView()->visibleArray().empty());
    alert->textFieldAtIndex(0)->setText("carol");
    alert->textFieldAtIndex(1)->setText("secret");
    alert->tapButtonAtIndex(1);
    t::settle();
    ASSERT_TRUE(answer.credential);
    EXPECT_FALSE(alertTitled(kOrigin)) << "no \"Save password?\"";
    EXPECT_FALSE(store->passwordForLogin("carol", kOrigin));
}

// Runs block on each turn of the loop until it answers true.
void whenReady(std::function<bool()> block) {
    ns::RunLoop::main().performBlock([block] {
        if (!block()) whenReady(block);
    });
}

TEST_F(AuthenticationCheckTest, TheCheckOnTheCallingThreadWaitsForTheServer) {
    support::TestHTTPServer server;
    server.serveBody("/open", "open");
    server.route("/area", [](const support::TestHTTPRequest& r) {
        if (r.header("Authorization") == "Basic YW5uOnB3") return support::TestHTTPResponse::text("in");
        auto denied = support::TestHTTPResponse::text("denied", "text/plain", 401);
        denied.header("WWW-Authenticate", "Basic realm=\"area\"");
        return denied;
    });
    auto run = [&](const std::string& path) {
        auto check = ns::make<BPBasicHTTPAuthentication>();
        check->initWithRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString(server.url(path))), "Admin");
        return check;
    };
    // No login wanted: YES as soon as the server answers, no alert.
    EXPECT_TRUE(run("/open")->start());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    // Nobody there: YES, and the page view loads the address itself.
    {
        auto check = ns::make<BPBasicHTTPAuthentication>();
        check->initWithRequest(ns::URLRequest::requestWithURL(ns::URL::URLWithString("http://127.0.0.1:9/")), "Admin");
        EXPECT_TRUE(check->start());
    }

    // "Cancel" in the login alert: NO.
    whenReady([] {
        auto a = alertTitled("Authentication Required");
        if (a) a->tapButtonAtIndex(0);
        return bool(a);
    });
    auto cancelled = run("/area");
    EXPECT_FALSE(cancelled->start());
    EXPECT_TRUE(cancelled->isNeedShowAlert());
    t::settle();

    // A wrong login brings a new alert; the right one lets the page load.
    int alerts = 0;
    whenReady([&] {
        auto a = alertTitled("Authentication Required");
        if (!a) return false;
        ++alerts;
        a->textFieldAtIndex(0)->setText("ann");
        a->textFieldAtIndex(1)->setText(alerts == 1 ? "wrong" : "pw");
        a->tapButtonAtIndex(1);
        return alerts == 2;
    });
    auto accepted = run("/area");
    EXPECT_TRUE(accepted->start());
    EXPECT_EQ(alerts, 2);
    EXPECT_FALSE(accepted->isWaitingForResponse());
    auto requests = server.requestsFor("/area");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().header("Authorization"), "Basic YW5uOnB3");
    t::settle();
    while (auto a = ui::AlertView::topAlert()) a->dismissWithClickedButtonIndex(a->cancelButtonIndex(), false);
}

TEST_F(AuthenticationCheckTest, TheOlderLoginAlertBuildsItsOwnFields) {
    struct Delegate : ns::Object, AuthenticationAlertDelegate {
        std::vector<std::string> calls;
        std::optional<std::vector<std::string>> loginForHost(const std::string&) override {
            return std::vector<std::string>{"ann", "bob"};
        }
        std::optional<std::string> passwordForLogin(const std::string& login, const std::string&) override {
            return login + "-pw";
        }
        void loginButtonClickedWithLogin(const std::string& l, const std::string& p, const std::string& h) override {
            calls.push_back(l + "/" + p + "@" + h);
        }
        void cancelButtonClicked() override { calls.push_back("cancel"); }
    };
    auto delegate = ns::make<Delegate>();
    auto alert = ns::make<OldAuthenticationAlert>();
    alert->initWithHost("files.example", ns::Weak<AuthenticationAlertDelegate>(delegate));
    EXPECT_EQ(alert->title(), "Authentication Required");
    EXPECT_EQ(alert->buttonTitleAtIndex(0), "Cancel");
    EXPECT_EQ(alert->buttonTitleAtIndex(1), "Log In");
    EXPECT_EQ(alert->message(), "files.example\n\n\n");
    EXPECT_EQ(alert->loginField()->placeholder(), "Name");
    EXPECT_EQ(alert->passwordField()->placeholder(), "Password");
    EXPECT_TRUE(alert->passwordField()->isSecureTextEntry());
    alert->show();
    t::settle();
    EXPECT_TRUE(alert->loginField()->isFirstResponder());
    alert->layoutIfNeeded();
    const ui::Float bottom = alert->bounds().size.height;
    EXPECT_EQ(alert->loginField()->frame(), ui::Rect(12, bottom - 106, 260, 21));
    EXPECT_EQ(alert->passwordField()->frame(), ui::Rect(12, bottom - 84, 260, 21));
    ASSERT_TRUE(alert->loginHintTableView());
    ASSERT_TRUE(t::type(alert->loginField(), "b"));
    t::settle();
    EXPECT_EQ(alert->loginHintTableView()->visibleArray(), (std::vector<std::string>{"bob"}));
    EXPECT_EQ(alert->loginHintTableView()->frame().origin.x, 11);
    alert->didSelectLogin("bob");
    EXPECT_EQ(alert->passwordField()->text(), "bob-pw");

    // Turning to landscape leaves room only; back in portrait the host returns.
    ui::Application::sharedApplication()->setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(alert->message(), "\n\n");
    ui::Application::sharedApplication()->setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    EXPECT_EQ(alert->message(), "files.example\n\n\n");

    alert->tapButtonAtIndex(1);
    t::settle();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"bob/bob-pw@files.example"}));
}

} // namespace
