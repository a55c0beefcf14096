// The display's monitors (RandR) and which of them is the second screen.
#include <gtest/gtest.h>

#include "support/VirtualDisplay.h"
#include "uikit/DisplayConnection.h"
#include "uikit/DisplayMonitors.h"

namespace {

using M = ui::DisplayMonitor;

// Checks the choice of the second screen on made-up monitor lists, then reads the real list from
// the virtual display. The choice is a plain function of the list, so the table needs no X server.
TEST(DisplayMonitors, TheSecondScreenIsTheFirstMonitorBesideTheMainOne) {
    struct Case {
        const char* what;
        std::vector<M> monitors;
        // The expected monitor's name, or nothing when there is no second screen. The primary
        // counts as the main one wherever it stands, so HDMI-1 is chosen even when listed before
        // eDP-1. Without a primary the first is the main one, and a monitor of size 0 by 0 is
        // passed over.
        std::optional<std::string> second;
    } cases[] = {
        {"none", {}, std::nullopt},
        {"one", {{"eDP-1", 0, 0, 1920, 1080, true}}, std::nullopt},
        {"primary first", {{"eDP-1", 0, 0, 1920, 1080, true}, {"HDMI-1", 1920, 0, 1280, 720, false}}, "HDMI-1"},
        {"primary second", {{"HDMI-1", 0, 0, 1280, 720, false}, {"eDP-1", 1280, 0, 1920, 1080, true}}, "HDMI-1"},
        {"no primary", {{"DP-1", 0, 0, 1920, 1080, false}, {"DP-2", 1920, 0, 800, 600, false}}, "DP-2"},
        {"an empty one is skipped",
         {{"eDP-1", 0, 0, 1920, 1080, true}, {"X", 0, 0, 0, 0, false}, {"DP-3", 0, 0, 640, 480, false}},
         "DP-3"},
    };
    for (auto& c : cases) {
        auto second = ui::DisplayMonitors::secondOf(c.monitors);
        EXPECT_EQ(second ? std::optional<std::string>(second->name) : std::nullopt, c.second) << c.what;
    }
}

TEST(DisplayMonitors, TheVirtualDisplayReportsItsOneMonitor) {
    auto& display = support::VirtualDisplay::shared();
    if (display.name().empty()) GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    auto connection = ui::DisplayConnection::open(display.name().c_str());
    ASSERT_TRUE(connection);
    auto monitors = ui::DisplayMonitors::watch(connection, [](const std::vector<M>&) {});
    ASSERT_TRUE(monitors);
    ASSERT_EQ(monitors->monitors().size(), 1u);
    EXPECT_GT(monitors->monitors()[0].width, 0);
    // The only monitor is the main one, which leaves none for the second screen.
    EXPECT_FALSE(ui::DisplayMonitors::secondOf(monitors->monitors()));
    monitors->stop();
}

} // namespace
