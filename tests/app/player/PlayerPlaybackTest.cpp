// Playback through low-level players the test controls: broken entries, the
// alert, fade-in, fast seek, the sleep timer and the now-playing information.
#include "PlayerFixtures.h"
#include "core/widgets/ZeltoMediaAlertView.h"
#include "media/MediaItem.h"
#include "media/NowPlayingInfoCenter.h"
#include "uikit/AlertView.h"

using namespace playertest;
using C = ZeltoMediaPlayerController;

// Drives the controller through fake low-level players, so a test decides when an entry fails,
// ends or reaches a position. Settings such as failing and length go in before play; afterwards
// last() gives the player in use, whose recorded seeks and volumes show what the controller asked
// for. Time moves through support::advance, which makes fades, seek steps and the sleep timer
// exact.
class PlayerPlayback : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        fakes.install();
    }
    FakePlayers fakes;
};

namespace {
// Counts by exact title, so an alert with another title does not disturb the check.
int visibleAlerts(const std::string& title) {
    int n = 0;
    for (auto& a : ui::AlertView::visibleAlerts())
        if (a->title() == title) ++n;
    return n;
}
} // namespace

TEST_F(PlayerPlayback, EveryEntryFailingIsTriedOnceAndSaidOnce) {
    auto list = items(3);
    fakes.failing = {"item0", "item1", "item2"};
    // In repeat mode 2 a queue in which each entry fails still has to come to a stop, with play
    // returning false.
    controller->setRepeatMode(2);
    controller->setItems(list);
    EXPECT_FALSE(controller->play());
    EXPECT_TRUE(controller->allFilesAreBroken());
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(visibleAlerts("Cannot Open"), 1);
    // A second attempt on a list already known to be broken leaves the one alert standing and adds
    // none.
    controller->play();
    EXPECT_EQ(visibleAlerts("Cannot Open"), 1);
}

TEST_F(PlayerPlayback, WithRepeatNoneTheAttemptsStopAtTheEnd) {
    fakes.failing = {"item1", "item2"};
    controller->setRepeatMode(0);
    controller->setItems(items(3));
    // Starting at 1, entries 1 and 2 fail and the end is reached. Position 0 becomes current but
    // is not tried, so it is not marked broken and no alert appears.
    controller->setCurrentItemIndex(1);
    EXPECT_FALSE(controller->play());
    EXPECT_EQ(controller->zeroBasedIndexOfCurrentlyPlayedItemInQueue(), 0u);
    EXPECT_FALSE(controller->itemAtIndexIsBroken(0));
    EXPECT_EQ(visibleAlerts("Cannot Open"), 0);
}

TEST_F(PlayerPlayback, ABrokenSingleEntryShowsTheAlertOnce) {
    fakes.failing = {"item0"};
    controller->setItems(items(1));
    controller->play();
    controller->play();
    EXPECT_EQ(visibleAlerts("Cannot Open"), 1);
}

TEST_F(PlayerPlayback, AnEndMovesOnAndAFailureMarksTheEntry) {
    controller->setRepeatMode(0);
    auto list = items(3);
    controller->setItems(list);
    ASSERT_TRUE(controller->play());
    // The fake is fetched again after each finish, because the controller may have moved to
    // another player by then.
    fakes.last().finish(true);
    EXPECT_EQ(controller->currentItem(), list[1]);
    EXPECT_EQ(list[0]->playsCount(), 1u);
    // A failed end marks entry 1 as broken and still moves on to entry 2, just as a good end
    // would.
    fakes.last().finish(false);
    EXPECT_TRUE(controller->itemAtIndexIsBroken(1));
    EXPECT_EQ(controller->currentItem(), list[2]);
    fakes.last().finish(true);
    // The end of the last item with repeat none: position 0, not started.
    EXPECT_FALSE(controller->isPlaying());
    EXPECT_EQ(controller->zeroBasedIndexOfCurrentlyPlayedItemInQueue(), 0u);
}

TEST_F(PlayerPlayback, ResumingFadesInButTheFirstStartDoesNot) {
    fakes.withVolume = true;
    controller->setItems(items(1));
    controller->setFadeInValue(1.0);
    controller->play();
    EXPECT_TRUE(fakes.last().volumes.empty());
    controller->pause();
    // Pausing already sets the volume to silence, so the record is cleared below to count the
    // resume alone.
    EXPECT_EQ(fakes.last().volumes, std::vector<float>{0.0f});
    fakes.last().volumes.clear();
    controller->togglePlayOrPause();
    support::advance(1.0);
    auto& v = fakes.last().volumes;
    ASSERT_EQ(v.size(), 21u); // the silence, then 20 steps of 0.05 s
    EXPECT_FLOAT_EQ(v.front(), 0.0f);
    // A fade of 1 second in 20 steps raises the volume by 1 / 20 = 0.05 each time.
    EXPECT_NEAR(v[1], 0.05f, 1e-4);
    EXPECT_FLOAT_EQ(v.back(), 1.0f);
}

TEST_F(PlayerPlayback, FastSeekJumpsByTheStepTable) {
    fakes.length = 10000;
    controller->setItems(items(1));
    controller->play();
    auto& p = fakes.last();
    p.now = 1000;
    controller->startFastSeekForward();
    // One seek comes at the start and one with each of the 12 seconds, which makes the 13 steps
    // expected below.
    for (int i = 0; i < 12; ++i) support::advance(1.0);
    controller->stopFastSeek();
    std::vector<double> deltas;
    double at = 1000;
    // Turns absolute targets into steps: 1002, 1004, 1006, 1008, 1012 become 2, 2, 2, 2, 4. The
    // last target is 1209, far from the length of 10000.
    for (double s : p.seeks) deltas.push_back(s - at), at = s;
    EXPECT_EQ(deltas, (std::vector<double>{2, 2, 2, 2, 4, 6, 6, 10, 25, 30, 30, 45, 45}));
}

TEST_F(PlayerPlayback, FastSeekStopsAtTheEnds) {
    controller->setItems(items(1));
    controller->play();
    auto& p = fakes.last();
    // Practically at the start, so seeking back has nowhere to go and does not begin.
    p.now = 0.005;
    controller->startFastSeekBackword();
    EXPECT_FALSE(controller->isFastSeeking());
    // The first step of 2 would reach 101, so the target is held at the length, 100, and a later
    // tick does not pass it.
    p.now = 99;
    controller->startFastSeekForward();
    EXPECT_EQ(p.seeks.back(), 100);
    support::advance(1.0);
    EXPECT_EQ(p.seeks.back(), 100);
    controller->stopFastSeek();
}

TEST_F(PlayerPlayback, ASleepTimerPausedTwiceEndsLaterAndPauses) {
    controller->setItems(items(1));
    controller->play();
    ASSERT_TRUE(controller->startSleepTimer(60));
    support::advance(10);
    controller->pauseSleepTimer();
    support::advance(10);
    controller->resumeSleepTimer();
    support::advance(20);
    controller->pauseSleepTimer();
    support::advance(10);
    controller->resumeSleepTimer();
    // Only running time counts: 60 - 10 - 20 = 30, though 50 seconds have gone by with the two
    // pauses.
    EXPECT_NEAR(controller->sleepTimerRemainedSeconds(), 30, 0.01);
    support::advance(29.5);
    EXPECT_TRUE(controller->sleepTimerIsActive());
    support::advance(0.6);
    EXPECT_FALSE(controller->sleepTimerIsActive());
    // A paused player still counts as playing; the timer pauses it and does not stop it.
    EXPECT_TRUE(controller->isPlaying());
    EXPECT_TRUE(controller->isPaused());
    EXPECT_TRUE(controller->startSleepTimer(10));
    // Zero seconds is refused and also cancels the 10-second timer just started.
    EXPECT_FALSE(controller->startSleepTimer(0));
    EXPECT_FALSE(controller->sleepTimerIsActive());
}

TEST_F(PlayerPlayback, TheLockHidesVideoDetailsFromTheNowPlayingInformation) {
    auto video = item("film.mkv"), song = item("song.mp3", ZeltoMediaItem::kAudio);
    controller->setItems({video, song});
    controller->setPassCodeMode(true);
    controller->setCurrentItemIndex(0);
    auto info = av::NowPlayingInfoCenter::defaultCenter()->nowPlayingInfo();
    // The fallback "x" tells a missing title from a blank one: the key has to be there with an
    // empty text.
    EXPECT_EQ(info[av::MediaItemPropertyTitle].asString("x"), "");
    EXPECT_EQ(info.asDict().size(), 3u);
    controller->setCurrentItemIndex(1);
    info = av::NowPlayingInfoCenter::defaultCenter()->nowPlayingInfo();
    // The lock is still on, but an audio entry shows its title.
    EXPECT_EQ(info[av::MediaItemPropertyTitle].asString(), "song.mp3");
    // The published queue index counts from one, so position 1 is given as 2.
    EXPECT_EQ(info[av::NowPlayingInfoPropertyPlaybackQueueIndex].asDouble(), 2);
}
