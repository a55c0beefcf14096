// The audio session's interruptions and route changes, the application's
// lifecycle and the remote-control events.
#include "PlayerFixtures.h"
#include "media/AudioSession.h"
#include "player/controller/ZeltoMediaPlayerRemoteControlWindow.h"

using namespace playertest;
using W = ZeltoMediaPlayerRemoteControlWindow;

// Sends system events to the controller and checks how it answers: simulated interruptions and
// route changes through the shared audio session, lifecycle calls through the application, and
// remote commands through the remote-control window or the application. Fake players with volume
// stand underneath, so fades and seeks can be read back. Pausing leaves isPlaying true, so the
// tests read isPlaying and isPaused together to tell running, paused and stopped apart.
class PlayerSession : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        fakes.withVolume = true;
        fakes.install();
        session = av::AudioSession::sharedInstance();
    }
    FakePlayers fakes;
    ns::Ref<av::AudioSession> session;
};

TEST_F(PlayerSession, TheSessionIsSetUpForPlayback) {
    // Category, sample rate and mixing are in place before anything plays; the session is checked
    // as active only after play.
    EXPECT_EQ(session->category(), av::AudioSessionCategoryPlayback);
    EXPECT_EQ(session->preferredHardwareSampleRate(), 44100.0);
    EXPECT_FALSE(session->mixWithOthers());
    controller->setItems(items(1));
    controller->play();
    EXPECT_TRUE(session->isActive());
}

TEST_F(PlayerSession, InterruptionsPauseAndResumeByTheTable) {
    struct Case {
        std::vector<std::string> routeBefore, routeAfter;
        bool pausedBefore;
        bool resumes;
    };
    // Sound comes back only when the route is the same after the interruption and the player was
    // running before it. The fourth row shows that losing one of two outputs is enough to stay
    // paused, and the fifth that a pause made earlier is kept.
    const Case cases[] = {
        {{"Speaker"}, {"Speaker"}, false, true},
        {{"Headphones"}, {"Headphones"}, false, true},
        {{"Headphones"}, {"Speaker"}, false, false},
        {{"Headphones", "Speaker"}, {"Speaker"}, false, false},
        {{"Speaker"}, {"Speaker"}, true, false},
    };
    controller->setItems(items(2));
    for (const auto& c : cases) {
        // The category reason sets the route without announcing a device as added or removed.
        // Those reasons have effects of their own, so what happens here comes from the
        // interruption.
        session->simulateRouteChange(c.routeBefore, av::AudioSessionRouteChangeReasonCategoryChange);
        controller->play();
        if (c.pausedBefore) controller->pause();
        session->simulateInterruptionBegan();
        EXPECT_TRUE(controller->isPaused());
        EXPECT_FALSE(session->isActive());
        // The new route is in place before the interruption ends, since the comparison with the
        // earlier route decides whether to resume.
        session->simulateRouteChange(c.routeAfter, av::AudioSessionRouteChangeReasonCategoryChange);
        session->simulateInterruptionEnded();
        // Both flags are needed because isPlaying alone is also true for a paused player.
        EXPECT_EQ(controller->isPlaying() && !controller->isPaused(), c.resumes) << c.routeBefore[0] << c.routeAfter[0];
        // Stopping clears the paused state, so the next row starts from a fresh play.
        controller->stop();
    }
}

TEST_F(PlayerSession, RouteChangesPauseOrFadeOnlyWhilePlaying) {
    controller->setItems(items(1));
    controller->play();
    session->simulateRouteChange({"Headphones"}, av::AudioSessionRouteChangeReasonNewDeviceAvailable);
    EXPECT_EQ(fakes.last().volumes, std::vector<float>{0.0f}); // the fade-in starts
    // Lets the fade run out, so no late step changes the volume record.
    support::advance(5);
    session->simulateRouteChange({"Speaker"}, av::AudioSessionRouteChangeReasonOldDeviceUnavailable);
    EXPECT_TRUE(controller->isPaused());
    // Taken after the pause, because pausing writes a volume too. Any growth from here would be a
    // fade started by the headphones.
    auto before = fakes.last().volumes.size();
    session->simulateRouteChange({"Headphones"}, av::AudioSessionRouteChangeReasonNewDeviceAvailable);
    EXPECT_EQ(fakes.last().volumes.size(), before);
    // Plugging headphones in again does not resume a player that an unplugging paused.
    EXPECT_TRUE(controller->isPaused());
}

TEST_F(PlayerSession, AVideoInDoneModePausesWhenTheApplicationResigns) {
    controller->setDoneModeCallback([] { return true; });
    controller->setItems(items(1));
    // Makes the controller ask the callback, and returns its answer. Without this call the test
    // would not know that done mode is on before the application resigns.
    EXPECT_TRUE(controller->updateDoneMode());
    controller->play();
    ui::Application::sharedApplication()->resignActive();
    EXPECT_TRUE(controller->isPaused());
    // In the background with a video in done mode, remote play is ignored.
    ui::Application::sharedApplication()->enterBackground();
    W::remoteControlReceivedWithEvent(ui::EventSubtype::RemoteControlPlay);
    EXPECT_TRUE(controller->isPaused());
}

TEST_F(PlayerSession, WithoutDoneModeAVideoGoesOnInTheBackground) {
    controller->setItems(items(1));
    controller->play();
    auto app = ui::Application::sharedApplication();
    // The counterpart of the test above: no callback is set, so neither resigning nor entering the
    // background pauses the video.
    app->resignActive();
    EXPECT_FALSE(controller->isPaused());
    app->enterBackground();
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_FALSE(controller->isPaused());
}

TEST_F(PlayerSession, PreviousTrackRestartsOrGoesBackByTheTable) {
    struct Case {
        int count;
        double at;
        bool restarts;
    };
    // In a list of ten, 3 seconds in still goes back while 8 seconds in restarts. A single entry
    // has nothing before it and restarts at either time.
    const Case cases[] = {{10, 3, false}, {10, 8, true}, {1, 3, true}, {1, 0.5, true}};
    for (const auto& c : cases) {
        auto list = items(c.count);
        controller->setItems(list);
        // Index 4 leaves room to go back to 3; a list of one can only start at 0.
        controller->setCurrentItemIndex(static_cast<unsigned>(c.count > 1 ? 4 : 0));
        controller->play();
        fakes.last().now = c.at;
        W::remoteControlReceivedWithEvent(ui::EventSubtype::RemoteControlPreviousTrack);
        if (c.restarts) {
            // A restart is exactly one seek to zero on the player already in use.
            EXPECT_EQ(fakes.last().seeks, std::vector<double>{0}) << c.count << " " << c.at;
        } else {
            EXPECT_EQ(controller->zeroBasedIndexOfCurrentlyPlayedItemInItems(), 3u);
            EXPECT_TRUE(controller->isPlaying());
        }
        controller->stop();
    }
}

TEST_F(PlayerSession, RemoteCommandsDriveThePlayer) {
    controller->setItems(items(3));
    struct Step {
        ui::EventSubtype subtype;
        bool playing, paused;
        unsigned index;
    };
    // The steps build on each other: each row gives the state after its command, starting from
    // what the row before left. The command cast from a plain number changes nothing, and stop
    // keeps index 1 current.
    const Step steps[] = {
        {ui::EventSubtype::RemoteControlPlay, true, false, 0},
        {ui::EventSubtype::RemoteControlPause, true, true, 0},
        {ui::EventSubtype::RemoteControlTogglePlayPause, true, false, 0},
        {ui::EventSubtype::RemoteControlNextTrack, true, false, 1},
        {static_cast<ui::EventSubtype>(110), true, false, 1},
        {ui::EventSubtype::RemoteControlStop, false, false, 1},
    };
    for (const auto& s : steps) {
        W::remoteControlReceivedWithEvent(s.subtype);
        EXPECT_EQ(controller->isPlaying(), s.playing) << static_cast<int>(s.subtype);
        EXPECT_EQ(controller->isPaused(), s.paused) << static_cast<int>(s.subtype);
        EXPECT_EQ(controller->zeroBasedIndexOfCurrentlyPlayedItemInItems(), s.index) << static_cast<int>(s.subtype);
    }
    W::setDisableRemoteNotifications(true);
    W::remoteControlReceivedWithEvent(ui::EventSubtype::RemoteControlPlay);
    // The last step left the player stopped, so a play command that got through would show here.
    EXPECT_FALSE(controller->isPlaying());
}

TEST_F(PlayerSession, KeyWindowsReceiveRemoteEventsAndHandThemToThePlayer) {
    controller->setItems(items(1));
    auto window = ns::make<ui::Window>(ui::Rect(0, 0, 320, 480));
    // Becoming the key window is what makes the application receive remote events; the test does
    // not ask for them itself.
    window->makeKeyAndVisible();
    auto app = ui::Application::sharedApplication();
    EXPECT_TRUE(app->isReceivingRemoteControlEvents());
    // Goes in through the application, so the path from the key window to the player is covered
    // too, unlike the direct calls in the other tests.
    app->sendRemoteControlEvent(ui::EventSubtype::RemoteControlPlay);
    EXPECT_TRUE(controller->isPlaying());
}

TEST_F(PlayerSession, AnotherPlayerStopsThePlayerAndEveryDismissalClearsTheVisibleFlag) {
    controller->setItems(items(1));
    auto window = ns::make<ui::Window>(ui::Rect(0, 0, 320, 480));
    auto root = ns::make<ui::ViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    controller->play();
    controller->showFrom(root, false);
    // Presenting and dismissing need a turn of the run loop before the flag and the presented
    // controller can be read.
    support::spin();
    EXPECT_TRUE(controller->isVisible());
    EXPECT_EQ(root->presentedViewController(), controller);
    // Stands for another movie player going full screen. The controller has to stop and also take
    // its own screen down.
    ns::NotificationCenter::defaultCenter().post("UIMoviePlayerControllerDidEnterFullscreenNotification");
    support::spin();
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_FALSE(controller->isVisible());
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Closed by its own Done button, and dismissed by someone else.
    controller->showFrom(root, false);
    support::spin();
    controller->actionHide();
    support::spin();
    EXPECT_FALSE(controller->isVisible());
    controller->showFrom(root, false);
    support::spin();
    // The presenting controller does the dismissing here, without a call to the player, and the
    // visible flag still has to clear.
    root->dismissViewControllerAnimated(false);
    support::spin();
    EXPECT_FALSE(controller->isVisible());
}
