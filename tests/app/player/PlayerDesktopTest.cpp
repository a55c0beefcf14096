// The desktop's media controls and sound devices reaching the player: a private
// session bus with playerctl as the desktop's controls, and a private sound
// server whose outputs come and go.
#include "support/DesktopServices.h"
#include "PlayerFixtures.h"
#include "support/FakeBusService.h"
#include "support/TempDir.h"
#include "system/IdleTimer.h"
#include "media/AudioSession.h"
#include "system/DesktopMediaControls.h"
#include "media/NowPlayingInfoCenter.h"
#include "media/SoundDevices.h"
#include "media/VolumeView.h"
#include "player/controller/ZeltoMediaPlayerRemoteControlWindow.h"

using namespace playertest;

namespace {

class PlayerDesktop : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        // Installed before anything can start playback, so the controller's starts make fakes and
        // not libvlc players.
        fakes.install();
        ZeltoMediaPlayerRemoteControlWindow::load();
        window = ns::make<ui::Window>(ui::Rect(0, 0, 320, 480));
        window->makeKeyAndVisible();
    }
    // The private bus or sound server is a local of the test body and is already gone by now. The
    // base tear-down comes last: it stops the controller and clears the factory, which still
    // points at the fakes member.
    void TearDown() override {
        sys::DesktopMediaControls::stop();
        av::SoundDevices::stop();
        PlayerTest::TearDown();
    }
    support::ProgramResult playerctl(std::vector<std::string> args) {
        // playerctl picks a player by the last part of its bus name, here
        // org.mpris.MediaPlayer2.trovane, so no other player is steered.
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
    // Started after the private bus is up, so that the controls connect to that bus and not to the
    // user's own.
    ASSERT_TRUE(sys::DesktopMediaControls::start(&why)) << why;
    EXPECT_EQ(sys::DesktopMediaControls::busName(), "org.mpris.MediaPlayer2.trovane");

    controller->setItems(items(3));
    // With a queue but nothing playing, play-pause has to start playback. The same command then
    // pauses it below.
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
    // Compares with the item before the step, so the case does not depend on which item comes
    // next.
    EXPECT_NE(controller->currentItem(), first);
    EXPECT_EQ(playerctl({"metadata", "--format", "{{title}}"}).output, controller->currentItem()->title() + "\n");

    // The step to the next item made a new fake, so the last one in made is the one now playing.
    fakes.made.back()->length = 200;
    ASSERT_EQ(playerctl({"position", "10"}).exitStatus, 0);
    ASSERT_FALSE(fakes.made.back()->seeks.empty());
    EXPECT_DOUBLE_EQ(fakes.made.back()->seeks.back(), 10.0);
    EXPECT_NEAR(std::stod(playerctl({"position"}).output), 10.0, 0.01);
    // MPRIS gives lengths in microseconds, so an item of 2.5 s reads as 2500000. The expected
    // value comes from the library item's duration, not from the fake's length.
    long long length = std::llround(controller->currentItem()->duration() * 1e6);
    EXPECT_EQ(playerctl({"metadata", "--format", "{{mpris:length}}"}).output, std::to_string(length) + "\n");

    ASSERT_EQ(playerctl({"stop"}).exitStatus, 0);
    EXPECT_FALSE(controller->isPlaying());
}

// What the desktop reads follows the player: the position where it paused and
// where a seek put it, Stopped after a stop, the volume both ways, and the
// flags from the queue.
TEST_F(PlayerDesktop, TheDesktopReadsWhatThePlayerShows) {
    if (!support::toolExists("playerctl")) GTEST_SKIP() << "playerctl is not installed (scripts/setup installs it)";
    support::SessionBus bus;
    if (!bus) GTEST_SKIP() << "dbus-daemon did not start";
    ASSERT_TRUE(sys::DesktopMediaControls::start());
    // The output volume is shared by the whole process. The destructor puts it back to 1 even when
    // an ASSERT leaves the case early.
    struct Volume {
        ~Volume() { av::VolumeView::setOutputVolume(1); }
    } volume;
    auto position = [&] { return std::stod(playerctl({"position"}).output); };
    // Reads a property straight from the standard D-Bus Properties interface, by its MPRIS name.
    auto property = [&](const char* name) {
        return support::runPumping({"dbus-send", "--session", "--print-reply=literal",
                                    "--dest=" + sys::DesktopMediaControls::busName(), "/org/mpris/MediaPlayer2",
                                    "org.freedesktop.DBus.Properties.Get", "string:org.mpris.MediaPlayer2.Player",
                                    std::string("string:") + name})
            .output;
    };
    // The reply is text with the type in front of the value, so the word is searched for. A failed
    // call reads as false.
    auto flag = [&](const char* name) { return property(name).find("true") != std::string::npos; };

    // Nothing queued: nothing to play, and nowhere to go.
    EXPECT_EQ(playerctl({"status"}).output, "Stopped\n");
    EXPECT_FALSE(flag("CanPlay"));
    EXPECT_FALSE(flag("CanGoNext"));
    EXPECT_FALSE(flag("CanGoPrevious"));

    controller->setItems(items(1));
    // A single item can be played but has no neighbour either way.
    EXPECT_TRUE(flag("CanPlay"));
    EXPECT_FALSE(flag("CanGoNext"));
    EXPECT_FALSE(flag("CanGoPrevious"));
    controller->setItems(items(3));
    // Both directions are open with three items queued, even before one has been started.
    EXPECT_TRUE(flag("CanGoNext"));
    EXPECT_TRUE(flag("CanGoPrevious"));

    ASSERT_EQ(playerctl({"play"}).exitStatus, 0);
    ASSERT_TRUE(controller->isPlaying());
    // The sound runs on to 14 s; the screen is not touched.
    fakes.last().now = 14.0;
    ASSERT_EQ(playerctl({"pause"}).exitStatus, 0);
    ASSERT_TRUE(controller->isPaused());
    EXPECT_EQ(playerctl({"status"}).output, "Paused\n");
    // The fake's time was moved without any event, so 14 can only be read here if pausing took the
    // position afresh from the player.
    EXPECT_NEAR(position(), 14.0, 0.01);
    // A seek while paused, from the player's own screen.
    controller->seekToAbsolute(30);
    EXPECT_NEAR(position(), 30.0, 0.01);
    // From the desktop.
    ASSERT_EQ(playerctl({"position", "5-"}).exitStatus, 0);
    EXPECT_NEAR(position(), 25.0, 0.01);

    // The volume both ways.
    av::VolumeView::setOutputVolume(0.25f);
    EXPECT_NEAR(std::stod(playerctl({"volume"}).output), 0.25, 0.001);
    ASSERT_EQ(playerctl({"volume", "0.75"}).exitStatus, 0);
    EXPECT_NEAR(av::VolumeView::outputVolume(), 0.75, 0.001);
    // Volumes above 1 are cut to 1.
    ASSERT_EQ(playerctl({"volume", "2"}).exitStatus, 0);
    EXPECT_NEAR(av::VolumeView::outputVolume(), 1.0, 0.001);

    ASSERT_EQ(playerctl({"stop"}).exitStatus, 0);
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(playerctl({"status"}).output, "Stopped\n");
}

TEST_F(PlayerDesktop, APlayingVideoHoldsTheScreenSaverOffUntilItPauses) {
    support::SessionBus bus;
    if (!bus) GTEST_SKIP() << "dbus-daemon did not start";
    // The service needs the bus to be there, and it stands in for the desktop's screen saver,
    // recording the calls it gets.
    support::FakeBusService screenSaver(support::FakeBusService::Kind::ScreenSaver);
    ASSERT_TRUE(screenSaver);
    sys::IdleTimer::install();
    // Declared after the bus and the service, so it is destroyed before them and the idle timer is
    // uninstalled while both still run.
    struct Uninstall {
        ~Uninstall() { sys::IdleTimer::uninstall(); }
    } uninstall;
    controller->setItems(items(1));
    ASSERT_TRUE(controller->play());
    ASSERT_TRUE(screenSaver.waitFor("Inhibit "));
    controller->pause();
    ASSERT_TRUE(screenSaver.waitFor("UnInhibit "));
    // The second round shows that the hold is taken anew after a release, and that a stop releases
    // it just as a pause does.
    ASSERT_TRUE(controller->play());
    ASSERT_TRUE(screenSaver.waitFor("Inhibit ", 2));
    controller->stop();
    ASSERT_TRUE(screenSaver.waitFor("UnInhibit ", 2));
}

TEST_F(PlayerDesktop, DisabledRemoteNotificationsKeepTheDesktopOut) {
    if (!support::toolExists("playerctl")) GTEST_SKIP() << "playerctl is not installed (scripts/setup installs it)";
    support::SessionBus bus;
    if (!bus) GTEST_SKIP() << "dbus-daemon did not start";
    ASSERT_TRUE(sys::DesktopMediaControls::start());
    controller->setItems(items(1));
    // The switch is static and would carry over into later cases, so it is turned back before the
    // check.
    ZeltoMediaPlayerRemoteControlWindow::setDisableRemoteNotifications(true);
    // The exit status is ignored; what counts is that the controller did not start.
    playerctl({"play"});
    ZeltoMediaPlayerRemoteControlWindow::setDisableRemoteNotifications(false);
    EXPECT_FALSE(controller->isPlaying());
}

TEST_F(PlayerDesktop, WithoutASessionBusThePlayerStillWorks) {
    const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied at once, because setenv may invalidate the pointer from getenv. The pointer itself is
    // used later only to tell a variable that was unset from an empty one.
    std::string saved = old ? old : "";
    // A fresh folder has no socket named "none", so connecting to this address fails.
    support::TempDir empty;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + empty.file("none")).c_str(), 1);
    std::string why;
    EXPECT_FALSE(sys::DesktopMediaControls::start(&why));
    EXPECT_FALSE(why.empty());
    // The environment is restored before the player is used, and a variable that was not set is
    // removed again, not left empty.
    if (old) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
    else ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    controller->setItems(items(1));
    // The event is sent within the application, so playback starts without any desktop connection.
    ui::Application::sharedApplication()->sendRemoteControlEvent(ui::EventSubtype::RemoteControlPlay);
    EXPECT_TRUE(controller->isPlaying());
}

using TestStream = support::PlaybackStream;

TEST_F(PlayerDesktop, TheOutputGoingAwayPausesAndANewOneResumesNothing) {
    support::SoundServer server;
    if (!server) GTEST_SKIP() << server.why();
    std::string why;
    ASSERT_TRUE(av::SoundDevices::start(&why)) << why;
    // The sound devices follow the output a stream plays to, so a stream on "one" is needed before
    // that name can be the current device.
    TestStream stream("one");
    ASSERT_TRUE(stream.s);
    ASSERT_TRUE(av::SoundDevices::waitForUpdate(5));
    EXPECT_EQ(av::SoundDevices::currentDevice(), "one");
    EXPECT_EQ(av::SoundDevices::devices().size(), 2u);

    controller->setItems(items(1));
    controller->play();
    ASSERT_TRUE(controller->isPlaying());
    ASSERT_FALSE(controller->isPaused());

    // Counting starts before the output is removed, so no change can be missed.
    Count changes(av::AudioSessionRouteChangeNotification);
    // Unloading the module takes its output away from under the playing stream.
    ASSERT_EQ(server.pactl({"unload-module", server.moduleOf("one")}).exitStatus, 0);
    // Waits at most 50 * 0.1 = 5 seconds and leaves at the first change.
    for (int i = 0; i < 50 && !changes.n; ++i) av::SoundDevices::waitForUpdate(0.1);
    // One removal may be reported more than once, so the count has just a lower bound.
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
