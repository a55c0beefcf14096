// The desktop's media controls and sound devices reaching the player: a private
// session bus with playerctl as the desktop's controls, and a private sound
// server whose outputs come and go.
#include "support/DesktopServices.h"
#include "PlayerFixtures.h"
#include "support/TempDir.h"
#include "media/AudioSession.h"
#include "system/DesktopMediaControls.h"
#include "media/NowPlayingInfoCenter.h"
#include "media/SoundDevices.h"
#include "player/controller/ZeltoMediaPlayerRemoteControlWindow.h"

using namespace playertest;

namespace {

class PlayerDesktop : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        fakes.install();
        ZeltoMediaPlayerRemoteControlWindow::load();
        window = ns::make<ui::Window>(ui::Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
    }
    void TearDown() override {
        sys::DesktopMediaControls::stop();
        av::SoundDevices::stop();
        PlayerTest::TearDown();
    }
    support::ProgramResult playerctl(std::vector<std::string> args) {
        args.insert(args.begin(), {"playerctl", "-p", "trovane"});
        return support::runPumping(args);
    }
    FakePlayers fakes;
    ns::Ref<ui::Window> window;
};

TEST_F(PlayerDesktop, TheDesktopsControlsMoveThePlayer) {
    if (!support::toolExists("playerctl")) GTEST_SKIP() << "playerctl is not installed (scripts/setup installs it)";
    support::SessionBus bus;
    if (!bus) GTEST_SKIP() << "dbus-daemon did not start";
    std::string why;
    ASSERT_TRUE(sys::DesktopMediaControls::start(&why)) << why;
    EXPECT_EQ(sys::DesktopMediaControls::busName(), "org.mpris.MediaPlayer2.trovane");

    controller->setItems(items(3));
    ASSERT_EQ(playerctl({"play-pause"}).exitStatus, 0);
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_FALSE(controller->isPaused());
    EXPECT_EQ(playerctl({"status"}).output, "Playing\n");

    ASSERT_EQ(playerctl({"play-pause"}).exitStatus, 0);
    EXPECT_TRUE(controller->isPaused());
    EXPECT_EQ(playerctl({"status"}).output, "Paused\n");
    ASSERT_EQ(playerctl({"play"}).exitStatus, 0);
    EXPECT_FALSE(controller->isPaused());

    auto first = controller->currentItem();
    ASSERT_EQ(playerctl({"next"}).exitStatus, 0);
    ASSERT_TRUE(controller->currentItem());
    EXPECT_NE(controller->currentItem(), first);
    EXPECT_EQ(playerctl({"metadata", "--format", "{{title}}"}).output, controller->currentItem()->title() + "\n");

    fakes.made.back()->length = 200;
    ASSERT_EQ(playerctl({"position", "10"}).exitStatus, 0);
    ASSERT_FALSE(fakes.made.back()->seeks.empty());
    EXPECT_DOUBLE_EQ(fakes.made.back()->seeks.back(), 10.0);
    EXPECT_NEAR(std::stod(playerctl({"position"}).output), 10.0, 0.01);
    long long length = std::llround(controller->currentItem()->duration() * 1e6);
    EXPECT_EQ(playerctl({"metadata", "--format", "{{mpris:length}}"}).output, std::to_string(length) + "\n");

    ASSERT_EQ(playerctl({"stop"}).exitStatus, 0);
    EXPECT_FALSE(controller->isPlaying());
}

TEST_F(PlayerDesktop, DisabledRemoteNotificationsKeepTheDesktopOut) {
    if (!support::toolExists("playerctl")) GTEST_SKIP() << "playerctl is not installed (scripts/setup installs it)";
    support::SessionBus bus;
    if (!bus) GTEST_SKIP() << "dbus-daemon did not start";
    ASSERT_TRUE(sys::DesktopMediaControls::start());
    controller->setItems(items(1));
    ZeltoMediaPlayerRemoteControlWindow::setDisableRemoteNotifications(true);
    playerctl({"play"});
    ZeltoMediaPlayerRemoteControlWindow::setDisableRemoteNotifications(false);
    EXPECT_FALSE(controller->isPlaying());
}

TEST_F(PlayerDesktop, WithoutASessionBusThePlayerStillWorks) {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::string saved = old ? old : "";
    support::TempDir empty;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + empty.file("none")).c_str(), 1);
    std::string why;
    EXPECT_FALSE(sys::DesktopMediaControls::start(&why));
    EXPECT_FALSE(why.empty());
    if (old) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    controller->setItems(items(1));
    ui::Application::sharedApplication()->sendRemoteControlEvent(ui::EventSubtype::RemoteControlPlay);
    EXPECT_TRUE(controller->isPlaying());
}

using TestStream = support::PlaybackStream;

TEST_F(PlayerDesktop, TheOutputGoingAwayPausesAndANewOneResumesNothing) {
    support::SoundServer server;
    if (!server) GTEST_SKIP() << server.why();
    std::string why;
    ASSERT_TRUE(av::SoundDevices::start(&why)) << why;
    TestStream stream("one");
    ASSERT_TRUE(stream.s);
    ASSERT_TRUE(av::SoundDevices::waitForUpdate(5));
    EXPECT_EQ(av::SoundDevices::currentDevice(), "one");
    EXPECT_EQ(av::SoundDevices::devices().size(), 2u);

    controller->setItems(items(1));
    controller->play();
    ASSERT_TRUE(controller->isPlaying());
    ASSERT_FALSE(controller->isPaused());

    Count changes(av::AudioSessionRouteChangeNotification);
    ASSERT_EQ(server.pactl({"unload-module", server.moduleOf("one")}).exitStatus, 0);
    for (int i = 0; i < 50 && !changes.n; ++i) av::SoundDevices::waitForUpdate(0.1);
    ASSERT_GE(changes.n, 1);
    EXPECT_TRUE(controller->isPaused());

    // A new output does not start a paused player.
    int before = changes.n;
    ASSERT_EQ(server.pactl({"load-module", "module-null-sink", "sink_name=three"}).exitStatus, 0);
    for (int i = 0; i < 50 && changes.n == before; ++i) av::SoundDevices::waitForUpdate(0.1);
    EXPECT_GT(changes.n, before);
    EXPECT_TRUE(controller->isPaused());
}

} // namespace
