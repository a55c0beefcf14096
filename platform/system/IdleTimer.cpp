/*
 * Holds off the screen saver and the session's idle action while the application's idle timer is
 * disabled. The application's switch calls hold() and release() on one shared Inhibitors, which
 * asks the session bus and the system bus separately, so either works without the other. hold()
 * just sends the requests; their replies bring a cookie and a descriptor, which release() gives
 * back. wanted_ carries the present wish across that gap, so a reply that arrives after release()
 * is undone at once.
 */
#include "system/IdleTimer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/Log.h"
#include "foundation/Object.h"
#include "foundation/Singletons.h"
#include "system/DesktopBusImpl.h"
#include "uikit/Application.h"

namespace sys {

namespace {

constexpr const char* kWho = "Trovane";
constexpr const char* kWhy = "A download, a video or a library scan is running";

// One inhibitor on one bus: asked for once, released once its answer is in.
class Inhibitors : public ns::Object {
public:
    ~Inhibitors() override { release(); }

    // Calling it again asks for whatever is neither held nor being asked for, so it also retries a
    // request that failed.
    void hold() {
        wanted_ = true;
        holdScreenSaver();
        holdIdleAction();
    }

    void release() {
        wanted_ = false;
        // A cookie is given back over the connection it came from; once that is closed, it is
        // simply forgotten.
        if (cookie_ && session_ && session_->isOpen()) {
            sd_bus_message* m = nullptr;
            if (sd_bus_message_new_method_call(session_->bus(), &m, "org.freedesktop.ScreenSaver",
                                               "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
                                               "UnInhibit") >= 0 &&
                sd_bus_message_append(m, "u", *cookie_) >= 0)
                session_->call(m, [](sd_bus_message*, const std::string&, const std::string&) {}, 10);
            // Takes null too, which m still is when the message could not be made.
            sd_bus_message_unref(m);
        }
        cookie_.reset();
        // logind releases the block when its descriptor is closed.
        if (lock_ >= 0) ::close(lock_);
        // -1 means no block is held, and lets the next hold() ask again.
        lock_ = -1;
    }

    bool wanted() const { return wanted_; }

private:
    // One flag per bus: after the first message about a bus, later ones stay silent even when the
    // reason differs.
    void warnOnce(bool& warned, const std::string& what) {
        if (warned) return;
        warned = true;
        ns::log("idle timer: {}", what);
    }

    void holdScreenSaver() {
        if (cookie_ || askingScreenSaver_) return;
        // A connection lost since the last request is dropped here and opened anew below.
        if (session_ && !session_->isOpen()) session_.reset();
        std::string why;
        if (!session_) session_ = DesktopBus::open(DesktopBus::Kind::Session, &why);
        if (!session_) return warnOnce(warnedSession_, why + "; the screen saver is not held off");
        sd_bus_message* m = nullptr;
        int r = sd_bus_message_new_method_call(session_->bus(), &m, "org.freedesktop.ScreenSaver",
                                               "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "Inhibit");
        if (r >= 0) r = sd_bus_message_append(m, "ss", kWho, kWhy);
        // Weak, because the reply may arrive after this object is gone.
        ns::Weak<Inhibitors> weak = self<Inhibitors>();
        // True when the request was built and handed to the bus; otherwise no reply will clear the
        // flag, and it must stay false for the next hold() to try.
        askingScreenSaver_ = r >= 0 && session_->call(m, [weak](sd_bus_message* reply, const std::string& error,
                                                                  const std::string& message) {
            auto s = weak.lock();
            if (!s) return;
            s->askingScreenSaver_ = false;
            std::uint32_t cookie = 0;
            // The error is tested first, so an error reply is not read for a cookie.
            if (!error.empty() || sd_bus_message_read(reply, "u", &cookie) < 0)
                return s->warnOnce(s->warnedSession_, "the screen saver did not take the inhibitor (" + error +
                                                          (message.empty() ? "" : ": " + message) + ")");
            s->cookie_ = cookie;
            // Released while the answer was on its way.
            if (!s->wanted_) s->release();
        }, 10);
        sd_bus_message_unref(m);
    }

    void holdIdleAction() {
        if (lock_ >= 0 || askingLogind_) return;
        if (system_ && !system_->isOpen()) system_.reset();
        std::string why;
        if (!system_) system_ = DesktopBus::open(DesktopBus::Kind::System, &why);
        if (!system_) return warnOnce(warnedSystem_, why + "; the session's idle action is not held off");
        sd_bus_message* m = nullptr;
        int r = sd_bus_message_new_method_call(system_->bus(), &m, "org.freedesktop.login1", "/org/freedesktop/login1",
                                               "org.freedesktop.login1.Manager", "Inhibit");
        // In logind's order: what is inhibited, who asks, why, and the mode. "block" holds the
        // idle action off entirely.
        if (r >= 0) r = sd_bus_message_append(m, "ssss", "idle", kWho, kWhy, "block");
        ns::Weak<Inhibitors> weak = self<Inhibitors>();
        askingLogind_ = r >= 0 && system_->call(m, [weak](sd_bus_message* reply, const std::string& error,
                                                            const std::string& message) {
            auto s = weak.lock();
            if (!s) return;
            s->askingLogind_ = false;
            // The block lasts while a copy of this descriptor is open. The copy taken below closes
            // on exec, so a program started later cannot inherit it and prolong the block, and its
            // number is at least 3, clear of the standard streams.
            int fd = -1;
            if (!error.empty() || sd_bus_message_read(reply, "h", &fd) < 0 || fd < 0)
                return s->warnOnce(s->warnedSystem_, "logind did not take the idle inhibitor (" + error +
                                                         (message.empty() ? "" : ": " + message) + ")");
            // The message owns its descriptor: keep a copy of our own.
            s->lock_ = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
            // A release() during the wait found no descriptor to close; this one closes the copy
            // just made.
            if (!s->wanted_) s->release();
        }, 10);
        sd_bus_message_unref(m);
    }

    std::unique_ptr<DesktopBus> session_, system_;
    std::optional<std::uint32_t> cookie_;
    int lock_ = -1;
    bool wanted_ = false, askingScreenSaver_ = false, askingLogind_ = false;
    bool warnedSession_ = false, warnedSystem_ = false;
};

ns::Ref<Inhibitors> inhibitors() { return ns::Singleton<Inhibitors>::get([] { return ns::make<Inhibitors>(); }); }

} // namespace

void IdleTimer::install() {
    ui::Application::setIdleTimerHandler([](bool disabled) {
        if (disabled) inhibitors()->hold();
        else inhibitors()->release();
    });
    // The switch may have been turned on before the handler was there to hear of it.
    if (ui::Application::sharedApplication()->isIdleTimerDisabled()) inhibitors()->hold();
}

void IdleTimer::uninstall() {
    // The handler goes first, so nothing can ask for the inhibitors again after the release.
    ui::Application::setIdleTimerHandler(nullptr);
    // peek() does not create the object, so there is nothing to release if the inhibitors were
    // never asked for.
    if (auto i = ns::Singleton<Inhibitors>::peek()) i->release();
}

bool IdleTimer::isInhibiting() {
    auto i = ns::Singleton<Inhibitors>::peek();
    return i && i->wanted();
}

} // namespace sys
