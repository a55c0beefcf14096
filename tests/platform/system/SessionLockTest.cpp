// The session's lock as the desktop announces it on a private session bus (the
// screen saver's ActiveChanged) and on a private bus standing in for the system
// bus (a fake logind whose session's LockedHint changes).
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "support/DesktopServices.h"
#include "system/SessionLock.h"
#include "uikit/Application.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;
using State = ui::ApplicationState;

bool screenSaverActive(bool on) {
    return support::runPumping({"dbus-send", "--session", "--type=signal", "/org/freedesktop/ScreenSaver",
                                "org.freedesktop.ScreenSaver.ActiveChanged",
                                std::string("boolean:") + (on ? "true" : "false")})
               .exitStatus == 0;
}

TEST(SessionLock, TheScreenSaversLockIsTheBackgroundAndTheUnlockTheReturn) {
    support::SessionBus bus;
    if (!bus) GTEST_SKIP() << "dbus-daemon is not installed";
    // No logind on this one: only the screen saver speaks.
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    std::string saved = old ? old : "";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    auto app = ui::Application::sharedApplication();
    app->launch();
    ASSERT_TRUE(sys::SessionLock::start());
    t::settle();
    ASSERT_EQ(app->applicationState(), State::Active);
    ASSERT_TRUE(screenSaverActive(true));
    EXPECT_TRUE(t::runUntil([&] { return app->applicationState() == State::Background; }, 10));
    EXPECT_TRUE(sys::SessionLock::isLocked());
    ASSERT_TRUE(screenSaverActive(false));
    EXPECT_TRUE(t::runUntil([&] { return app->applicationState() == State::Active; }, 10));
    EXPECT_FALSE(sys::SessionLock::isLocked());
    // A hidden window keeps it in the background through an unlock.
    ASSERT_TRUE(screenSaverActive(true));
    ASSERT_TRUE(t::runUntil([&] { return app->applicationState() == State::Background; }, 10));
    app->setDesktopCondition(ui::Application::DesktopCondition::WindowHidden, true);
    ASSERT_TRUE(screenSaverActive(false));
    ASSERT_TRUE(t::runUntil([&] { return !sys::SessionLock::isLocked(); }, 10));
    EXPECT_EQ(app->applicationState(), State::Background);
    app->setDesktopCondition(ui::Application::DesktopCondition::WindowHidden, false);
    EXPECT_EQ(app->applicationState(), State::Active);
    sys::SessionLock::stop();
    if (old) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    else ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

// logind on its bus: the manager tells our session's path, the session's
// LockedHint is read at start and followed through PropertiesChanged.
struct FakeLogind {
    sd_bus* bus = nullptr;
    sd_bus_slot *manager = nullptr, *session = nullptr;
    std::atomic<bool> locked{false}, stop{false};
    std::thread thread;
    static constexpr const char* kSession = "/org/freedesktop/login1/session/_31";

    static int getSessionByPID(sd_bus_message* m, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(m, "o", kSession);
    }
    static int getLockedHint(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* u,
                             sd_bus_error*) {
        return sd_bus_message_append(reply, "b", int(static_cast<FakeLogind*>(u)->locked.load()));
    }
    static const sd_bus_vtable* managerTable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("GetSessionByPID", "u", "o", getSessionByPID, 0),
            SD_BUS_VTABLE_END,
        };
        return table;
    }
    static const sd_bus_vtable* sessionTable() {
        static const sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("LockedHint", "b", getLockedHint, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
            SD_BUS_VTABLE_END,
        };
        return table;
    }
    std::atomic<bool> emit{false};

    bool start(const std::string& address, bool lockedAtStart) {
        locked = lockedAtStart;
        if (sd_bus_new(&bus) < 0) return false;
        sd_bus_set_address(bus, address.c_str());
        sd_bus_set_bus_client(bus, 1);
        if (sd_bus_start(bus) < 0) return false;
        if (sd_bus_add_object_vtable(bus, &manager, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                     managerTable(), this) < 0 ||
            sd_bus_add_object_vtable(bus, &session, kSession, "org.freedesktop.login1.Session", sessionTable(),
                                     this) < 0 ||
            sd_bus_request_name(bus, "org.freedesktop.login1", 0) < 0)
            return false;
        thread = std::thread([this] {
            while (!stop) {
                if (emit.exchange(false))
                    sd_bus_emit_properties_changed(bus, kSession, "org.freedesktop.login1.Session", "LockedHint",
                                                   nullptr);
                while (sd_bus_process(bus, nullptr) > 0) {
                }
                sd_bus_wait(bus, 20000);
            }
        });
        return true;
    }
    void setLocked(bool on) {
        locked = on;
        emit = true;
    }
    ~FakeLogind() {
        stop = true;
        if (thread.joinable()) thread.join();
        sd_bus_slot_unref(manager);
        sd_bus_slot_unref(session);
        if (bus) sd_bus_flush_close_unref(bus);
    }
};

TEST(SessionLock, LogindsLockedHintOfThisSessionIsFollowed) {
    support::SessionBus systemBus;
    if (!systemBus) GTEST_SKIP() << "dbus-daemon is not installed";
    std::string address = systemBus.address();
    support::SessionBus sessionBus; // no screen saver on it
    ASSERT_TRUE(sessionBus);
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    std::string saved = old ? old : "";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
    FakeLogind logind;
    ASSERT_TRUE(logind.start(address, true));
    auto app = ui::Application::sharedApplication();
    app->launch();
    ASSERT_TRUE(sys::SessionLock::start());
    // Locked already when the program came up.
    EXPECT_TRUE(t::runUntil([&] { return app->applicationState() == State::Background; }, 10));
    logind.setLocked(false);
    EXPECT_TRUE(t::runUntil([&] { return app->applicationState() == State::Active; }, 10));
    logind.setLocked(true);
    EXPECT_TRUE(t::runUntil([&] { return app->applicationState() == State::Background; }, 10));
    sys::SessionLock::stop();
    if (old) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    else ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace
