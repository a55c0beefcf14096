// Sharing the playing track: the Facebook client against a fake graph server and
// a scripted login dialog, the Facebook composer sheet, and the tweet composer.
#include <gtest/gtest.h>

#include <mutex>

#include "extras/sharing/FBLoginViewController.h"
#include "extras/sharing/FBRequest.h"
#include "extras/sharing/FBSession.h"
#include "extras/sharing/FBSettings.h"
#include "extras/sharing/JQFacebook.h"
#include "extras/sharing/JQFacebookView.h"
#include "extras/sharing/JQTwitter.h"
#include "foundation/Clock.h"
#include "foundation/JSON.h"
#include "foundation/Notification.h"
#include "foundation/PercentEscapes.h"
#include "foundation/Strings.h"
#include "foundation/URL.h"
#include "foundation/UserDefaults.h"
#include "support/TestHTTPServer.h"
#include "system/Keychain.h"
#include "system/TweetComposeViewController.h"
#include "uikit/AlertView.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/GraphicsContext.h"
#include "uikit/NavigationController.h"
#include "uikit/ScriptedWebViewEngine.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

std::map<std::string, std::string> form(const std::string& body) {
    std::map<std::string, std::string> out;
    for (auto& pair : ns::strings::componentsSeparatedByString(body, "&")) {
        auto eq = pair.find('=');
        out[*ns::strings::removingFormEncoding(pair.substr(0, eq))] =
            eq == std::string::npos ? "" : *ns::strings::removingFormEncoding(pair.substr(eq + 1));
    }
    return out;
}

ns::Ref<ui::Image> imageOfSize(ui::Float w, ui::Float h) {
    ui::beginImageContext({w, h}, true, 1);
    ui::Color::redColor()->setFill();
    ui::rectFill(ui::Rect(0, 0, w, h));
    auto image = ui::imageFromCurrentImageContext();
    ui::endImageContext();
    return image;
}

struct FacebookFixture {
    support::TestHTTPServer graph;
    std::mutex mutex;
    std::vector<support::TestHTTPResponse> feedAnswers;
    ns::Ref<ui::ScriptedWebViewEngine::Site> site = ns::make<ui::ScriptedWebViewEngine::Site>();
    std::vector<std::string> dialogs;
    int logins = 0;
    int posted = 0;
    ns::NotificationCenter::Token token;
    ns::Ref<ui::Window> window;

    FacebookFixture() {
        ns::Clock::setVirtual(true);
        auto d = ns::UserDefaults::standardUserDefaults();
        d->setObject(ns::Value(graph.url("")), ZQFacebookGraphURLKey);
        d->setObject(ns::Value(graph.url("/web")), ZQFacebookDialogURLKey);
        FBSettings::setDefaultAppID("1234");
        FBSettings::setAppVersion("1.2");
        graph.route("/me/feed", [this](const support::TestHTTPRequest&) {
            std::lock_guard l(mutex);
            if (feedAnswers.empty()) return support::TestHTTPResponse::text("{\"id\":\"1_2\"}", "application/json");
            auto r = feedAnswers.front();
            feedAnswers.erase(feedAnswers.begin());
            return r;
        });
        // The login dialog answers at once with a new token for its own state value.
        site->setPageProvider([this](const ns::URLRequest& r) -> std::optional<ui::ScriptedWebViewEngine::Page> {
            std::string url = r.URL()->absoluteString();
            if (url.rfind(graph.url("/web/dialog/oauth"), 0) != 0) return std::nullopt;
            dialogs.push_back(url);
            std::string state;
            for (auto& p : ns::strings::componentsSeparatedByString(r.URL()->query(), "&"))
                if (p.rfind("state=", 0) == 0) state = p.substr(6);
            ui::ScriptedWebViewEngine::Page page;
            page.title = "Log in";
            page.loadTime = 1;
            page.redirectTo = "fb1234://authorize#access_token=token-" + std::to_string(++logins) +
                              "&expires_in=3600&state=" + state;
            return page;
        });
        ui::ScriptedWebViewEngine::installAsDefault(site);
        window = t::showWindow(ns::make<ui::ViewController>());
        token = ns::NotificationCenter::defaultCenter().addObserver(FACEBOOKPOSTDONE, ns::Value(),
                                                                    [this](const ns::Notification&) { ++posted; });
    }
    ~FacebookFixture() { ns::NotificationCenter::defaultCenter().removeObserver(token); }

    static void keepLogin(const std::string& token) {
        sys::Keychain::defaultKeychain()->setPassword(
            FBSession::kKeychainService, "1234",
            ns::JSON::write(ns::Value::dict({{"token", ns::Value(token)},
                                             {"expires", ns::Value(ns::Date::sinceNow(86400).timeIntervalSince1970())},
                                             {"permissions", ns::Value::array({ns::Value("publish_actions")})}})));
    }
    static std::optional<std::string> keptToken() {
        auto kept = sys::Keychain::defaultKeychain()->password(FBSession::kKeychainService, "1234");
        if (!kept) return std::nullopt;
        return ns::JSON::parse(*kept)["token"].asString();
    }
    std::vector<support::TestHTTPRequest> feeds() const { return graph.requestsFor("/me/feed"); }
    void post(const std::string& message = "Hello") {
        JQFacebook::postWithMessage(message, std::string("http://img.example/cover.jpg"), std::string(""),
                                    std::string("Song by Singer"), std::nullopt, std::string("The app"));
    }
    bool loginShown() const { return t::findView<ui::WebView>() && BPPresented(); }
    static bool BPPresented() {
        auto root = ui::Window::keyWindow() ? ui::Window::keyWindow()->rootViewController() : nullptr;
        return root && root->presentedViewController();
    }
};

} // namespace

TEST(Facebook, AKeptLoginPostsTheFeedEntryWithoutTheDialog) {
    FacebookFixture f;
    FacebookFixture::keepLogin("kept-token");
    f.post();
    ASSERT_TRUE(t::runUntil([&] { return f.posted == 1; }));
    EXPECT_TRUE(f.dialogs.empty());
    EXPECT_FALSE(FacebookFixture::BPPresented());
    auto feeds = f.feeds();
    ASSERT_EQ(feeds.size(), 1u);
    EXPECT_EQ(feeds[0].method, "POST");
    EXPECT_EQ(feeds[0].header("Content-Type"), "application/x-www-form-urlencoded");
    auto p = form(feeds[0].body);
    EXPECT_EQ(p["message"], "Hello");
    EXPECT_EQ(p["picture"], "http://img.example/cover.jpg");
    EXPECT_TRUE(p.count("link"));
    EXPECT_EQ(p["link"], "");
    EXPECT_EQ(p["name"], "Song by Singer");
    EXPECT_EQ(p["description"], "The app");
    EXPECT_FALSE(p.count("caption"));
    EXPECT_EQ(p["access_token"], "kept-token");
    EXPECT_TRUE(FBSession::activeSession()->isOpen());
    // The open session posts again at once.
    f.post("Again");
    ASSERT_TRUE(t::runUntil([&] { return f.posted == 2; }));
    EXPECT_EQ(form(f.feeds()[1].body)["message"], "Again");
}

TEST(Facebook, WithoutALoginTheDialogComesFirstAndItsTokenIsKept) {
    FacebookFixture f;
    f.post();
    ASSERT_TRUE(t::runUntil([&] { return !f.dialogs.empty(); }));
    auto login = std::dynamic_pointer_cast<ui::NavigationController>(
        ui::Window::keyWindow()->rootViewController()->presentedViewController());
    ASSERT_TRUE(login);
    EXPECT_TRUE(std::dynamic_pointer_cast<FBLoginViewController>(login->topViewController()));
    auto dialog = ns::URL::URLWithString(f.dialogs[0]);
    auto q = form(dialog->query());
    EXPECT_EQ(q["client_id"], "1234");
    EXPECT_EQ(q["scope"], "publish_actions");
    EXPECT_EQ(q["default_audience"], "everyone");
    EXPECT_EQ(q["redirect_uri"], "fb1234://authorize");
    EXPECT_EQ(q["state"].size(), 32u);
    ASSERT_TRUE(t::runUntil([&] { return f.posted == 1; }));
    EXPECT_EQ(form(f.feeds()[0].body)["access_token"], "token-1");
    EXPECT_EQ(FacebookFixture::keptToken(), "token-1");
    ASSERT_TRUE(t::runUntil([] { return !FacebookFixture::BPPresented(); }));
}

TEST(Facebook, ARefusedPostForgetsTheLoginAndGoesAgainAfterANewOne) {
    FacebookFixture f;
    FacebookFixture::keepLogin("stale");
    f.feedAnswers.push_back(support::TestHTTPResponse::text(
        "{\"error\":{\"message\":\"Error validating access token\",\"type\":\"OAuthException\",\"code\":190}}",
        "application/json", 400));
    f.post("Once");
    ASSERT_TRUE(t::runUntil([&] { return f.posted == 1; }));
    auto feeds = f.feeds();
    ASSERT_EQ(feeds.size(), 2u);
    EXPECT_EQ(form(feeds[0].body)["access_token"], "stale");
    EXPECT_EQ(form(feeds[1].body)["access_token"], "token-1");
    EXPECT_EQ(form(feeds[1].body)["message"], "Once");
    EXPECT_EQ(f.dialogs.size(), 1u);
    EXPECT_EQ(FacebookFixture::keptToken(), "token-1");
    EXPECT_FALSE(ui::AlertView::topAlert());
}

TEST(Facebook, ACancelledLoginPostsNothingAndSaysSo) {
    FacebookFixture f;
    f.site->setPageProvider([](const ns::URLRequest&) -> std::optional<ui::ScriptedWebViewEngine::Page> {
        ui::ScriptedWebViewEngine::Page page;
        page.title = "Log in";
        page.html = "<form>Log in</form>";
        return page;
    });
    f.post();
    ASSERT_TRUE(t::runUntil([] { return t::findView<ui::WebView>() != nullptr; }));
    ASSERT_TRUE(t::tap("Cancel"));
    ASSERT_TRUE(t::runUntil([] { return ui::AlertView::topAlert() != nullptr; }));
    EXPECT_EQ(ui::AlertView::topAlert()->title(), "Error");
    EXPECT_EQ(ui::AlertView::topAlert()->message(), "Can't post to Facebook");
    t::wait(1);
    EXPECT_TRUE(f.feeds().empty());
    EXPECT_EQ(f.posted, 0);
    EXPECT_EQ(FacebookFixture::keptToken(), std::nullopt);
}

TEST(Facebook, ALoginAnswerForAnotherDialogIsRefused) {
    FacebookFixture f;
    f.site->setPageProvider([](const ns::URLRequest&) -> std::optional<ui::ScriptedWebViewEngine::Page> {
        ui::ScriptedWebViewEngine::Page page;
        page.redirectTo = "fb1234://authorize#access_token=forged&state=0000";
        return page;
    });
    f.post();
    ASSERT_TRUE(t::runUntil([] { return ui::AlertView::topAlert() != nullptr; }));
    EXPECT_TRUE(f.feeds().empty());
    EXPECT_EQ(FacebookFixture::keptToken(), std::nullopt);
}

TEST(Facebook, AnUnreachableServiceShowsTheAlertAndKeepsTheLogin) {
    FacebookFixture f;
    FacebookFixture::keepLogin("kept-token");
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("http://127.0.0.1:9"), ZQFacebookGraphURLKey);
    f.post();
    ASSERT_TRUE(t::runUntil([] { return ui::AlertView::topAlert() != nullptr; }));
    EXPECT_EQ(ui::AlertView::topAlert()->message(), "Can't post to Facebook");
    EXPECT_TRUE(f.dialogs.empty());
    EXPECT_EQ(FacebookFixture::keptToken(), "kept-token");
}

TEST(Facebook, NeedsReloginOnlyForTheHTTPErrorCode) {
    EXPECT_TRUE(JQFacebook::needRelogin(ns::Error(FBErrorDomain, 5, "x")));
    EXPECT_FALSE(JQFacebook::needRelogin(ns::Error(FBErrorDomain, FBErrorNetwork, "x")));
    EXPECT_FALSE(JQFacebook::needRelogin(ns::Error(FBErrorDomain, FBErrorLoginFailedOrCancelled, "x")));
}

TEST(Facebook, WithoutLoginInterfaceThePermissionRequestAnswersNoAtOnce) {
    FacebookFixture f;
    std::optional<bool> answer;
    JQFacebook::requestPublishPermissions([&](bool ok) { answer = ok; }, false);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
    EXPECT_FALSE(FacebookFixture::BPPresented());
    FacebookFixture::keepLogin("kept");
    FBSession::setActiveSession(nullptr);
    answer.reset();
    JQFacebook::requestPublishPermissions([&](bool ok) { answer = ok; }, false);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(*answer);
    EXPECT_EQ(FBSession::activeSession()->accessToken(), "kept");
    EXPECT_EQ(FBSession::activeSession()->description().find("kept"), std::string::npos);
}

TEST(Facebook, TheActivationEventGoesToTheApplicationsActivities) {
    FacebookFixture f;
    FBAppEvents::activateApp();
    ASSERT_TRUE(t::runUntil([&] { return f.graph.requestsFor("/1234/activities").size() == 1; }));
    auto r = f.graph.requestsFor("/1234/activities")[0];
    EXPECT_EQ(r.method, "POST");
    auto p = form(r.body);
    EXPECT_EQ(p["event"], "MOBILE_APP_INSTALL");
    EXPECT_EQ(p["app_version"], "1.2");
    EXPECT_FALSE(p.count("access_token"));
    // Without an application identifier nothing goes out.
    FBSettings::setDefaultAppID("");
    FBAppEvents::activateApp();
    t::wait(1);
    EXPECT_EQ(f.graph.requestCount(), 1u);
}

TEST(FacebookComposer, CoversAreFittedIntoTheirSquare) {
    struct Case {
        ns::Ref<ui::Image> cover;
        ui::Size shown;
    };
    const Case cases[] = {{imageOfSize(300, 150), {96, 48}}, {imageOfSize(80, 80), {80, 80}}, {nullptr, {96, 96}}};
    for (const auto& c : cases) {
        auto picture = JQFacebookView::attachmentFor(c.cover);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->size().width, c.shown.width);
        EXPECT_EQ(picture->size().height, c.shown.height);
        if (c.cover && c.shown.width == 80) {
            EXPECT_EQ(picture, c.cover);
        }
    }
}

TEST(FacebookComposer, PostSendsTheEditedTextWithTheFieldsAndClosesAtOnce) {
    FacebookFixture f;
    FacebookFixture::keepLogin("kept-token");
    auto host = f.window->rootViewController()->view();
    auto composer = JQFacebookView::showWithMessage("I'm listening", imageOfSize(120, 120), std::string("http://p/1.jpg"),
                                                    std::string(""), std::string("Name"), std::nullopt,
                                                    std::string("Desc"), host);
    ASSERT_TRUE(composer);
    t::wait(0.6);
    EXPECT_EQ(composer->superview(), host);
    EXPECT_TRUE(composer->textView()->isFirstResponder());
    EXPECT_EQ(composer->animationView()->frame().origin.y, 15);
    ASSERT_TRUE(t::type(composer->textView(), " to music"));
    ASSERT_TRUE(t::tap(composer->sendButton()));
    t::wait(0.6);
    EXPECT_FALSE(composer->superview());
    ASSERT_TRUE(t::runUntil([&] { return f.posted == 1; }));
    auto p = form(f.feeds()[0].body);
    EXPECT_EQ(p["message"], composer->textView()->text());
    EXPECT_NE(p["message"].find("I'm listening"), std::string::npos);
    EXPECT_EQ(p["picture"], "http://p/1.jpg");
    EXPECT_EQ(p["name"], "Name");
    EXPECT_EQ(p["description"], "Desc");
    EXPECT_FALSE(ui::AlertView::topAlert());
}

TEST(FacebookComposer, CancelClosesWithoutPosting) {
    FacebookFixture f;
    auto host = f.window->rootViewController()->view();
    auto composer = JQFacebookView::showWithMessage("x", nullptr, std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt, host);
    t::wait(0.6);
    ASSERT_TRUE(t::tap(composer->cancelButton()));
    t::wait(0.6);
    EXPECT_FALSE(composer->superview());
    t::wait(1);
    EXPECT_TRUE(f.feeds().empty());
    EXPECT_TRUE(f.dialogs.empty());
}

TEST(FacebookComposer, TheSheetFollowsTheStatusBarsOrientation) {
    auto app = ui::Application::sharedApplication();
    auto host = ns::make<ui::View>(ui::Rect(0, 0, 320, 480));
    auto composer = JQFacebookView::showWithMessage("x", nullptr, std::nullopt, std::nullopt, std::nullopt,
                                                    std::nullopt, std::nullopt, host);
    EXPECT_EQ(composer->barView()->frame().size.height, 45);
    EXPECT_EQ(composer->mainView()->frame().size.height, 200);
    app->setStatusBarOrientation(ui::InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(composer->barView()->frame().size.height, 32);
    EXPECT_EQ(composer->mainView()->frame().size.height, 140);
    EXPECT_EQ(composer->cancelButton()->frame().size.width, 59);
    EXPECT_EQ(composer->clipMessageView()->frame().origin.y, 34);
    app->setStatusBarOrientation(ui::InterfaceOrientation::PortraitUpsideDown);
    EXPECT_EQ(composer->barView()->frame().size.height, 45);

    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    app->setStatusBarOrientation(ui::InterfaceOrientation::Portrait);
    auto padHost = ns::make<ui::View>(ui::Rect(0, 0, 768, 1024));
    auto pad = JQFacebookView::showWithMessage("x", nullptr, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                               std::nullopt, padHost);
    EXPECT_EQ(pad->mainView()->frame().origin, (ui::Point{114, 276}));
    EXPECT_EQ(pad->mainView()->frame().size.width, 540);
    app->setStatusBarOrientation(ui::InterfaceOrientation::LandscapeRight);
    EXPECT_EQ(pad->mainView()->frame().origin, (ui::Point{242, 108}));
    EXPECT_EQ(pad->clipImage()->frame().origin, (ui::Point{708, 168}));
}

TEST(FacebookComposer, TheOnlyRefusedChangeIsAnEmptyInsertAtTheStart) {
    auto composer = JQFacebookView::initWithFrame(ui::Rect(0, 0, 320, 480), "abc", nullptr);
    auto& tv = *composer->textView();
    EXPECT_FALSE(composer->shouldChangeTextInRange(tv, ns::Range{0, 0}, ""));
    EXPECT_TRUE(composer->shouldChangeTextInRange(tv, ns::Range{0, 1}, ""));
    EXPECT_TRUE(composer->shouldChangeTextInRange(tv, ns::Range{3, 0}, ""));
    EXPECT_TRUE(composer->shouldChangeTextInRange(tv, ns::Range{0, 0}, "x"));
}

TEST(Twitter, TheTextIsShortenedUntilTheComposerTakesIt) {
    ns::Clock::setVirtual(true);
    auto root = ns::make<ui::ViewController>();
    auto window = t::showWindow(root);
    int done = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(TWITTERPOSTDONE, ns::Value(),
                                                                     [&](const ns::Notification&) { ++done; });
    std::string text(140, 'a');
    text += "\xc3\xa9"; // one character more, two bytes
    JQTwitter::postTweet(text, root);
    t::settle();
    auto composer = std::dynamic_pointer_cast<sys::TweetComposeViewController>(root->presentedViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->tweet().text, std::string(140, 'a'));
    composer->finishWithResult(sys::TweetComposeResult::Cancelled);
    t::wait(1);
    EXPECT_EQ(done, 0);
    EXPECT_FALSE(root->presentedViewController());

    JQTwitter::postTweet("Listening to a song #app", root);
    t::settle();
    composer = std::dynamic_pointer_cast<sys::TweetComposeViewController>(root->presentedViewController());
    ASSERT_TRUE(composer);
    EXPECT_EQ(composer->tweet().text, "Listening to a song #app");
    composer->finishWithResult(sys::TweetComposeResult::Done);
    t::wait(1);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(root->presentedViewController());
    ASSERT_EQ(sys::TweetComposeViewController::sentTweets().size(), 1u);
    ns::NotificationCenter::defaultCenter().removeObserver(token);
}
