/*
 * Tracks whether the desktop session is locked by listening on two D-Bus connections: the screen
 * saver on the session bus and logind's LockedHint on the system bus. Starting opens each
 * connection, subscribes to its change signal, asks once for the present value and hooks the
 * socket into the main run loop. Incoming messages set a flag per connection, and a change queues
 * a block that hands the combined state to the application. The session counts as locked when
 * either flag is set, and one working connection is enough to run.
 */
#include "system/SessionLock.h"

#include <poll.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "foundation/Assert.h"
#include "uikit/Application.h"

namespace sys {

namespace {

struct Watch {
    const char* what = "";
    sd_bus* bus = nullptr;
    sd_bus_slot* match = nullptr;
    ns::RunLoop::SourceId source = 0;
    // locked is the last value heard on this bus alone; processing is true while its messages are
    // being dispatched.
    bool locked = false, processing = false;
};

struct State {
    Watch session{"the session bus"}, system{"the system bus"};
    std::string sessionPath;
    bool started = false;
};

State& state() {
    static State s;
    return s;
}

// Also works on a half-opened watch, since each part is checked. The descriptor leaves the run
// loop before the bus closes it; otherwise the loop would be polling a dead or reused descriptor.
void close(Watch& w) {
    if (w.source) ns::RunLoop::main().removeFd(w.source);
    w.source = 0;
    if (w.match) sd_bus_slot_unref(w.match);
    w.match = nullptr;
    if (w.bus) sd_bus_flush_close_unref(w.bus);
    w.bus = nullptr;
    w.locked = false;
}

// The application follows on its own turn, never inside the bus's dispatch (its
// delegate calls may run nested loops that would reach the bus again).
void follow() {
    ns::RunLoop::main().performBlock([] {
        State& s = state();
        // A block queued before stop() can run after it, and then leaves the application alone.
        if (!s.started) return;
        // The flags are read when the block runs, not when it was queued. A lock and unlock within
        // one turn queue two blocks that both see false, so neither reports a change.
        bool locked = s.session.locked || s.system.locked;
        auto app = ui::Application::sharedApplication();
        if (locked != app->hasDesktopCondition(ui::Application::DesktopCondition::SessionLocked))
            ns::log("session lock: the session is {}", locked ? "locked" : "unlocked");
        app->setDesktopCondition(ui::Application::DesktopCondition::SessionLocked, locked);
    });
}

void updateEvents(Watch& w) {
    if (!w.bus || !w.source) return;
    int ev = sd_bus_get_events(w.bus);
    std::uint32_t want = ns::RunLoop::Readable;
    // Writability is asked for only while the bus has output waiting. A socket is nearly always
    // writable, so asking constantly would keep waking the loop. An error from sd_bus_get_events
    // leaves reading only.
    if (ev > 0 && (ev & POLLOUT)) want |= ns::RunLoop::Writable;
    ns::RunLoop::main().modifyFd(w.source, want);
}

void process(Watch& w) {
    // A handler that runs the loop again could arrive here for the same bus; the inner call
    // returns and the outer loop takes the remaining messages.
    if (!w.bus || w.processing) return;
    w.processing = true;
    int r;
    // One call handles at most one message, and messages already read into the bus's queue no
    // longer make the descriptor readable, so it is drained until nothing is left.
    while ((r = sd_bus_process(w.bus, nullptr)) > 0) {
    }
    w.processing = false;
    // Only a lost connection ends the watch; a failed message does not.
    if (r == -ECONNRESET || r == -ENOTCONN || r == -EPIPE || !sd_bus_is_open(w.bus)) {
        ns::log("session lock: {} went away ({})", w.what, -r);
        // close() clears the flag, so it is saved first. The application is told only if this bus
        // had said locked, and it stays locked if the other bus still says so.
        bool was = w.locked;
        close(w);
        if (was) follow();
        return;
    }
    updateEvents(w);
}

// The callback keeps a plain pointer to the watch, which holds because both watches live in the
// static State. Events are updated at once because the first asynchronous query may still be
// waiting to be written.
void attach(Watch& w) {
    Watch* p = &w;
    w.source = ns::RunLoop::main().addFd(sd_bus_get_fd(w.bus), ns::RunLoop::Readable,
                                         [p](std::uint32_t) { process(*p); }, ns::EveryRunLoopMode);
    updateEvents(w);
}

// org.freedesktop.ScreenSaver ActiveChanged(b) and the answer to GetActive.
int onScreenSaver(sd_bus_message* m, void*, sd_bus_error*) {
    // D-Bus booleans are read into an int, not a bool; a bool here would be overrun.
    int active = 0;
    if (sd_bus_message_read(m, "b", &active) < 0) return 0;
    State& s = state();
    if (s.session.locked != (active != 0)) {
        s.session.locked = active != 0;
        follow();
    }
    return 0;
}

// LockedHint out of a property list (a{sv}), when it is there.
void readLockedHint(sd_bus_message* m) {
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return;
    // Each entry must be read to its end before its container can be exited, so values of other
    // properties are skipped. Entering returns 0 after the last entry, which ends the loop.
    while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(m, "s", &name) < 0) return;
        if (name && std::strcmp(name, "LockedHint") == 0) {
            int hint = 0;
            if (sd_bus_message_read(m, "v", "b", &hint) < 0) return;
            State& s = state();
            if (s.system.locked != (hint != 0)) {
                s.system.locked = hint != 0;
                follow();
            }
        } else if (sd_bus_message_skip(m, "v") < 0) {
            return;
        }
        if (sd_bus_message_exit_container(m) < 0) return;
    }
}

// PropertiesChanged(s interface, a{sv} changed, as invalidated) of our session.
int onSessionProperties(sd_bus_message* m, void*, sd_bus_error*) {
    const char* interface = nullptr;
    if (sd_bus_message_read(m, "s", &interface) < 0 || !interface ||
        std::strcmp(interface, "org.freedesktop.login1.Session") != 0)
        return 0;
    readLockedHint(m);
    return 0;
}

int onLockedHint(sd_bus_message* m, void*, sd_bus_error*) {
    // An error answer leaves the flag as it was; the signal can still set it later.
    if (sd_bus_message_is_method_error(m, nullptr)) return 0;
    int hint = 0;
    if (sd_bus_message_read(m, "v", "b", &hint) < 0) return 0;
    State& s = state();
    if (s.system.locked != (hint != 0)) {
        s.system.locked = hint != 0;
        follow();
    }
    return 0;
}

bool watchScreenSaver(std::string& why) {
    Watch& w = state().session;
    int r = sd_bus_open_user(&w.bus);
    if (r < 0) {
        w.bus = nullptr;
        why = "no session bus (" + std::string(std::strerror(-r)) + ")";
        return false;
    }
    // The subscription comes before the GetActive query, so a change between the two is not
    // missed.
    r = sd_bus_add_match(w.bus, &w.match,
                         "type='signal',interface='org.freedesktop.ScreenSaver',member='ActiveChanged'",
                         onScreenSaver, nullptr);
    if (r < 0) {
        why = "the screen saver cannot be watched (" + std::string(std::strerror(-r)) + ")";
        close(w);
        return false;
    }
    // Already locked when we start: ask once; no screen saver answers with an error.
    sd_bus_call_method_async(w.bus, nullptr, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                             "org.freedesktop.ScreenSaver", "GetActive",
                             [](sd_bus_message* m, void* u, sd_bus_error* e) {
                                 return sd_bus_message_is_method_error(m, nullptr) ? 0 : onScreenSaver(m, u, e);
                             },
                             nullptr, "");
    attach(w);
    return true;
}

bool watchLogind(std::string& why) {
    State& s = state();
    Watch& w = s.system;
    int r = sd_bus_open_system(&w.bus);
    if (r < 0) {
        w.bus = nullptr;
        why = "no system bus (" + std::string(std::strerror(-r)) + ")";
        return false;
    }
    // Which session this process runs in: a short call at start, never a long
    // wait on a system bus that does not answer.
    sd_bus_set_method_call_timeout(w.bus, 1000000);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    r = sd_bus_call_method(w.bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "GetSessionByPID", &error, &reply, "u",
                           std::uint32_t(::getpid()));
    const char* path = nullptr;
    if (r >= 0) r = sd_bus_message_read(reply, "o", &path);
    if (r < 0 || !path) {
        // The text is built before the error is freed, because error.message belongs to it.
        // Without a message from the bus, the negative result code is turned into text.
        why = std::string("no login session (") + (error.message ? error.message : std::strerror(-r)) + ")";
        sd_bus_error_free(&error);
        sd_bus_message_unref(reply);
        close(w);
        return false;
    }
    // The path points into the reply, so it is copied before the reply is released.
    s.sessionPath = path;
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    // Matching on the object path keeps out the property changes of other login sessions.
    std::string rule = "type='signal',sender='org.freedesktop.login1',interface='org.freedesktop.DBus.Properties',"
                       "member='PropertiesChanged',path='" + s.sessionPath + "'";
    r = sd_bus_add_match(w.bus, &w.match, rule.c_str(), onSessionProperties, nullptr);
    if (r < 0) {
        why = "the login session cannot be watched (" + std::string(std::strerror(-r)) + ")";
        close(w);
        return false;
    }
    sd_bus_call_method_async(w.bus, nullptr, "org.freedesktop.login1", s.sessionPath.c_str(),
                             "org.freedesktop.DBus.Properties", "Get", onLockedHint, nullptr, "ss",
                             "org.freedesktop.login1.Session", "LockedHint");
    attach(w);
    return true;
}

} // namespace

// Succeeds when at least one bus can be watched; a single failure is only logged. If both fail,
// started is reset so a later call can try again, and why receives both reasons joined by "; ".
// Calling it while running returns true and leaves why untouched.
bool SessionLock::start(std::string* why) {
    ns::assertMainThread();
    State& s = state();
    if (s.started) return true;
    s.started = true;
    std::string sessionWhy, systemWhy;
    bool session = watchScreenSaver(sessionWhy);
    bool system = watchLogind(systemWhy);
    if (!session) ns::log("session lock: {}; the screen saver's lock is not followed", sessionWhy);
    if (!system) ns::log("session lock: {}; logind's lock is not followed", systemWhy);
    if (!session && !system) {
        s.started = false;
        if (why) *why = sessionWhy + "; " + systemWhy;
        return false;
    }
    return true;
}

void SessionLock::stop() {
    State& s = state();
    if (!s.started) return;
    s.started = false;
    close(s.session);
    close(s.system);
    s.sessionPath.clear();
}

// Answers from the flags without asking either bus. It is false before start and until the first
// answers arrive, and can be ahead of the application's own condition, which changes on a later
// turn of the loop.
bool SessionLock::isLocked() {
    State& s = state();
    return s.session.locked || s.system.locked;
}

} // namespace sys
