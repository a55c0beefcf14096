#pragma once
// Fires the application's local notifications at their fire dates on the main
// run loop (so the virtual clock of tests drives them). A notification that fires
// leaves the application's scheduled list and is delivered: to the application
// delegate's didReceiveLocalNotification when the application is active, else it
// is kept as shown (with its badge number set on the icon). Either way its text
// and action go to the desktop's notification service (org.freedesktop.Notifications
// on the session bus); without one the application says so once in the log
// and goes on.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/Timer.h"
#include "uikit/LocalNotification.h"

namespace sys {

class DesktopBus;

class LocalNotificationCenter : public ns::Object {
public:
    static ns::Ref<LocalNotificationCenter> defaultCenter();

    // Schedules with the application and arms its timer (a date in the past fires on the next turn).
    void scheduleLocalNotification(const ns::Ref<ui::LocalNotification>& n);
    // Arms timers for notifications scheduled on the application directly.
    void adoptScheduledNotifications();
    void cancelLocalNotification(const ns::Ref<ui::LocalNotification>& n);
    void cancelAllLocalNotifications();
    std::vector<ns::Ref<ui::LocalNotification>> scheduledLocalNotifications() const;
    // Fired while the application was not active, oldest first.
    const std::vector<ns::Ref<ui::LocalNotification>>& shownNotifications() const { return shown_; }
    void clearShownNotifications() { shown_.clear(); }

    ~LocalNotificationCenter() override;

private:
    void arm(const ns::Ref<ui::LocalNotification>& n);
    void fire(const ns::Ref<ui::LocalNotification>& n);
    void showOnDesktop(const ui::LocalNotification& n);
    void warnOnce(const std::string& why);
    std::unique_ptr<DesktopBus> bus_;
    bool warned_ = false;
    std::map<ui::LocalNotification*, ns::Ref<ns::Timer>> timers_;
    std::vector<ns::Ref<ui::LocalNotification>> shown_;
};

} // namespace sys
