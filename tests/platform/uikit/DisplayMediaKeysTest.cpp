// The keyboard's media keys in the desktop window are the headset's buttons.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/DesktopServices.h"
#include "support/VirtualDisplay.h"
#include "uikit/Application.h"
#include "uikit/DisplayWindow.h"
#include "uikit/Event.h"
#include "uikit/Screen.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;

// Sends media keys to the desktop window with xdotool and checks which remote control events come
// out. A window hook records the subtype of each event once the application has begun receiving
// them. The run loop is pumped while the tool runs and then until enough events have arrived. The
// hooks are shared by all windows, so the test clears them at its end.
TEST(DisplayMediaKeys, MediaKeysBecomeRemoteControlEvents) {
    auto& display = support::VirtualDisplay::shared();
    if (display.name().empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    if (!support::toolExists("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    std::vector<ui::EventSubtype> seen;
    ui::Window::Hooks hooks;
    hooks.remoteControl = [&](ui::Window&, ui::Event* e) {
        if (e) seen.push_back(e->subtype());
    };
    ui::Window::setHooks(hooks);
    auto window = ns::make<ui::Window>(ui::Screen::mainScreen()->bounds());
    window->makeKeyAndVisible();
    auto app = ui::Application::sharedApplication();
    app->beginReceivingRemoteControlEvents();
    auto shown = ui::DisplayWindow::open(display.name().c_str(), [] {});
    ASSERT_TRUE(shown);
    std::string id = std::to_string(shown->windowId());
    ::setenv("DISPLAY", display.name().c_str(), 1);
    auto r = support::runPumping({"xdotool", "key", "--window", id, "XF86AudioPlay", "XF86AudioNext", "XF86AudioPrev",
                                  "XF86AudioStop", "XF86AudioPause"});
    EXPECT_EQ(r.exitStatus, 0);
    // Same order as the keys above. Play arrives as the toggle, while Pause has a subtype of its
    // own.
    const std::vector<ui::EventSubtype> want{ui::EventSubtype::RemoteControlTogglePlayPause,
                                             ui::EventSubtype::RemoteControlNextTrack,
                                             ui::EventSubtype::RemoteControlPreviousTrack,
                                             ui::EventSubtype::RemoteControlStop, ui::EventSubtype::RemoteControlPause};
    EXPECT_TRUE(t::runUntil([&] { return seen.size() >= want.size(); }, 10));
    EXPECT_EQ(seen, want);
    shown->close();
    // The hook refers to the local list of events, so it must be gone before the test returns.
    ui::Window::setHooks({});
}

} // namespace
