// The player screen driven as a person would, with fake low-level players on the
// virtual clock: lines and times, scrubbing, transport, sleep timer, bars,
// cover flow and the now-playing button.
#include "ScreenFixtures.h"
#include "playerscreen/UIBarButtonItem+NowPlaying.h"
#include "playerscreen/ZeltoMediaSleepTimerViewController.h"
#include "foundation/Localized.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/NavigationController.h"
#include "uikit/Image.h"
#include "uikit/Screen.h"

using namespace screentest;
using playertest::FakePlayers;

namespace {

ns::Ref<ZeltoMediaItem> song(const std::string& name, const std::string& title, std::optional<std::string> album = "Album",
                             std::optional<std::string> singer = "Singer") {
    return fixtures::makeItem({.path = name, .type = ZeltoMediaItem::kAudio, .title = title, .album = album, .singer = singer});
}

std::vector<ns::Ref<ZeltoMediaItem>> songs(int n) {
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    for (int i = 0; i < n; ++i) out.push_back(song("s" + std::to_string(i) + ".mp3", "Song " + std::to_string(i)));
    return out;
}

} // namespace

class PlayerScreen : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        fakes.install();
    }
    FakePlayers fakes;
};

TEST_F(PlayerScreen, OpensOnTheFrontSideWithTheLinesAndTheTimes) {
    open(songs(3), 1);
    ASSERT_EQ(t::visibleViewController(), controller);
    EXPECT_TRUE(container()->isFrontView());
    EXPECT_EQ(container()->titleLabel()->text(), "2 of 3");
    EXPECT_EQ(info()->songLabelText(), "Song 1");
    EXPECT_EQ(info()->artistAndAlbumLabelText(), "Singer - Album");
    EXPECT_FALSE(container()->actionButton()->isHidden());
    // Time moves on the player; the labels follow within one refresh.
    fakes.last().now = 65.4;
    t::wait(0.05);
    EXPECT_EQ(progress()->elapsedTimeLabel()->text(), "1:05");
    EXPECT_EQ(progress()->remainedTimeLabel()->text(), "-0:34");
    EXPECT_NEAR(progress()->seekSlider()->value(), 0.654, 0.001);
    fakes.last().now = 66.5;
    t::wait(1);
    EXPECT_EQ(progress()->elapsedTimeLabel()->text(), "1:06");
    // The video-mode copies stay equal to the panel's own.
    EXPECT_EQ(screen()->videoModeElapsedLabel()->text(), "1:06");
}

TEST_F(PlayerScreen, AVideoShowsItsTitleOnTheSecondLineAlone) {
    auto v = playertest::item("clip.mkv");
    open({song("a.mp3", "Song"), v});
    EXPECT_FLOAT_EQ(info()->songLabel()->frame().y(), 2);
    controller->playNext();
    t::settle();
    EXPECT_EQ(info()->songLabelText(), "");
    EXPECT_EQ(info()->artistAndAlbumLabelText(), "clip.mkv");
    info()->layoutSubviews();
    EXPECT_FLOAT_EQ(info()->artistAndAlbumLabel()->frame().y(), info()->frame().height() * 0.25f);
}

TEST_F(PlayerScreen, ALongTitleScrollsAndAShortOneStands) {
    open({song("long.mp3", std::string(60, 'W') + " the end"), song("short.mp3", "Short")});
    auto line = info()->songLabel();
    ASSERT_TRUE(line->isDoubleText());
    EXPECT_FALSE(info()->artistAndAlbumLabel()->isDoubleText());
    t::wait(0.5);
    EXPECT_FLOAT_EQ(line->frame().x(), 10);
    // After the 3-second hold the text slides left at 40 points a second.
    t::wait(3.5);
    EXPECT_NEAR(line->frame().x(), 10 - 40 * 1.0, 2);
    controller->playNext();
    t::settle();
    EXPECT_FALSE(info()->songLabel()->isDoubleText());
    EXPECT_FALSE(info()->isAnimating());
}

TEST_F(PlayerScreen, ScrubbingSeeksAndSlowsFurtherFromTheBar) {
    open(songs(2));
    auto slider = progress()->seekSlider();
    std::vector<std::string> lines;
    slider->addTarget(nullptr, [&](ns::Object*) { lines.push_back(info()->songLabelText()); }, ui::ControlEventValueChanged);
    ui::Rect track = slider->trackRectForBounds(slider->bounds());
    auto thumbAt = [&] {
        ui::Rect thumb = slider->thumbRectForBounds(slider->bounds(), track, slider->value());
        return slider->convertPointToView(ui::Point(thumb.midX(), thumb.midY()), nullptr);
    };
    // On the bar's line the thumb follows the finger.
    ui::Point p = thumbAt();
    t::dragAlong({p, ui::Point(p.x + 60, p.y)});
    ASSERT_FALSE(fakes.last().seeks.empty());
    double full = fakes.last().seeks.back();
    EXPECT_NEAR(full, 100.0 * 60 / track.width(), 1.0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "High-Speed Scrubbing");
    // The lines come back after the release.
    EXPECT_EQ(info()->songLabelText(), "Song 0");

    // 100 points below the bar the thumb moves half as far; 300 points, a twentieth.
    for (auto [below, speed, text] : {std::tuple{100.0f, 0.5, "Half-Speed Scrubbing"}, std::tuple{300.0f, 0.05, "Fine Scrubbing"}}) {
        lines.clear();
        fakes.last().now = full;
        t::wait(0.05);
        float before = slider->value();
        p = thumbAt();
        t::dragAlong({p, ui::Point(p.x, p.y + below), ui::Point(p.x + 60, p.y + below)});
        EXPECT_NEAR(slider->value() - before, speed * 60 / track.width(), 0.01) << below;
        EXPECT_NEAR(fakes.last().seeks.back(), 100.0 * slider->value(), 0.5);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), text);
        full = fakes.last().seeks.back();
    }
}

TEST_F(PlayerScreen, APositionPastTheStoredLengthDoesNotSkip) {
    auto list = songs(2);
    open(list);
    // The library's stored length is short of what the player plays.
    list[0]->setDuration(10);
    fakes.last().now = 50;
    t::wait(0.5);
    EXPECT_EQ(controller->currentItem(), list[0]);
    EXPECT_EQ(progress()->elapsedTimeLabel()->text(), "0:50");
    // The player's own end moves on.
    fakes.last().finish(true);
    t::settle();
    EXPECT_EQ(controller->currentItem(), list[1]);
}

TEST_F(PlayerScreen, TransportButtons) {
    auto list = songs(3);
    open(list);
    ASSERT_TRUE(t::tap(remote()->playButton()));
    EXPECT_TRUE(controller->isPaused());
    EXPECT_EQ(remote()->playButton()->accessibilityLabel(), "Play");
    ASSERT_TRUE(t::tap(remote()->playButton()));
    EXPECT_FALSE(controller->isPaused());
    EXPECT_EQ(remote()->playButton()->accessibilityLabel(), "Pause");
    ASSERT_TRUE(t::tap(remote()->nextButton()));
    EXPECT_EQ(controller->currentItem(), list[1]);
    EXPECT_EQ(container()->titleLabel()->text(), "2 of 3");
    // Past five seconds previous restarts the item; before, it goes back.
    fakes.last().now = 5.1;
    ASSERT_TRUE(t::tap(remote()->prevButton()));
    EXPECT_EQ(controller->currentItem(), list[1]);
    EXPECT_DOUBLE_EQ(fakes.last().seeks.back(), 0);
    ASSERT_TRUE(t::tap(remote()->prevButton()));
    EXPECT_EQ(controller->currentItem(), list[0]);
    // Holding next seeks fast while the finger stays; the release ends it on the same item.
    auto& p = fakes.last();
    std::size_t before = p.seeks.size();
    double at = p.now;
    ASSERT_TRUE(t::longPress(remote()->nextButton(), 3.0));
    EXPECT_FALSE(controller->isFastSeeking());
    EXPECT_EQ(controller->currentItem(), list[0]);
    ASSERT_GT(p.seeks.size(), before);
    EXPECT_GT(p.seeks.back(), at);
}

TEST_F(PlayerScreen, VolumeSliderSetsTheOutputVolume) {
    open(songs(1));
    auto slider = remote()->volumeView()->volumeSlider();
    ASSERT_TRUE(t::isVisibleOnScreen(*slider));
    slider->slideTo(0.25f);
    t::settle();
    EXPECT_FLOAT_EQ(av::VolumeView::outputVolume(), 0.25f);
    av::VolumeView::setOutputVolume(1);
}

TEST_F(PlayerScreen, SleepTimerSetPausedAndStoppedFromItsScreen) {
    open(songs(2));
    ASSERT_TRUE(t::tap(remote()->sleepTimerButton()));
    auto timer = std::dynamic_pointer_cast<ZeltoMediaSleepTimerViewController>(t::visibleViewController());
    ASSERT_TRUE(timer);
    EXPECT_TRUE(ZeltoMediaSleepTimerViewController::isVisible());
    EXPECT_TRUE(remote()->isTimerUIVisible());
    EXPECT_DOUBLE_EQ(timer->pickerView()->countDownDuration(), 60);
    EXPECT_FALSE(timer->startButton()->isHidden());
    EXPECT_TRUE(timer->timeLabel()->isHidden());
    timer->pickerView()->chooseCountDownDuration(120);
    ASSERT_TRUE(t::tap(timer->startButton()));
    EXPECT_TRUE(controller->sleepTimerIsActive());
    EXPECT_TRUE(timer->startButton()->isHidden());
    EXPECT_FALSE(timer->pauseButton()->isHidden());
    t::wait(10.5);
    EXPECT_EQ(timer->timeLabel()->text(), "01:49");
    EXPECT_EQ(remote()->sleepTimerLabel()->text(), "01:49");
    ASSERT_TRUE(t::tap(timer->pauseButton()));
    EXPECT_TRUE(controller->sleepTimerIsPaused());
    EXPECT_FALSE(timer->resumeButton()->isHidden());
    t::wait(30);
    EXPECT_EQ(timer->timeLabel()->text(), "01:49");
    ASSERT_TRUE(t::tap(timer->resumeButton()));
    EXPECT_FALSE(controller->sleepTimerIsPaused());
    ASSERT_TRUE(t::tap(timer->stopButton()));
    EXPECT_FALSE(controller->sleepTimerIsActive());
    EXPECT_EQ(remote()->sleepTimerLabel()->text(), "");
    EXPECT_FALSE(timer->pickerView()->isHidden());
    ASSERT_TRUE(t::tap(ns::localized("Done", "ZeltoMedia")) || t::tap("Done"));
    timer = nullptr;
    t::settle();
    EXPECT_EQ(t::visibleViewController(), controller);
    EXPECT_FALSE(ZeltoMediaSleepTimerViewController::isVisible());
    EXPECT_FALSE(remote()->isTimerUIVisible());
}

TEST_F(PlayerScreen, SleepTimerTexts) {
    struct Case {
        double seconds;
        const char* screen;
        const char* panel;
    };
    for (auto c : {Case{59, "00:59", "00:59"}, Case{65, "01:05", "01:05"}, Case{3599.9, "59:59", "59:59"},
                   Case{3600, "01:00:00", "1:00:00"}, Case{3725, "01:02:05", "1:02:05"}}) {
        EXPECT_EQ(ZeltoMediaSleepTimerViewController::timeText(c.seconds), c.screen) << c.seconds;
        EXPECT_EQ(ZeltoMediaPlayerRemotePanelView::sleepTimerText(c.seconds), c.panel) << c.seconds;
    }
}

TEST_F(PlayerScreen, TimeTexts) {
    EXPECT_EQ(ZeltoMediaPlayerProgressPanelView::elapsedText(3725.4), "62:05");
    EXPECT_EQ(ZeltoMediaPlayerProgressPanelView::remainedText(3800, 3725.4), "-1:14");
    EXPECT_EQ(ZeltoMediaPlayerProgressPanelView::remainedText(10, 12), "-0:00");
}

TEST_F(PlayerScreen, AVideoHidesTheBarsByItselfAndATapBringsThemBack) {
    open({playertest::item("clip.mkv"), playertest::item("other.mkv")});
    auto main = screen()->frontView();
    ASSERT_TRUE(main->isHidePanelTimerArmed());
    EXPECT_FLOAT_EQ(container()->navigationBar()->alpha(), 1);
    t::wait(5.6);
    EXPECT_FLOAT_EQ(container()->navigationBar()->alpha(), 0);
    EXPECT_FLOAT_EQ(container()->toolbar()->alpha(), 0);
    EXPECT_TRUE(controller->prefersStatusBarHidden());
    // The video fills the screen while the bars are away.
    EXPECT_EQ(main->videoView()->frame().size, main->bounds().size);
    ASSERT_TRUE(t::tap(main->videoView()->superview()->subviews().back()));
    t::wait(1.1);
    EXPECT_FLOAT_EQ(container()->navigationBar()->alpha(), 1);
    EXPECT_TRUE(main->isHidePanelTimerArmed());
    // Paused it still hides; stopped, not.
    controller->pause();
    t::wait(5.6);
    EXPECT_FLOAT_EQ(container()->navigationBar()->alpha(), 0);
    main->showControls();
    t::wait(1);
    controller->stop();
    t::wait(6);
    EXPECT_FLOAT_EQ(container()->navigationBar()->alpha(), 1);
}

TEST_F(PlayerScreen, ALocalPageStartingInTheLyricsViewLeavesATapAlone) {
    open({playertest::item("clip.mkv")});
    auto main = screen()->frontView();
    t::wait(5.6);
    ASSERT_FLOAT_EQ(container()->navigationBar()->alpha(), 0);
    ASSERT_TRUE(t::tap(main->videoView()->superview()->subviews().back()));
    // The view's own page may start at any moment while the tap waits out its half second.
    main->lyricsWebView()->loadHTMLString("<html></html>", nullptr);
    t::settle();
    t::wait(1.1);
    EXPECT_FLOAT_EQ(container()->navigationBar()->alpha(), 1);
    EXPECT_TRUE(main->isHidePanelTimerArmed());
}

TEST_F(PlayerScreen, AnAudioItemNeverHidesTheBars) {
    open(songs(2));
    EXPECT_FALSE(screen()->frontView()->isHidePanelTimerArmed());
    t::wait(10);
    EXPECT_FLOAT_EQ(container()->navigationBar()->alpha(), 1);
}

TEST_F(PlayerScreen, DoubleTapOnTheVideoSwitchesCropAndFit) {
    open({playertest::item("clip.mkv")});
    auto over = screen()->frontView()->videoView()->superview()->subviews().back();
    ASSERT_TRUE(t::tap(over, 2));
    EXPECT_TRUE(controller->videoIsCropped());
    ASSERT_TRUE(t::tap(over, 2));
    EXPECT_FALSE(controller->videoIsCropped());
    ASSERT_TRUE(t::tap(over, 2));
    // Closing the screen turns it back to fit.
    ASSERT_TRUE(t::tap(container()->doneButton()));
    t::settle();
    EXPECT_FALSE(controller->videoIsCropped());
    EXPECT_FALSE(controller->isVisible());
}

TEST_F(PlayerScreen, SwipesChangeTheItem) {
    auto list = songs(3);
    open(list);
    auto cover = screen()->frontView()->keyImageView();
    ASSERT_TRUE(t::swipe(cover, ui::SwipeGestureRecognizerDirectionLeft));
    t::wait(1);
    EXPECT_EQ(controller->currentItem(), list[1]);
    ASSERT_TRUE(t::swipe(cover, ui::SwipeGestureRecognizerDirectionRight));
    t::wait(1);
    EXPECT_EQ(controller->currentItem(), list[0]);
    controller->setEnableSwipeGesture(false);
    ASSERT_TRUE(t::swipe(cover, ui::SwipeGestureRecognizerDirectionLeft));
    t::wait(1);
    EXPECT_EQ(controller->currentItem(), list[0]);
}

TEST_F(PlayerScreen, FlipTurnsToTheBackSideAndPresentingTurnsBack) {
    open(songs(2));
    ASSERT_TRUE(t::tap(container()->flipButton()));
    t::wait(1);
    EXPECT_FALSE(container()->isFrontView());
    EXPECT_FLOAT_EQ(container()->progressPanel()->alpha(), 0);
    EXPECT_EQ(container()->backView()->superview(), container()->rotateView());
    UIViewControllerZeltoMediaPlayerController::showZeltoMediaController(root, controller, false);
    t::settle();
    EXPECT_TRUE(container()->isFrontView());
    EXPECT_EQ(t::visibleViewController(), controller);
}

TEST_F(PlayerScreen, LandscapeOnAPhoneShowsTheCoverFlowForAudioOnly) {
    int made = 0;
    std::function<void()> hide;
    ZeltoMediaPlayerScreen::setCoverFlowFactory([&](const ui::Rect& frame, std::function<void()> h) {
        ++made;
        hide = h;
        auto v = ns::make<ui::View>(frame);
        v->setAccessibilityLabel("Cover Flow");
        return v;
    });
    open({songs(1)[0], playertest::item("clip.mkv")});
    ASSERT_TRUE(t::rotate(ui::InterfaceOrientation::LandscapeLeft));
    ASSERT_TRUE(screen()->coverFlow());
    EXPECT_TRUE(t::findViewWithLabel("Cover Flow"));
    // Its own Hide button fades it away.
    hide();
    t::wait(1);
    EXPECT_FALSE(screen()->coverFlow());
    ASSERT_TRUE(t::rotate(ui::InterfaceOrientation::Portrait));
    ASSERT_TRUE(t::rotate(ui::InterfaceOrientation::LandscapeRight));
    EXPECT_TRUE(screen()->coverFlow());
    controller->setEnableCoverflow(false);
    EXPECT_FALSE(screen()->coverFlow());
    controller->setEnableCoverflow(true);
    EXPECT_TRUE(screen()->coverFlow());
    ASSERT_TRUE(t::rotate(ui::InterfaceOrientation::Portrait));
    EXPECT_FALSE(screen()->coverFlow());
    // A video never gets it.
    controller->playNext();
    t::settle();
    ASSERT_TRUE(t::rotate(ui::InterfaceOrientation::LandscapeLeft));
    EXPECT_FALSE(screen()->coverFlow());
    ASSERT_TRUE(t::rotate(ui::InterfaceOrientation::Portrait));
    ZeltoMediaPlayerScreen::setCoverFlowFactory(nullptr);
}

TEST_F(PlayerScreen, LayoutOfTheBarsAndPanels) {
    open(songs(2));
    ui::Float W = container()->bounds().width(), H = container()->bounds().height();
    EXPECT_EQ(container()->navigationBar()->frame(), ui::Rect(0, 0, W, 64));
    EXPECT_EQ(container()->toolbar()->frame(), ui::Rect(0, H - 184, W, 184));
    EXPECT_EQ(progress()->frame(), ui::Rect(0, 0, W, 33));
    EXPECT_EQ(info()->frame(), ui::Rect(0, 33, W, 51));
    EXPECT_EQ(remote()->frame(), ui::Rect(0, 84, W, 69));
    EXPECT_EQ(container()->visibleRotateRect(), ui::Rect(0, 64, W, H - 64 - 184));
    ASSERT_TRUE(t::rotate(ui::InterfaceOrientation::LandscapeLeft));
    W = container()->bounds().width(), H = container()->bounds().height();
    EXPECT_GT(W, H);
    EXPECT_EQ(container()->toolbar()->frame(), ui::Rect(0, H - 92, W, 92));
    EXPECT_EQ(remote()->frame(), ui::Rect(W / 2, 0, W / 2, 61));
}

TEST_F(PlayerScreen, NoCurrentItemShowsNotAvailable) {
    controller->setItems({});
    UIViewControllerZeltoMediaPlayerController::showZeltoMediaController(root, controller, false);
    t::settle();
    EXPECT_EQ(container()->titleLabel()->text(), "(N/A)");
    EXPECT_TRUE(container()->actionButton()->isHidden());
    EXPECT_EQ(progress()->elapsedTimeLabel()->text(), "(N/A)");
}

TEST_F(PlayerScreen, PresentingFromAScreenInANavigationControllerUsesTheNavigationController) {
    auto inner = ns::make<ui::ViewController>();
    auto nav = ns::make<ui::NavigationController>(inner);
    root->presentViewController(nav, false);
    t::settle();
    controller->setItems(songs(1));
    controller->play();
    UIViewControllerZeltoMediaPlayerController::showZeltoMediaController(inner, controller, false);
    t::settle();
    EXPECT_EQ(nav->presentedViewController(), controller);
    UIViewControllerZeltoMediaPlayerController::showZeltoMediaController(inner, controller, false);
    t::settle();
    EXPECT_EQ(nav->presentedViewController(), controller);
    EXPECT_TRUE(controller->isVisible());
}

TEST_F(PlayerScreen, NowPlayingButtonOpensThePlayerAndItsBarsFollowPlayback) {
    controller->setItems(songs(2));
    auto item = UIBarButtonItemNowPlaying::nowPlayingButtonForController(root);
    ASSERT_TRUE(UIBarButtonItemNowPlaying::isNowPlayingItem(*item));
    EXPECT_FALSE(UIBarButtonItemNowPlaying::isNowPlayingItem(*ui::BarButtonItem::withTitle("Edit")));
    auto bars = std::dynamic_pointer_cast<ZeltoMediaPlayingView>(item->customView());
    ASSERT_TRUE(bars);
    EXPECT_EQ(bars->barCount(), 12);
    EXPECT_FALSE(bars->isAnimating());
    controller->play();
    t::settle();
    EXPECT_TRUE(bars->isAnimating());
    auto before = bars->barHeights();
    t::wait(0.5);
    EXPECT_NE(bars->barHeights(), before);
    controller->pause();
    t::settle();
    EXPECT_FALSE(bars->isAnimating());
    root->view()->addSubview(bars);
    t::settle();
    ASSERT_TRUE(t::tap(bars));
    t::settle();
    EXPECT_EQ(t::visibleViewController(), controller);
    EXPECT_TRUE(controller->isVisible());
}

TEST_F(PlayerScreen, OnATabletTheSleepTimerOpensInAPopoverAndTheCoverFlowNeverShows) {
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    int made = 0;
    ZeltoMediaPlayerScreen::setCoverFlowFactory([&](const ui::Rect& frame, std::function<void()>) {
        ++made;
        return ns::make<ui::View>(frame);
    });
    open(songs(2));
    ASSERT_TRUE(t::tap(remote()->sleepTimerButton()));
    ASSERT_TRUE(remote()->timerPopover());
    EXPECT_TRUE(remote()->isTimerUIVisible());
    // A second tap while it is up does nothing.
    auto popover = remote()->timerPopover();
    t::tap(remote()->sleepTimerButton());
    EXPECT_EQ(remote()->timerPopover(), popover);
    popover = nullptr;
    // Going to the background closes it.
    ui::Application::sharedApplication()->resignActive();
    t::settle();
    ui::Application::sharedApplication()->becomeActive();
    t::settle();
    EXPECT_FALSE(remote()->timerPopover());
    EXPECT_FALSE(remote()->isTimerUIVisible());
    EXPECT_FALSE(ZeltoMediaSleepTimerViewController::isVisible());
    ASSERT_TRUE(t::rotate(ui::InterfaceOrientation::LandscapeLeft));
    EXPECT_FALSE(screen()->coverFlow());
    EXPECT_EQ(made, 0);
    ZeltoMediaPlayerScreen::setCoverFlowFactory(nullptr);
}

namespace {
// The share of a picture's pixels that are (nearly) white.
double whiteShare(const ns::Ref<ui::Image>& picture) {
    int w = int(picture->size().width * picture->scale()), h = int(picture->size().height * picture->scale());
    long white = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto p = picture->pixelAt(x, y);
            if (p.r > 0xf0 && p.g > 0xf0 && p.b > 0xf0) ++white;
        }
    return double(white) / double(std::max(1, w * h));
}
} // namespace

TEST_F(PlayerScreen, TheEndOfTheQueueLeavesTheScreenWithItsBarsAndTheFirstItem) {
    for (const char* kind : {ZeltoMediaItem::kAudio, ZeltoMediaItem::kVideo}) {
        SCOPED_TRACE(kind);
        std::vector<ns::Ref<ZeltoMediaItem>> list = {playertest::item(std::string("one-") + kind + ".mkv", kind),
                                                     playertest::item(std::string("two-") + kind + ".mkv", kind)};
        controller->setRepeatMode(0);
        open(list);
        t::settle();
        auto before = ui::Screen::mainScreen()->snapshot();
        ASSERT_TRUE(before);
        const double shareBefore = whiteShare(before);
        // A video's bars go by themselves while it plays.
        t::wait(6);
        const bool video = std::string(kind) == ZeltoMediaItem::kVideo;
        EXPECT_EQ(container()->navigationBar()->alpha() < 0.5, video);
        fakes.last().finish(true);
        t::settle();
        ASSERT_TRUE(controller->isPlaying());
        EXPECT_EQ(container()->navigationBar()->alpha() < 0.5, video) << "the next item plays on without the bars";
        fakes.last().finish(true);
        t::wait(1);
        EXPECT_GT(container()->navigationBar()->alpha(), 0.5) << "the bars come back when nothing plays";
        EXPECT_GT(container()->toolbar()->alpha(), 0.5);
        EXPECT_FALSE(controller->isPlaying());
        EXPECT_EQ(controller->currentItem(), list[0]);
        ASSERT_TRUE(screen() && container()->window()) << "the player screen stays up";
        EXPECT_FALSE(container()->infoPanel()->isHidden());
        auto after = ui::Screen::mainScreen()->snapshot();
        ASSERT_TRUE(after);
        EXPECT_LT(whiteShare(after), std::max(0.5, shareBefore + 0.1))
            << "white before " << shareBefore << ", after " << whiteShare(after);
        // Play starts it again from the first item.
        ASSERT_TRUE(t::tap(remote()->playButton()));
        EXPECT_TRUE(controller->isPlaying());
        controller->stop();
        controller->dismissViewControllerAnimated(false);
        t::settle();
    }
}
