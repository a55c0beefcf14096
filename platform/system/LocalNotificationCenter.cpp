#include "system/LocalNotificationCenter.h"

#include <algorithm>

#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/Singletons.h"
#include "system/DesktopBusImpl.h"
#include "uikit/Application.h"

namespace sys {

namespace {
constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
} // namespace

ns::Ref<LocalNotificationCenter> LocalNotificationCenter::defaultCenter() {
    return ns::Singleton<LocalNotificationCenter>::get([] { return ns::make<LocalNotificationCenter>(); });
}

LocalNotificationCenter::~LocalNotificationCenter() {
    for (auto& [n, t] : timers_) t->invalidate();
}

void LocalNotificationCenter::warnOnce(const std::string& why) {
    if (warned_) return;
    warned_ = true;
    ns::log("notifications: {}; they are not shown on the desktop", why);
}

void LocalNotificationCenter::showOnDesktop(const ui::LocalNotification& n) {
    // A notification without text shows nothing (it may only set the badge).
    if (n.alertBody().empty()) return;
    if (bus_ && !bus_->isOpen()) bus_.reset();
    if (!bus_) {
        std::string why;
        bus_ = DesktopBus::open(DesktopBus::Kind::Session, &why);
        if (!bus_) return warnOnce(why);
    }
    sd_bus* bus = bus_->bus();
    sd_bus_message* m = nullptr;
    int r = sd_bus_message_new_method_call(bus, &m, kService, kPath, kService, "Notify");
    if (r >= 0) r = sd_bus_message_append(m, "susss", "Trovane", 0u, "trovane", n.alertBody().c_str(), "");
    // The action is offered as the notification's default, under its own text.
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "s");
    if (r >= 0 && n.hasAction() && !n.alertAction().empty())
        r = sd_bus_message_append(m, "ss", "default", n.alertAction().c_str());
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_open_container(m, 'a', "{sv}");
    if (r >= 0) r = sd_bus_message_append(m, "{sv}", "desktop-entry", "s", "trovane");
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_append(m, "i", -1);
    ns::Weak<LocalNotificationCenter> weak = self<LocalNotificationCenter>();
    bool sent = r >= 0 && bus_->call(m, [weak](sd_bus_message*, const std::string& error, const std::string& message) {
        auto c = weak.lock();
        if (c && !error.empty()) c->warnOnce("the desktop's notification service did not take one (" + error +
                                             (message.empty() ? "" : ": " + message) + ")");
    }, 10);
    sd_bus_message_unref(m);
    if (!sent) warnOnce("a notification could not be sent on the session bus");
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
    // The desktop decides how to show it whether or not the window has the focus.
    showOnDesktop(*n);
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
