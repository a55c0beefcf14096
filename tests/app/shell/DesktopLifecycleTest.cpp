// Leaving and coming back as the desktop says it: with the passcode lock on, the
// window unmapped or the session locked puts the mask over the screen, and the
// return asks for the passcode again.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/BPUtils.h"
#include "core/lock/BPPassLockViewController.h"
#include "core/settings/MDSettings.h"
#include "foundation/Clock.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "shell/TrovaneAppDelegate.h"
#include "shell/ZQAppEngine.h"
#include "support/DesktopServices.h"
#include "support/VirtualDisplay.h"
#include "system/SessionLock.h"
#include "uikit/Application.h"
#include "uikit/DisplayWindow.h"
#include "uikit/ImageView.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

// Each case starts with the application launched, the passcode lock on and already opened once, so
// a lock screen seen later can only come from the case's own leaving and coming back. The cases
// pump the run loop until the state is Background or Active, and only then look at the mask and
// the lock.
class DesktopLifecycle : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Singletons::resetAll();
        ns::Clock::setVirtual(true);
        ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("http://127.0.0.1:9"), "ZQMakerServerURL");
        auto settings = MDSettings::instance();
        settings->setPasswordLock(1);
        // The setting holds the hash of the passcode, not its digits, so it has to match what
        // typeDigits("1234") enters later.
        settings->setPassword(BPUtils::hash("1234"));
        settings->save();
        // The settings are saved before this second reset, which drops the instance they were set
        // on. The launch below then builds its own and reads the lock and passcode from the store.
        ns::Singletons::resetAll();
        app = ui::Application::sharedApplication();
        app->setDelegate(std::make_shared<TrovaneAppDelegate>());
        app->launch();
        t::settle();
        typeDigits("1234");
        ASSERT_FALSE(lockShown());
    }
    void TearDown() override {
        if (shown) shown->close();
    }
    void typeDigits(const std::string& digits) {
        // Each digit is tapped as a key titled with that one character, so "1234" is four taps. A
        // failed ASSERT leaves only this helper, not the case that called it.
        for (char c : digits) ASSERT_TRUE(t::tap(std::string(1, c))) << c;
        // The passcode is checked on a worker thread: wait for its answer.
        ASSERT_TRUE(t::runUntil([] {
            // No lock on screen counts as an answer too, since the right passcode takes it away.
            auto lock = BPPassLockViewController::visiblePassLock();
            return !lock || !lock->isCheckingPasscode();
        }));
    }
    static bool lockShown() { return BPPassLockViewController::visiblePassLock() != nullptr; }
    static bool masked() {
        // The mask view can exist while hidden or detached, so it counts only when it is neither.
        auto mask = ZQAppEngine::instance()->maskView();
        return mask && !mask->isHidden() && mask->superview();
    }
    ns::Ref<ui::Application> app;
    ns::Ref<ui::DisplayWindow> shown;
};

TEST_F(DesktopLifecycle, AnUnmappedWindowIsMaskedAndItsReturnAsksForThePasscode) {
    auto& display = support::VirtualDisplay::shared();
    if (display.name().empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    if (!support::toolExists("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    std::string why;
    // Kept in the fixture, so TearDown closes the window even when an assertion ends the case
    // early.
    shown = ui::DisplayWindow::open(display.name().c_str(), [] {}, &why);
    ASSERT_TRUE(shown) << why;
    std::string id = std::to_string(shown->windowId());
    ::setenv("DISPLAY", display.name().c_str(), 1);
    t::settle();
    EXPECT_FALSE(masked());

    ASSERT_EQ(support::runPumping({"xdotool", "windowunmap", "--sync", id}).exitStatus, 0);
    ASSERT_TRUE(t::runUntil([&] { return app->applicationState() == ui::ApplicationState::Background; }, 10));
    EXPECT_TRUE(masked());
    // Leaving only masks the screen; the passcode is asked for on the return.
    EXPECT_FALSE(lockShown());

    ASSERT_EQ(support::runPumping({"xdotool", "windowmap", "--sync", id}).exitStatus, 0);
    ASSERT_TRUE(t::runUntil([&] { return app->applicationState() == ui::ApplicationState::Active; }, 10));
    t::settle();
    EXPECT_TRUE(lockShown());
    EXPECT_FALSE(masked());
    typeDigits("1234");
    EXPECT_FALSE(lockShown());
}

TEST_F(DesktopLifecycle, ALockedSessionIsMaskedAndTheUnlockAsksForThePasscode) {
    support::SessionBus bus;
    if (!bus) GTEST_SKIP() << "dbus-daemon is not installed";
    const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    // Copied because setenv may invalidate the pointer from getenv. After this, old only tells
    // whether the variable was set at all.
    std::string saved = old ? old : "";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    // Started only once the variable names the private bus, and stopped before the old value is
    // put back.
    ASSERT_TRUE(sys::SessionLock::start());
    // Plays the screen saver's part: true says the session was locked, false that it was unlocked.
    auto signal = [](bool on) {
        return support::runPumping({"dbus-send", "--session", "--type=signal", "/org/freedesktop/ScreenSaver",
                                    "org.freedesktop.ScreenSaver.ActiveChanged",
                                    std::string("boolean:") + (on ? "true" : "false")})
            .exitStatus;
    };
    ASSERT_EQ(signal(true), 0);
    ASSERT_TRUE(t::runUntil([&] { return app->applicationState() == ui::ApplicationState::Background; }, 10));
    EXPECT_TRUE(masked());
    ASSERT_EQ(signal(false), 0);
    ASSERT_TRUE(t::runUntil([&] { return app->applicationState() == ui::ApplicationState::Active; }, 10));
    t::settle();
    EXPECT_TRUE(lockShown());
    typeDigits("1234");
    EXPECT_FALSE(lockShown());
    sys::SessionLock::stop();
    if (old) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved.c_str(), 1);
    else ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace
