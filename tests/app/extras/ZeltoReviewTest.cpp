// The rating prompt: launches and returns counted, rules read from a settings
// list on a local server, the schedule on the virtual clock, and what each answer
// stores.
#include <gtest/gtest.h>

#include "extras/news/ZeltoNews.h"
#include "extras/review/ZeltoReview.h"
#include "extras/review/ZeltoReviewAlertView.h"
#include "foundation/Bundle.h"
#include "foundation/Clock.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Localized.h"
#include "foundation/Strings.h"
#include "foundation/Container.h"
#include "foundation/Notification.h"
#include "foundation/PropertyList.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "net/Reachability.h"
#include "support/Fresh.h"
#include "support/TempDir.h"
#include "support/TestHTTPServer.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/Layer.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;
using Override = net::Reachability::Override;

namespace {

constexpr double kDay = 86400;

std::string plist(const ns::Value& v) {
    auto b = ns::PropertyList::write(v, ns::PropertyList::Format::XML);
    return std::string(b.begin(), b.end());
}

ns::Ref<ns::UserDefaults> defaults() { return ns::UserDefaults::standardUserDefaults(); }

// A new process on a new container, for the next row of a table.
void freshProcess() {
    ns::Singletons::resetAll();
    support::tearDownContainer();
    support::tearDownRunLoop();
    support::setUpRunLoop();
    support::setUpContainer();
}

struct ReviewFixture {
    support::TempDir bundle{"review-bundle"};
    support::TestHTTPServer server;
    std::mutex mutex;
    support::TestHTTPResponse settings = support::TestHTTPResponse::error(404);
    int cancels = 0, dislikes = 0;
    bool canShow = true;

    ReviewFixture() {
        ns::Clock::setVirtual(true);
        net::Reachability::setOverride(Override::WiFi);
        setVersion("1.2");
        server.route("/Nuvalk/help/1.2/zeltoreview.plist", [this](const support::TestHTTPRequest&) {
            std::lock_guard l(mutex);
            return settings;
        });
        t::showWindow(ns::make<ui::ViewController>());
        ZeltoReview::load();
        ZeltoReview::setITunesId("123456");
        ZeltoReview::setEnable(true);
        ZeltoReview::setCancelActionBlock([this] { ++cancels; });
        ZeltoReview::setDislikeActionBlock([this] { ++dislikes; });
        ZeltoReview::setCanShowReviewBlock([this] { return canShow; });
    }
    ~ReviewFixture() { net::Reachability::setOverride(Override::None); }

    void setVersion(const std::string& v) {
        ns::PropertyList::writeFile(ns::Value::dict({{"CFBundleShortVersionString", ns::Value(v)}}),
                                    bundle.path() + "/Info.plist", ns::PropertyList::Format::XML);
        ns::Singleton<ns::Bundle>::set(ns::make<ns::Bundle>(bundle.path()));
    }
    void serve(const ns::Value& dict) {
        std::lock_guard l(mutex);
        settings = support::TestHTTPResponse::text(plist(dict), "text/xml");
    }
    void serve(support::TestHTTPResponse r) {
        std::lock_guard l(mutex);
        settings = std::move(r);
    }
    void connect() {
        ZeltoReview::setSettingsURL(server.url("/Nuvalk/help/1.2/zeltoreview.plist"));
        settle();
    }
    // Waits for a settings download to end.
    void settle() {
        ASSERT_TRUE(t::runUntil([] { return !ZeltoReview::shared()->isLoadingSettings(); }));
        t::settle();
    }
    void launch() {
        ui::Application::sharedApplication()->launch();
        settle();
    }
    // Away and back after the given time.
    void comeBack(double after = 60) {
        auto app = ui::Application::sharedApplication();
        app->enterBackground();
        t::wait(after);
        app->enterForeground();
        settle();
    }
    static std::string alertTitle() {
        auto a = ui::AlertView::topAlert();
        return a ? a->title() : "";
    }
    // Lets a delayed prompt come up.
    static void waitForPrompt(double seconds = 1.5) { t::wait(seconds); }
    static std::int64_t counter() { return defaults()->integerForKey(ZeltoReviewLaunchCounterKey); }
};

} // namespace

TEST(ZeltoReview, DailyRuleWaitsForTheDayAfterTheFirstLaunchAndOnceADay) {
    ReviewFixture f;
    f.connect();
    f.launch();
    EXPECT_EQ(ReviewFixture::counter(), 1);
    EXPECT_EQ(defaults()->stringForKey(ZeltoReviewFirstShownForVersionKey), "1.2");
    EXPECT_TRUE(defaults()->objectForKey(ZeltoReviewFirstLaunchDateKey).isDate());
    EXPECT_EQ(ReviewFixture::alertTitle(), "") << "the day of the first launch";

    f.comeBack(kDay);
    EXPECT_EQ(ReviewFixture::counter(), 2);
    ASSERT_EQ(ReviewFixture::alertTitle(), "Like this app?");
    EXPECT_EQ(ui::AlertView::topAlert()->message(), "Please rate it on the App Store!");
    EXPECT_TRUE(ZeltoReview::isAlertShown());
    ASSERT_TRUE(t::tap("Later"));
    t::settle();
    EXPECT_EQ(f.cancels, 1);
    EXPECT_FALSE(defaults()->boolForKey(ZeltoReviewShownKey));
    // Scheduled until the application leaves: the news stay quiet meanwhile.
    EXPECT_TRUE(ZeltoReview::isAlertShown());
    EXPECT_TRUE(ZeltoNews::sharedNews()->isAnyOtherModuleShowingAlert());

    f.comeBack(60);
    EXPECT_FALSE(ZeltoReview::isAlertShown());
    EXPECT_EQ(ReviewFixture::alertTitle(), "") << "shown today already";
    f.comeBack(kDay);
    EXPECT_EQ(ReviewFixture::alertTitle(), "Like this app?");
}

TEST(ZeltoReview, RateItOpensTheReviewPageAndSilencesThePromptUntilTheVersionChanges) {
    ReviewFixture f;
    f.connect();
    f.launch();
    f.comeBack(kDay);
    ASSERT_EQ(ReviewFixture::alertTitle(), "Like this app?");
    ASSERT_TRUE(t::tap("Rate it!"));
    t::settle();
    auto opened = ui::Application::sharedApplication()->openedURLs();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], ZeltoReview::reviewURL());
    EXPECT_NE(opened[0].find("id=123456"), std::string::npos);
    EXPECT_TRUE(defaults()->boolForKey(ZeltoReviewShownKey));
    EXPECT_EQ(defaults()->stringForKey(ZeltoReviewShownForVersionKey), "1.2");

    for (int i = 0; i < 3; ++i) {
        f.comeBack(kDay);
        EXPECT_EQ(ReviewFixture::alertTitle(), "") << "day " << i;
    }
    std::int64_t count = ReviewFixture::counter();
    auto first = defaults()->objectForKey(ZeltoReviewFirstLaunchDateKey);
    f.setVersion("1.3");
    f.comeBack(kDay);
    EXPECT_EQ(ReviewFixture::alertTitle(), "Like this app?");
    EXPECT_FALSE(defaults()->boolForKey(ZeltoReviewShownKey));
    EXPECT_EQ(ReviewFixture::counter(), count + 1);
    EXPECT_EQ(defaults()->objectForKey(ZeltoReviewFirstLaunchDateKey), first);
}

TEST(ZeltoReview, OnlyTheFirstActivationAndReturnsFromTheBackgroundAttemptThePrompt) {
    ReviewFixture f;
    f.connect();
    f.launch();
    t::wait(kDay);
    auto app = ui::Application::sharedApplication();
    // A plain activation (after a system alert) does not.
    app->resignActive();
    app->becomeActive();
    f.settle();
    EXPECT_EQ(ReviewFixture::alertTitle(), "");
    f.comeBack(1);
    EXPECT_EQ(ReviewFixture::alertTitle(), "Like this app?");
}

TEST(ZeltoReview, NothingWithoutNetworkStoreIdOrPermissionAndRateNeedsTheNetwork) {
    struct Case {
        const char* name;
        std::function<void(ReviewFixture&)> set;
    };
    const Case cases[] = {
        {"offline", [](ReviewFixture&) { net::Reachability::setOverride(Override::Offline); }},
        {"no store id", [](ReviewFixture&) { ZeltoReview::setITunesId(""); }},
        {"disabled", [](ReviewFixture&) { ZeltoReview::setEnable(false); }},
        {"can-show says no", [](ReviewFixture& f) { f.canShow = false; }},
    };
    for (const auto& c : cases) {
        {
            ReviewFixture f;
            f.connect();
            f.launch();
            c.set(f);
            f.comeBack(kDay);
            EXPECT_EQ(ReviewFixture::alertTitle(), "") << c.name;
        }
        freshProcess();
    }
    ReviewFixture f;
    f.connect();
    f.launch();
    f.comeBack(kDay);
    ASSERT_EQ(ReviewFixture::alertTitle(), "Like this app?");
    net::Reachability::setOverride(Override::Offline);
    ASSERT_TRUE(t::tap("Rate it!"));
    t::settle();
    EXPECT_TRUE(ui::Application::sharedApplication()->openedURLs().empty());
    EXPECT_FALSE(defaults()->boolForKey(ZeltoReviewShownKey));
}

TEST(ZeltoReview, IntervalModeNeedsMoreRunsThanTheCountAndWaitsTheDrawnInterval) {
    ReviewFixture f;
    // Mixed-case keys are read in lower case.
    f.serve(ns::Value::dict({{"Mode", ns::Value("interval")},
                             {"appRunsCount", ns::Value(3)},
                             {"minInterval", ns::Value(kDay)},
                             {"maxInterval", ns::Value(kDay)},
                             {"title", ns::Value("Enjoying it?")},
                             {"ok", ns::Value("Sure")},
                             {"cancel", ns::Value("Not now")}}));
    f.connect();
    EXPECT_EQ(defaults()->stringForKey(ZeltoReviewModeKey), "interval");
    EXPECT_EQ(defaults()->integerForKey(ZeltoReviewIntervalKey), 86400);
    EXPECT_TRUE(defaults()->objectForKey(ZeltoReviewSettingsKey)["apprunscount"].isNumber());
    f.launch();
    ReviewFixture::waitForPrompt();
    EXPECT_EQ(ReviewFixture::alertTitle(), "");
    f.comeBack();
    f.comeBack();
    ReviewFixture::waitForPrompt();
    EXPECT_EQ(ReviewFixture::counter(), 3);
    EXPECT_EQ(ReviewFixture::alertTitle(), "") << "three runs are not more than 3";
    f.comeBack();
    // No delay in the settings: the prompt comes 1 s after the decision.
    EXPECT_EQ(ReviewFixture::alertTitle(), "");
    EXPECT_TRUE(ZeltoReview::isAlertShown());
    ReviewFixture::waitForPrompt();
    ASSERT_EQ(ReviewFixture::alertTitle(), "Enjoying it?");
    EXPECT_TRUE(defaults()->objectForKey(ZeltoReviewDateKey).isDate());
    ASSERT_TRUE(t::tap("Not now"));
    t::settle();
    EXPECT_EQ(f.cancels, 1);

    f.comeBack(kDay - 120);
    ReviewFixture::waitForPrompt();
    EXPECT_EQ(ReviewFixture::alertTitle(), "") << "within the interval";
    f.comeBack(120);
    ReviewFixture::waitForPrompt();
    EXPECT_EQ(ReviewFixture::alertTitle(), "Enjoying it?");
}

TEST(ZeltoReview, FirstShowIntervalCountsCalendarDays) {
    ReviewFixture f;
    f.serve(ns::Value::dict({{"mode", ns::Value("interval")}, {"firstshowinterval", ns::Value(2)}}));
    f.connect();
    f.launch();
    f.comeBack(kDay);
    ReviewFixture::waitForPrompt();
    EXPECT_EQ(ReviewFixture::alertTitle(), "");
    f.comeBack(kDay);
    ReviewFixture::waitForPrompt();
    // Default texts where the settings give none.
    EXPECT_EQ(ReviewFixture::alertTitle(), "Like this app?");
}

TEST(ZeltoReview, DelaysAndIntervalsAreDrawnAndClamped) {
    struct Case {
        ns::Value::Dictionary settings;
        std::int64_t interval, delay;
    };
    const Case cases[] = {
        {{{"mininterval", ns::Value(kDay)}, {"maxinterval", ns::Value(kDay)}}, 86400, 0},
        {{{"mininterval", ns::Value(500)}, {"maxinterval", ns::Value(100)}}, 100, 0},
        {{{"mindelay", ns::Value(2000)}}, 0, 0},
        {{{"mindelay", ns::Value(2000)}, {"maxdelay", ns::Value(2000)}}, 0, 2000},
        {{{"mininterval", ns::Value(10.6)}, {"maxinterval", ns::Value("20")}}, 0, 0},
    };
    for (const auto& c : cases) {
        ns::Value s(c.settings);
        EXPECT_EQ(ZeltoReview::generateInterval(s), c.interval);
        EXPECT_EQ(ZeltoReview::generateDelay(s), c.delay);
    }
    ns::Value range = ns::Value::dict({{"mininterval", ns::Value(10)}, {"maxinterval", ns::Value(13)}});
    for (int i = 0; i < 50; ++i) {
        auto v = ZeltoReview::generateInterval(range);
        EXPECT_GE(v, 10);
        EXPECT_LT(v, 13);
    }
}

TEST(ZeltoReview, AStoredIntervalIsUsedBetweenOneSecondAndThirtyOneDays) {
    struct Case {
        std::int64_t stored;
        double since;
        bool due;
    };
    const Case cases[] = {{0, 2, true}, {0, 0.5, false}, {100 * 86400, 31 * kDay + 1, true}, {100 * 86400, 30 * kDay, false}};
    for (const auto& c : cases) {
        {
            ReviewFixture f;
            f.serve(ns::Value::dict({{"mode", ns::Value("interval")}}));
            f.connect();
            f.launch();
            auto d = defaults();
            d->setInteger(c.stored, ZeltoReviewIntervalKey);
            d->setObject(ns::Value(ns::Date::sinceNow(-c.since)), ZeltoReviewDateKey);
            EXPECT_EQ(ZeltoReview::shared()->canShowAlertView(), c.due) << c.stored << " " << c.since;
        }
        freshProcess();
    }
}

TEST(ZeltoReview, ALongDelayShowsThePromptTenMinutesAfterTheDecision) {
    ReviewFixture f;
    f.serve(ns::Value::dict({{"mode", ns::Value("interval")}, {"mindelay", ns::Value(2000)}, {"maxdelay", ns::Value(2000)}}));
    f.connect();
    // The interval rules have no first-day pause: the launch decides at once.
    f.launch();
    t::wait(599);
    EXPECT_EQ(ReviewFixture::alertTitle(), "");
    t::wait(2);
    EXPECT_EQ(ReviewFixture::alertTitle(), "Like this app?");
}

TEST(ZeltoReview, DislikeButtonOpensItsPageOrRunsTheBlock) {
    struct Case {
        const char* name;
        bool url, block;
        int buttons;
        const char* otherURL = nullptr;
    };
    const Case cases[] = {{"page", true, true, 3},
                          {"block", false, true, 3},
                          {"neither", false, false, 2},
                          {"no web page", false, false, 2, "tel:123"}};
    for (const auto& c : cases) {
        freshProcess();
        ReviewFixture f;
        if (!c.block) ZeltoReview::setDislikeActionBlock(nullptr);
        ns::Value::Dictionary s{{"mode", ns::Value("interval")}, {"dislike", ns::Value("Not really")}};
        if (c.url) s["dislike_url"] = ns::Value(f.server.url("/feedback"));
        if (c.otherURL) s["dislike_url"] = ns::Value(c.otherURL);
        f.serve(ns::Value(s));
        f.connect();
        f.launch();
        f.comeBack(kDay);
        ReviewFixture::waitForPrompt();
        auto alert = ui::AlertView::topAlert();
        ASSERT_TRUE(alert) << c.name;
        EXPECT_EQ(alert->numberOfButtons(), c.buttons) << c.name;
        if (c.buttons == 2) {
            EXPECT_FALSE(std::dynamic_pointer_cast<ZeltoReviewAlertView>(alert)) << c.name;
            continue;
        }
        auto review = std::dynamic_pointer_cast<ZeltoReviewAlertView>(alert);
        ASSERT_TRUE(review);
        // The rows carry the texts; the alert's own button titles stay blank.
        EXPECT_EQ(alert->buttonTitleAtIndex(0), "");
        ASSERT_TRUE(review->likeCover());
        EXPECT_EQ(review->likeCover()->titleForState(ui::ControlStateNormal), "Rate it!");
        EXPECT_TRUE(review->likeCover()->imageForState(ui::ControlStateNormal));
        EXPECT_EQ(alert->buttonViews()[2]->titleForState(ui::ControlStateNormal), "Later");
        ASSERT_TRUE(t::tap("Not really")) << c.name;
        t::settle();
        EXPECT_TRUE(defaults()->boolForKey(ZeltoReviewShownKey)) << c.name;
        auto opened = ui::Application::sharedApplication()->openedURLs();
        if (c.url) {
            ASSERT_EQ(opened.size(), 1u);
            EXPECT_EQ(opened[0], f.server.url("/feedback"));
            EXPECT_EQ(f.dislikes, 0);
        } else {
            EXPECT_TRUE(opened.empty());
            EXPECT_EQ(f.dislikes, 1);
        }
        EXPECT_FALSE(ZeltoReview::shared()->alertView());
    }
}

TEST(ZeltoReview, ASystemCancelOfTheRestyledAlertCountsAsLater) {
    ReviewFixture f;
    f.serve(ns::Value::dict({{"mode", ns::Value("interval")}, {"dislike", ns::Value("No")}}));
    f.connect();
    f.launch();
    ReviewFixture::waitForPrompt();
    auto alert = ui::AlertView::topAlert();
    ASSERT_TRUE(std::dynamic_pointer_cast<ZeltoReviewAlertView>(alert));
    alert->cancelBySystem();
    t::settle();
    EXPECT_EQ(f.cancels, 1);
    EXPECT_FALSE(ZeltoReview::shared()->alertView());
    EXPECT_FALSE(defaults()->boolForKey(ZeltoReviewShownKey));
}

TEST(ZeltoReview, TheRateRowOfTheRestyledAlertRates) {
    ReviewFixture f;
    f.serve(ns::Value::dict({{"mode", ns::Value("interval")}, {"dislike", ns::Value("No")}}));
    f.connect();
    f.launch();
    f.comeBack(kDay);
    ReviewFixture::waitForPrompt();
    ASSERT_TRUE(t::tap("Rate it!"));
    t::settle();
    EXPECT_EQ(ui::Application::sharedApplication()->openedURLs().size(), 1u);
    EXPECT_EQ(f.dislikes, 0);
    EXPECT_TRUE(defaults()->boolForKey(ZeltoReviewShownKey));
}

TEST(ZeltoReview, AnUpdatedApplicationUsesTheUpdatedTexts) {
    ReviewFixture f;
    f.serve(ns::Value::dict({{"mode", ns::Value("interval")},
                             {"title", ns::Value("Plain")},
                             {"updated_title", ns::Value("Updated")},
                             {"message", ns::Value("Same message")}}));
    f.connect();
    f.launch();
    f.comeBack(kDay);
    ReviewFixture::waitForPrompt();
    EXPECT_EQ(ReviewFixture::alertTitle(), "Plain");
    ASSERT_TRUE(t::tap("Later"));
    // A new short version counts as an update from then on.
    f.setVersion("1.3");
    f.comeBack(kDay);
    ReviewFixture::waitForPrompt();
    EXPECT_EQ(ReviewFixture::alertTitle(), "Updated");
    EXPECT_EQ(ui::AlertView::topAlert()->message(), "Same message");
    EXPECT_TRUE(defaults()->boolForKey(ZeltoReviewAlwaysUpdateKey));
}

TEST(ZeltoReview, BadOrFailedSettingsKeepTheStoredOnes) {
    ReviewFixture f;
    ns::Value good = ns::Value::dict({{"mode", ns::Value("interval")}, {"mininterval", ns::Value(5)}, {"maxinterval", ns::Value(5)}});
    f.serve(good);
    f.connect();
    auto stored = defaults()->objectForKey(ZeltoReviewSettingsKey);
    ASSERT_TRUE(stored.isDict());
    const support::TestHTTPResponse bad[] = {
        support::TestHTTPResponse::error(500),
        support::TestHTTPResponse::text("", "text/xml"),
        support::TestHTTPResponse::text("not a list", "text/xml"),
        support::TestHTTPResponse::text(plist(ns::Value::array({ns::Value(1)})), "text/xml"),
    };
    for (const auto& r : bad) {
        f.serve(r);
        ZeltoReview::shared()->updateSettings();
        f.settle();
        EXPECT_EQ(defaults()->objectForKey(ZeltoReviewSettingsKey), stored);
        EXPECT_EQ(defaults()->stringForKey(ZeltoReviewModeKey), "interval");
    }
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(ns::Container::temporaryDirectory() + "/zltmp"));
    // Settings without a mode fall back to the daily rule.
    f.serve(ns::Value::dict({{"title", ns::Value("x")}}));
    ZeltoReview::shared()->updateSettings();
    f.settle();
    EXPECT_TRUE(defaults()->objectForKey(ZeltoReviewModeKey).isNull());
}

TEST(ZeltoReview, ReviewURLFollowsTheSystemVersion) {
    ReviewFixture f;
    struct Case {
        const char* system;
        const char* prefix;
        const char* contains;
    };
    const Case cases[] = {
        {"6.1", "itms-apps://", "viewContentsUserReviews?type=Purple+Software&id=123456"},
        {"7.0.3", "http://", "/app/id123456"},
        {"7.1", "itms-apps://", "viewContentsUserReviews?type=Purple+Software&id=123456"},
        {"8.0", "itms-apps://", "/WebObjects/MZStore.woa/wa/"},
    };
    for (const auto& c : cases) {
        ui::Device::currentDevice()->setSystemVersion(c.system);
        std::string url = ZeltoReview::reviewURL();
        EXPECT_EQ(url.rfind(c.prefix, 0), 0u) << c.system << " " << url;
        EXPECT_NE(url.find(c.contains), std::string::npos) << c.system << " " << url;
    }
}

TEST(ZeltoReview, KeysWithLanguageAndCountryAreLookedUpInLowerCase) {
    ReviewFixture f;
    ns::Locale::setCurrentLocale("de_DE");
    auto keys = ZeltoNews::localizedKeys("title", true);
    ASSERT_EQ(keys.size(), 6u);
    for (auto& k : keys) EXPECT_EQ(k, ns::strings::lowercase(k));
    EXPECT_NE(keys[1], ZeltoNews::localizedKeys("title")[1]) << "the news keep the country's case";
    ns::Value s = ns::Value::dict({{"title", ns::Value("plain")}, {keys[1], ns::Value("local")}});
    EXPECT_EQ(ZeltoReview::getKey(s, "title").asString(), "local");
    EXPECT_EQ(ZeltoReview::getKey(ns::Value::dict({{"title", ns::Value("plain")}}), "title").asString(), "plain");
}

TEST(ZeltoReview, BelowSevenTheButtonsCarryTheirTextsAndTheFlatLookWithTheStyleFlag) {
    ui::Device::currentDevice()->setSystemVersion("6.1");
    for (bool flat : {false, true}) {
        auto alert = ZeltoReviewAlertView::alertViewWithTitle("T", "M", "Like", std::string("Meh"), "Later",
                                                              nullptr, flat, ui::Color::redColor());
        alert->show();
        t::settle();
        ASSERT_EQ(alert->numberOfButtons(), 3);
        EXPECT_EQ(alert->buttonViews()[0]->titleForState(ui::ControlStateNormal), "Like");
        EXPECT_EQ(alert->buttonViews()[1]->titleForState(ui::ControlStateNormal), "Meh");
        EXPECT_EQ(alert->buttonViews()[2]->titleForState(ui::ControlStateNormal), "Later");
        EXPECT_TRUE(alert->buttonViews()[0]->imageForState(ui::ControlStateNormal));
        auto bg = alert->backgroundColor();
        EXPECT_EQ(bg && bg->isEqual(ui::Color::colorWithWhite(0.867, 1)), flat);
        alert->dismissWithClickedButtonIndex(2, false);
        t::settle();
    }
}
