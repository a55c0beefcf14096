#include "system/LocalNotificationCenter.h"

#include <algorithm>

#include "foundation/RunLoop.h"
#include "foundation/Singletons.h"
#include "uikit/Application.h"

namespace sys {

ns::Ref<LocalNotificationCenter> LocalNotificationCenter::defaultCenter() {
    return ns::Singleton<LocalNotificationCenter>::get([] { return ns::make<LocalNotificationCenter>(); });
}

LocalNotificationCenter::~LocalNotificationCenter() {
    for (auto& [n, t] : timers_) t->invalidate();
}

void LocalNotificationCenter::scheduleLocalNotification(const ns::Ref<ui::LocalNotification>& n) {
    if (!n) return;
    auto app = ui::Application::sharedApplication();
    const auto& list = app->scheduledLocalNotifications();
    if (std::find(list.begin(), list.end(), n) == list.end()) app->scheduleLocalNotification(n);
    arm(n);
}

void LocalNotificationCenter::adoptScheduledNotifications() {
    auto list = ui::Application::sharedApplication()->scheduledLocalNotifications();
    for (const auto& n : list) arm(n);
}

void LocalNotificationCenter::arm(const ns::Ref<ui::LocalNotification>& n) {
    if (timers_.count(n.get())) return;
    double after = std::max(0.0, n->fireDate().timeIntervalSinceNow());
    ns::Weak<LocalNotificationCenter> weak = self<LocalNotificationCenter>();
    ns::Weak<ui::LocalNotification> wn = n;
    auto timer = ns::Timer::timer(after, false, [weak, wn](ns::Timer&) {
        auto c = weak.lock();
        auto note = wn.lock();
        if (c && note) c->fire(note);
    });
    timers_[n.get()] = timer;
    ns::RunLoop::main().addTimer(timer, ns::RunLoopCommonModes);
}

void LocalNotificationCenter::fire(const ns::Ref<ui::LocalNotification>& n) {
    timers_.erase(n.get());
    auto app = ui::Application::sharedApplication();
    const auto& list = app->scheduledLocalNotifications();
    // Cancelled on the application meanwhile.
    if (std::find(list.begin(), list.end(), n) == list.end()) return;
    app->cancelLocalNotification(n);
    if (app->applicationState() == ui::ApplicationState::Active) {
        app->receiveLocalNotification(n);
        return;
    }
    shown_.push_back(n);
    if (n->applicationIconBadgeNumber() > 0) app->setApplicationIconBadgeNumber(n->applicationIconBadgeNumber());
}

void LocalNotificationCenter::cancelLocalNotification(const ns::Ref<ui::LocalNotification>& n) {
    if (!n) return;
    auto it = timers_.find(n.get());
    if (it != timers_.end()) {
        it->second->invalidate();
        timers_.erase(it);
    }
    ui::Application::sharedApplication()->cancelLocalNotification(n);
}

void LocalNotificationCenter::cancelAllLocalNotifications() {
    for (auto& [n, t] : timers_) t->invalidate();
    timers_.clear();
    ui::Application::sharedApplication()->cancelAllLocalNotifications();
}

std::vector<ns::Ref<ui::LocalNotification>> LocalNotificationCenter::scheduledLocalNotifications() const {
    return ui::Application::sharedApplication()->scheduledLocalNotifications();
}

} // namespace sys
