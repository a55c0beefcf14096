// News messages: lists from a local server, filtered, shown as alerts on their
// schedule on the virtual clock, remembered across relaunches.
#include <gtest/gtest.h>

#include <fstream>

#include "NewsTestSupport.h"
#include "foundation/Clock.h"
#include "foundation/DataIO.h"
#include "foundation/Date.h"
#include "foundation/FileManager.h"
#include "foundation/Locale.h"
#include "foundation/Notification.h"
#include "foundation/PropertyList.h"
#include "foundation/TimeZone.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/Screen.h"
#include "uikit/testing/Testing.h"

using newstest::message;
using newstest::NewsFixture;

namespace {

std::size_t cacheLines() {
    auto text = ns::DataIO::readText(ZeltoNews::cachePath());
    if (!text) return 0;
    return std::size_t(std::count(text->begin(), text->end(), '\n'));
}

} // namespace

TEST(ZeltoNews, ShowsEachMessageInTurnAndNotAgainAfterARelaunch) {
    NewsFixture f;
    f.server.setList(ns::Value::array({message("First"), message("Second")}));
    f.update();
    auto requests = f.server.server.requestsFor(newstest::kListPath);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(f.alertTitle(), "First");
    EXPECT_TRUE(f.news->isAlertShown());
    EXPECT_EQ(ui::AlertView::topAlert()->message(), "About First");
    // Without a link the alert has the cancel button only.
    EXPECT_EQ(ui::AlertView::topAlert()->numberOfButtons(), 1);
    EXPECT_EQ(f.cancelAll(), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(f.recorder->cycles, 1);
    EXPECT_EQ(cacheLines(), 2u);

    f.relaunch();
    f.update();
    EXPECT_EQ(f.alertTitle(), "");
    EXPECT_TRUE(f.news->loadedNews().empty());
    // A new message on the list still comes.
    f.server.setList(ns::Value::array({message("First"), message("Second"), message("Third")}));
    f.update();
    EXPECT_EQ(f.cancelAll(), (std::vector<std::string>{"Third"}));
}

TEST(ZeltoNews, AHandledMessageStaysHandledInAnotherTimeZoneAndLanguage) {
    // A message with dates: their text differs between these places and languages.
    ns::Value::Dictionary dated{{"start", ns::Value(ns::Date::sinceNow(-86400))},
                                {"end", ns::Value(ns::Date::sinceNow(86400))}};
    struct Place {
        const char* zone;
        const char* locale;
    };
    const Place first{"Europe/Berlin", "en_US"};
    const Place others[] = {{"America/New_York", "en_US"}, {"Europe/Berlin", "de_DE"}, {"Asia/Tokyo", "ja_JP"}};
    auto settle = [](const Place& p) {
        ASSERT_TRUE(ns::TimeZone::setDefault(p.zone));
        ns::Locale::setCurrentLocale(p.locale);
    };
    NewsFixture f;
    settle(first);
    f.server.setList(ns::Value::array({message("Dated", dated)}));
    f.update();
    EXPECT_EQ(f.cancelAll(), (std::vector<std::string>{"Dated"}));
    for (const auto& p : others) {
        f.relaunch();
        settle(p);
        f.update();
        EXPECT_EQ(f.alertTitle(), "") << "shown again in " << p.zone << " " << p.locale;
    }
    ns::TimeZone::resetDefault();
}

TEST(ZeltoNews, CacheLinesOfTheLocalizedDateFormStillCount) {
    NewsFixture f;
    ASSERT_TRUE(ns::TimeZone::setDefault("Europe/Berlin"));
    auto record = message("Old", {{ZeltoNewsMessageStartDateKey, ns::Value(ns::Date::fromReference(1000))}});
    std::string legacy = ZeltoNews::digestOfRecord(record, true);
    ASSERT_NE(legacy, ZeltoNews::digestOfRecord(record));
    EXPECT_FALSE(ZeltoNews::checkIfMessageWasAlreadyShown(record));
    std::ofstream(ZeltoNews::cachePath(), std::ios::app) << legacy << "\n";
    EXPECT_TRUE(ZeltoNews::checkIfMessageWasAlreadyShown(record));
    ns::TimeZone::resetDefault();
}

TEST(ZeltoNews, WhileAnAlertIsUpUpdatesDoNothing) {
    NewsFixture f;
    f.server.setList(ns::Value::array({message("Only")}));
    f.update();
    ASSERT_EQ(f.alertTitle(), "Only");
    f.news->update();
    ui::testing::wait(1);
    EXPECT_EQ(f.server.server.requestCount(), 1u);
    EXPECT_EQ(ZeltoNews::runCounter(), 1u);
}

TEST(ZeltoNews, DateWindowHoldsMessagesBackOrDropsThem) {
    NewsFixture f;
    ns::Date now = ns::Date::now();
    f.server.setList(ns::Value::array({
        message("Later", {{"start", ns::Value(ns::Date::sinceNow(3600))}}),
        message("Over", {{"end", ns::Value(now)}}),
        message("Now", {{"start", ns::Value(ns::Date::sinceNow(-10))}, {"end", ns::Value(ns::Date::sinceNow(60))}}),
    }));
    f.update();
    EXPECT_EQ(f.cancelAll(), (std::vector<std::string>{"Now"}));
    // An hour on, the held message is due and the ended one still never comes.
    ns::Clock::advance(3601);
    f.update();
    EXPECT_EQ(f.cancelAll(), (std::vector<std::string>{"Later"}));
}

TEST(ZeltoNews, LocalizedKeysPickTheMostSpecificEntry) {
    ui::Screen::mainScreen()->setSize({320, 568});
    ui::Screen::mainScreen()->setScale(2);
    ns::Locale::setCurrentLocale("pt_BR");
    EXPECT_EQ(ZeltoNews::localizedKeys("title"),
              (std::vector<std::string>{"title_pt_BR_640x1136", "title_pt_BR", "title_pt_640x1136", "title_pt",
                                        "title_640x1136", "title"}));
    struct Case {
        const char* locale;
        const char* expected;
    } cases[] = {{"de_DE", "Hallo"}, {"de_AT", "Servus"}, {"en_US", "Hello"}, {"fr_FR", "Hello"}};
    auto entry = ns::Value::dict({{"title", ns::Value("Hello")},
                                  {"title_de", ns::Value("Hallo")},
                                  {"title_de_AT", ns::Value("Servus")},
                                  {"text", ns::Value("t")}});
    for (auto& c : cases) {
        ns::Locale::setCurrentLocale(c.locale);
        EXPECT_EQ(ZeltoNews::localizedValue(entry, "title").asString(), c.expected) << c.locale;
    }
}

TEST(ZeltoNews, GermanSpeakersGetTheGermanTitle) {
    ns::Locale::setCurrentLocale("de_DE");
    NewsFixture f;
    f.server.setList(ns::Value::array({ns::Value::dict(
        {{"title", ns::Value("News")}, {"title_de", ns::Value("Neuigkeiten")}, {"text", ns::Value("x")}})}));
    f.update();
    EXPECT_EQ(f.alertTitle(), "Neuigkeiten");
}

TEST(ZeltoNews, RunCounterHoldsAMessageUntilTheThirdUpdate) {
    NewsFixture f;
    f.server.setList(ns::Value::array({message("Third run", {{"counter", ns::Value(3)}})}));
    for (int run = 1; run <= 2; ++run) {
        f.update();
        EXPECT_EQ(f.alertTitle(), "") << run;
    }
    f.relaunch(); // the counter survives a restart
    f.update();
    EXPECT_EQ(ZeltoNews::runCounter(), 3u);
    EXPECT_EQ(f.alertTitle(), "Third run");
}

TEST(ZeltoNews, GateLimitsTheCycle) {
    struct Case {
        ns::Value gate;
        std::vector<std::string> firstCycle;
    } cases[] = {{ns::Value(1), {"A"}}, {ns::Value(0), {"A", "B"}}, {ns::Value("1"), {"A", "B"}}};
    for (auto& c : cases) {
        NewsFixture f;
        ZeltoNews::clearCache();
        f.server.setList(ns::Value::array({ns::Value::dict({{"gate", c.gate}}), message("A"), message("B")}));
        f.update();
        EXPECT_EQ(f.cancelAll(), c.firstCycle) << c.gate.description();
        if (c.firstCycle.size() == 1) {
            // The second waits for the next update.
            f.update();
            EXPECT_EQ(f.cancelAll(), (std::vector<std::string>{"B"}));
        }
    }
}

TEST(ZeltoNews, RepeatAndAlwaysDecideWhatIsMarkedShown) {
    struct Case {
        const char* what;
        ns::Value::Dictionary flags;
        bool action;     // the action button rather than cancel
        bool comesAgain; // on the next update
    } cases[] = {
        {"plain, cancelled", {}, false, false},
        {"repeat, cancelled", {{"repeat", ns::Value(true)}}, false, true},
        {"repeat, action", {{"repeat", ns::Value(true)}}, true, false},
        {"always, cancelled", {{"always", ns::Value(true)}}, false, true},
        {"always, action", {{"always", ns::Value(true)}}, true, true},
    };
    for (auto& c : cases) {
        NewsFixture f;
        ZeltoNews::clearCache();
        auto flags = c.flags;
        flags["link"] = ns::Value("https://news.example/page");
        flags["ok"] = ns::Value("Read");
        f.server.setList(ns::Value::array({message("M", flags)}));
        f.update();
        ASSERT_EQ(f.alertTitle(), "M") << c.what;
        f.tap(c.action ? "Read" : "Cancel");
        f.update();
        EXPECT_EQ(f.alertTitle(), c.comesAgain ? "M" : "") << c.what;
        f.news->clearAndHideAlert();
    }
}

TEST(ZeltoNews, ActionOpensOnlyWebLinks) {
    struct Case {
        const char* link;
        bool opened;
    } cases[] = {{"https://news.example/a?b=1", true},
                 {"http://news.example/", true},
                 {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false},
                 {"not a url at all", false}};
    NewsFixture f;
    for (auto& c : cases) {
        f.server.setList(ns::Value::array({message(c.link, {{"link", ns::Value(c.link)}, {"always", ns::Value(true)}})}));
        f.update();
        ASSERT_EQ(f.alertTitle(), c.link);
        auto before = ui::Application::sharedApplication()->openedURLs().size();
        f.tap("Ok");
        EXPECT_EQ(ui::Application::sharedApplication()->openedURLs().size() - before, c.opened ? 1u : 0u) << c.link;
    }
}

TEST(ZeltoNews, QueueShowsOneMessageAnUpdateInTurn) {
    struct Case {
        bool always;
        std::vector<std::string> order;
    } cases[] = {{true, {"Q1", "Q2", "Q3", "Q1"}}, {false, {"Q1", "Q3", "Q2"}}};
    for (auto& c : cases) {
        NewsFixture f;
        ZeltoNews::clearCache();
        ns::Value::Dictionary flags{{"queue", ns::Value(" tips\n")}};
        if (c.always) flags["always"] = ns::Value(true);
        f.server.setList(ns::Value::array({message("Plain"), message("Q1", flags), message("Q2", flags),
                                           message("Q3", flags)}));
        std::vector<std::string> seen;
        for (std::size_t i = 0; i < c.order.size(); ++i) {
            f.update();
            for (auto& t : f.cancelAll())
                if (t != "Plain") seen.push_back(t);
        }
        EXPECT_EQ(seen, c.order) << c.always;
        EXPECT_EQ(f.news->queuesInfo()["URLS"].asString(), ZeltoNews::digestOfList({f.server.listURL()}));
    }
}

TEST(ZeltoNews, QueueDelayComesAtOnceFirstAndLaterAfterAnotherMessage) {
    NewsFixture f;
    auto settings = ns::Value::dict({{"queues", ns::Value::array({ns::Value::dict(
                                                    {{"name", ns::Value("slow")}, {"timeout", ns::Value(30)}}),
                                                ns::Value("junk")})}});
    // Only the slow queue: its message comes at once.
    f.server.setList(ns::Value::array({settings, message("Slow", {{"queue", ns::Value("slow")}})}));
    f.update();
    EXPECT_EQ(f.alertTitle(), "Slow");
    f.cancelAll();

    // After another message the queue waits its 30 s.
    ZeltoNews::clearCache();
    f.server.setList(ns::Value::array({settings, message("Plain"), message("Slow", {{"queue", ns::Value("slow")}})}));
    f.update();
    ASSERT_EQ(f.alertTitle(), "Plain");
    f.tap("Cancel");
    EXPECT_EQ(f.alertTitle(), "");
    EXPECT_TRUE(f.news->hasQueueTimer());
    ui::testing::wait(29);
    EXPECT_EQ(f.alertTitle(), "");
    ui::testing::wait(1.2);
    EXPECT_EQ(f.alertTitle(), "Slow");
}

TEST(ZeltoNews, CanShowHandlerAnsweringNoAsksAgainEverySecond) {
    NewsFixture f;
    int asked = 0;
    bool allow = false;
    ZeltoNews::setCanIShowAlertViewRightNowHandler([&](ZeltoNews& n) {
        EXPECT_EQ(&n, f.news.get());
        ++asked;
        return allow;
    });
    f.server.setList(ns::Value::array({message("Pending")}));
    f.news->update();
    ASSERT_TRUE(ui::testing::runUntil([&] { return asked == 1; }));
    ui::testing::wait(3.05);
    EXPECT_EQ(asked, 4);
    EXPECT_EQ(f.alertTitle(), "");
    EXPECT_TRUE(f.news->hasRetryTimer());
    allow = true;
    ui::testing::wait(1.2);
    EXPECT_EQ(f.alertTitle(), "Pending");
    // clear() ends the asking.
    ZeltoNews::setCanIShowAlertViewRightNowHandler([&](ZeltoNews&) { return ++asked, false; });
}

TEST(ZeltoNews, AnotherModulesAlertEndsTheCycleWithoutShowing) {
    NewsFixture f;
    bool other = true;
    ZeltoNews::setOtherModuleAlertQuery([&] { return other; });
    f.server.setList(ns::Value::array({message("Held")}));
    f.update();
    EXPECT_EQ(f.alertTitle(), "");
    EXPECT_EQ(f.recorder->cycles, 1);
    EXPECT_TRUE(f.news->loadedNews().empty());
    other = false;
    f.update();
    EXPECT_EQ(f.alertTitle(), "Held");
}

TEST(ZeltoNews, ClearStopsTheRetriesAndBackgroundClosesTheAlert) {
    NewsFixture f;
    int asked = 0;
    ZeltoNews::setCanIShowAlertViewRightNowHandler([&](ZeltoNews&) { return ++asked, false; });
    f.server.setList(ns::Value::array({message("A")}));
    f.news->update();
    ASSERT_TRUE(ui::testing::runUntil([&] { return asked == 1; }));
    f.news->clear();
    ui::testing::wait(5);
    EXPECT_EQ(asked, 1);

    ZeltoNews::setCanIShowAlertViewRightNowHandler(nullptr);
    ZeltoNews::load();
    f.update();
    ASSERT_EQ(f.alertTitle(), "A");
    ns::NotificationCenter::defaultCenter().post(ui::ApplicationDidEnterBackgroundNotification);
    ui::testing::settle();
    EXPECT_EQ(f.alertTitle(), "");
    EXPECT_FALSE(f.news->isAlertShown());
    EXPECT_TRUE(f.news->loadedNews().empty());
    // Not handled, so it comes again.
    EXPECT_EQ(cacheLines(), 0u);
    f.update();
    EXPECT_EQ(f.alertTitle(), "A");
}

TEST(ZeltoNews, SystemCancelMarksNothing) {
    NewsFixture f;
    f.server.setList(ns::Value::array({message("A"), message("B")}));
    f.update();
    ui::AlertView::topAlert()->cancelBySystem();
    ui::testing::wait(0.2);
    EXPECT_EQ(f.alertTitle(), "B");
    EXPECT_EQ(cacheLines(), 0u);
}

TEST(ZeltoNews, ADelegateThatTakesTheMessagesGetsThemAllMarked) {
    NewsFixture f;
    f.recorder->takeMessages = true;
    f.server.setList(ns::Value::array({message("A", {{"link", ns::Value("https://x.example/")}}), message("B")}));
    f.update();
    EXPECT_EQ(f.alertTitle(), "");
    ASSERT_EQ(f.recorder->taken.size(), 2u);
    EXPECT_EQ(f.recorder->taken[0][ZeltoNewsMessageTitleKey].asString(), "A");
    EXPECT_EQ(f.recorder->taken[0][ZeltoNewsMessageUrlKey].asString(), "https://x.example/");
    EXPECT_EQ(cacheLines(), 2u);
    EXPECT_TRUE(ZeltoNews::checkIfMessageWasAlreadyShown(f.recorder->taken[1]));
}

TEST(ZeltoNews, AutomaticModeUpdatesOnItsTimerWithoutCountingARun) {
    NewsFixture f;
    f.news->setUpdateInterval(3);
    EXPECT_EQ(f.news->updateInterval(), ZeltoNews::kMinUpdateInterval);
    f.news->setAutomaticMode(true);
    ui::testing::wait(9.5);
    EXPECT_EQ(f.server.server.requestCount(), 0u);
    f.server.setList(ns::Value::array({message("Timed")}));
    ASSERT_TRUE(ui::testing::runUntil([&] { return f.alertTitle() == "Timed"; }, 2));
    EXPECT_EQ(ZeltoNews::runCounter(), 0u);
    f.cancelAll();
    // The cycle's end starts the next period.
    EXPECT_TRUE(f.news->hasAutomaticTimer());
    f.news->setAutomaticMode(false);
    EXPECT_FALSE(f.news->hasAutomaticTimer());
}

TEST(ZeltoNews, ChangingTheURLListDropsTheQueueState) {
    NewsFixture f;
    auto flags = ns::Value::Dictionary{{"queue", ns::Value("q")}, {"always", ns::Value(true)}};
    f.server.setList(ns::Value::array({message("Q1", flags), message("Q2", flags)}));
    f.update();
    f.cancelAll();
    ASSERT_TRUE(ns::FileManager::defaultManager().fileExistsAtPath(ZeltoNews::queuesInfoSavePath()));
    auto saved = ns::PropertyList::readFile(ZeltoNews::queuesInfoSavePath());
    EXPECT_EQ(saved["indexes"]["q"].asInt(), 1);
    // The same list after a relaunch keeps the indexes: the next one comes.
    f.relaunch();
    f.update();
    EXPECT_EQ(f.cancelAll(), (std::vector<std::string>{"Q2"}));
    // Another list starts over.
    f.news->setUrls({f.server.listURL(), f.server.server.url("/other.plist")});
    EXPECT_TRUE(f.news->queuesInfo()["indexes"].isNull());
    f.update();
    EXPECT_EQ(f.cancelAll(), (std::vector<std::string>{"Q1"}));
}

TEST(ZeltoNews, OtherInstancesIgnoreCountersAndQueues) {
    NewsFixture f;
    auto other = ZeltoNews::init();
    ASSERT_FALSE(other->isSharedInstance());
    EXPECT_TRUE(f.news->isSharedInstance());
    EXPECT_EQ(ZeltoNews::sharedNews(), f.news);
    other->setUrls({f.server.listURL()});
    f.server.setList(ns::Value::array({message("Z", {{"queue", ns::Value("q")}, {"counter", ns::Value(99)}}),
                                       message("Y", {{"queue", ns::Value("q")}}), message("X")}));
    other->update();
    ASSERT_TRUE(ui::testing::runUntil([&] { return !other->isLoading(); }));
    ui::testing::wait(0.15);
    EXPECT_EQ(ZeltoNews::runCounter(), 0u);
    EXPECT_EQ(f.cancelAll(), (std::vector<std::string>{"Z", "Y", "X"}));
    other->clearAndHideAlert();
}

TEST(ZeltoNews, WebMessagesNeedSystemSix) {
    NewsFixture f;
    ui::Device::currentDevice()->setSystemVersion("5.1");
    f.server.setList(ns::Value::array({message("Web", {{"type", ns::Value("web")}, {"text", ns::Value("https://a.example/")}}),
                                       message("Alert")}));
    f.update();
    EXPECT_EQ(f.news->loadedNews().size(), 1u);
    EXPECT_EQ(f.alertTitle(), "Alert");
}
