// The sound server's outputs as the route: the route button's sheet lists them
// and moves this process's sound to the one a person picks.
#include <gtest/gtest.h>

#include "support/DesktopServices.h"
#include "media/AudioSession.h"
#include "media/SoundDevices.h"
#include "media/VolumeView.h"
#include "uikit/ActionSheet.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;

using Stream = support::PlaybackStream;

class SoundDevicesTest : public ::testing::Test {
protected:
    void TearDown() override { av::SoundDevices::stop(); }
    // The player's volume view in a window, its route button tapped: the sheet shown.
    ns::Ref<ui::ActionSheet> tapRouteButton() {
        window = ns::make<ui::Window>(ui::Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
        auto volume = ns::make<av::VolumeView>(ui::Rect(20, 400, 280, 30));
        window->addSubview(volume);
        volume->setShowsRouteButton(true);
        volume->layoutIfNeeded();
        if (!t::tap(volume->routeButton())) return nullptr;
        return ui::ActionSheet::topSheet();
    }
    ns::Ref<ui::Window> window;
};

TEST_F(SoundDevicesTest, TheRouteButtonListsTheOutputsAndMovesTheSound) {
    support::SoundServer server;
    if (!server) GTEST_SKIP() << server.why();
    ASSERT_TRUE(av::SoundDevices::start());
    Stream stream("one");
    ASSERT_TRUE(stream.s);
    ASSERT_TRUE(av::SoundDevices::waitForUpdate(5));

    auto sheet = tapRouteButton();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->numberOfButtons(), 3);
    EXPECT_EQ(sheet->buttonTitleAtIndex(0), "\u2713 Output One");
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "Output Two");
    EXPECT_EQ(sheet->buttonTitleAtIndex(sheet->cancelButtonIndex()), "Cancel");

    ASSERT_TRUE(t::tap("Output Two"));
    bool moved = false;
    for (int i = 0; i < 50 && !moved; ++i) {
        av::SoundDevices::waitForUpdate(0.1);
        auto sinks = server.sinksOfOurStreams();
        moved = !sinks.empty() && sinks.front() == "two";
    }
    EXPECT_TRUE(moved);
    EXPECT_EQ(av::SoundDevices::currentDevice(), "two");

    // A stream that starts later goes to the chosen output too.
    Stream later(nullptr);
    ASSERT_TRUE(later.s);
    bool both = false;
    for (int i = 0; i < 50 && !both; ++i) {
        av::SoundDevices::waitForUpdate(0.1);
        auto sinks = server.sinksOfOurStreams();
        both = sinks.size() == 2 && sinks[0] == "two" && sinks[1] == "two";
    }
    EXPECT_TRUE(both);
}

TEST_F(SoundDevicesTest, WithoutAServerTheSheetSaysSoAndCanBeLeft) {
    const char* old = std::getenv("PULSE_SERVER");
    std::string saved = old ? old : "";
    ::setenv("PULSE_SERVER", "unix:/nonexistent/trovane/native", 1);
    std::string why;
    EXPECT_FALSE(av::SoundDevices::start(&why));
    EXPECT_FALSE(why.empty());
    auto sheet = tapRouteButton();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "No sound outputs");
    EXPECT_TRUE(t::tap("Cancel"));
    EXPECT_FALSE(ui::ActionSheet::topSheet());
    if (old) ::setenv("PULSE_SERVER", saved.c_str(), 1);
    else ::unsetenv("PULSE_SERVER");
}

} // namespace
