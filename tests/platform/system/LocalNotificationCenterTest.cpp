#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "system/LocalNotificationCenter.h"
#include "uikit/Application.h"
#include "support/RunLoopHelpers.h"

namespace {

class Receiver : public ui::ApplicationDelegate {
public:
    std::vector<std::string> received;
    void didReceiveLocalNotification(ui::Application&, const ns::Ref<ui::LocalNotification>& n) override {
        received.push_back(n->alertBody());
    }
};

ns::Ref<ui::LocalNotification> note(const std::string& body, double inSeconds, int badge = 0) {
    auto n = ns::make<ui::LocalNotification>();
    n->setAlertBody(body);
    n->setFireDate(ns::Date::sinceNow(inSeconds));
    n->setApplicationIconBadgeNumber(badge);
    return n;
}

TEST(LocalNotificationCenter, FiresAtTheFireDateOnTheVirtualClock) {
    ns::Clock::setVirtual(true);
    auto app = ui::Application::sharedApplication();
    auto receiver = std::make_shared<Receiver>();
    app->setDelegate(receiver);
    app->launch();
    app->becomeActive();
    ASSERT_EQ(app->applicationState(), ui::ApplicationState::Active);

    auto center = sys::LocalNotificationCenter::defaultCenter();
    auto now = note("now", 0), later = note("later", 60), cancelled = note("cancelled", 30);
    center->scheduleLocalNotification(now);
    center->scheduleLocalNotification(later);
    center->scheduleLocalNotification(cancelled);
    EXPECT_EQ(center->scheduledLocalNotifications().size(), 3u);
    EXPECT_TRUE(receiver->received.empty());  // not inside the call
    support::spin();
    EXPECT_EQ(receiver->received, (std::vector<std::string>{"now"}));
    EXPECT_EQ(app->scheduledLocalNotifications().size(), 2u);

    center->cancelLocalNotification(cancelled);
    support::advance(59);
    EXPECT_EQ(receiver->received.size(), 1u);
    support::advance(1);
    EXPECT_EQ(receiver->received, (std::vector<std::string>{"now", "later"}));
    EXPECT_TRUE(center->scheduledLocalNotifications().empty());
    app->setDelegate(nullptr);
}

TEST(LocalNotificationCenter, InTheBackgroundNotificationsAreShownAndBadgeTheIcon) {
    ns::Clock::setVirtual(true);
    auto app = ui::Application::sharedApplication();
    auto receiver = std::make_shared<Receiver>();
    app->setDelegate(receiver);
    app->launch();
    app->becomeActive();
    app->resignActive();
    app->enterBackground();

    auto center = sys::LocalNotificationCenter::defaultCenter();
    // Scheduled on the application directly, then taken over.
    app->scheduleLocalNotification(note("Download complete", 5, 3));
    center->adoptScheduledNotifications();
    center->scheduleLocalNotification(note("gone", 10));
    center->cancelAllLocalNotifications();
    EXPECT_TRUE(app->scheduledLocalNotifications().empty());
    app->scheduleLocalNotification(note("Download complete", 5, 3));
    center->adoptScheduledNotifications();
    support::advance(20);
    EXPECT_TRUE(receiver->received.empty());
    ASSERT_EQ(center->shownNotifications().size(), 1u);
    EXPECT_EQ(center->shownNotifications()[0]->alertBody(), "Download complete");
    EXPECT_EQ(app->applicationIconBadgeNumber(), 3);
    app->setDelegate(nullptr);
}

} // namespace
