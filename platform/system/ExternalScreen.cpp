/*
 * Keeps at most one second screen in a process-wide slot and posts after a change, so an observer
 * asking connected() sees the new state already; connecting over a present screen replaces it
 * without a disconnect notification.
 */
#include "system/ExternalScreen.h"

#include "foundation/Notification.h"
#include "foundation/Singletons.h"

namespace sys {

namespace {
struct Slot : ns::Object {
    ns::Ref<ExternalScreen> screen;
};
ns::Ref<Slot> slot() { return ns::Singleton<Slot>::get(); }
} // namespace

ns::Ref<ExternalScreen> ExternalScreen::connected() { return slot()->screen; }

ns::Ref<ExternalScreen> ExternalScreen::connect(ui::Size size, std::string name) {
    auto s = slot();
    s->screen = ns::make<ExternalScreen>(size, std::move(name));
    ns::NotificationCenter::defaultCenter().post(ExternalScreenDidConnectNotification);
    // Read again after the observers ran: if one of them disconnected the screen, this is null.
    return s->screen;
}

void ExternalScreen::disconnect() {
    auto s = slot();
    if (!s->screen) return;
    s->screen.reset();
    ns::NotificationCenter::defaultCenter().post(ExternalScreenDidDisconnectNotification);
}

void ExternalScreen::setContentView(const ns::Ref<ui::View>& view) {
    content_ = view;
    if (!view) return;
    view->setFrame(bounds());
    view->layoutIfNeeded();
}

} // namespace sys
