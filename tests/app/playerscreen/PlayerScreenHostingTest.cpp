// The player screen as a view controller: the video started again where it stood
// after the screen comes back, the popover count that holds the bars back, the
// teardown of an unloaded view, and the mirror controls kept in step with the
// panels' own.
#include "ScreenFixtures.h"
#include "playerscreen/UIPopoverController+aaa.h"
#include "playerscreen/ZeltoMediaPlayerActionPanelView.h"
#include "playerscreen/ZeltoMediaPlayerSlider.h"
#include "player/controller/ZeltoMediaPlayerRemoteControlWindow.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/Image.h"
#include "uikit/PopoverController.h"
#include "uikit/Screen.h"

using namespace screentest;
using playertest::FakePlayers;

class PlayerHosting : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        fakes.install();
    }
    void closeScreen() {
        ASSERT_TRUE(t::tap(container()->doneButton()));
        t::settle();
    }
    void reopen() {
        UIViewControllerZeltoMediaPlayerController::showZeltoMediaController(root, controller, false);
        t::settle();
    }
    FakePlayers fakes;
};

TEST_F(PlayerHosting, AVideoStartsAgainWhereItStood50msAfterTheScreenComesBack) {
    auto clip = mp4("clip.mp4");
    ASSERT_TRUE(clip);
    open({clip});
    auto& player = fakes.last();
    ASSERT_EQ(player.plays, 1);
    ASSERT_TRUE(player.seeks.empty());
    // The first appearance restarts it too, once its 50 ms have passed.
    t::wait(0.06);
    EXPECT_EQ(player.stops, 1);
    EXPECT_EQ(player.plays, 2);
    EXPECT_TRUE(player.seeks.empty()) << "at the start there is nothing to seek back to";

    player.now = 12.5;
    closeScreen();
    reopen();
    EXPECT_EQ(player.stops, 1) << "nothing before 50 ms";
    t::wait(0.06);
    EXPECT_EQ(player.stops, 2);
    EXPECT_EQ(player.plays, 3);
    ASSERT_EQ(player.seeks.size(), 1u);
    EXPECT_DOUBLE_EQ(player.seeks.back(), 12.5);
    EXPECT_EQ(player.pauses, 0);
    EXPECT_TRUE(controller->isPlaying());

    // Paused, it is paused again after the restart.
    controller->pause();
    int pauses = player.pauses;
    closeScreen();
    reopen();
    t::wait(0.06);
    EXPECT_EQ(player.stops, 3);
    EXPECT_EQ(player.pauses, pauses + 1);
    EXPECT_TRUE(controller->isPaused());
}

TEST_F(PlayerHosting, AudioIsNotRestarted) {
    open({playertest::item("a.mp3", ZeltoMediaItem::kAudio)});
    t::wait(0.2);
    EXPECT_EQ(fakes.last().stops, 0);
    EXPECT_EQ(fakes.last().plays, 1);
}

class OldSystemHosting : public PlayerHosting {
protected:
    void SetUp() override {
        ui::Device::currentDevice()->setSystemVersion("6.1");
        PlayerHosting::SetUp();
    }
};

TEST_F(OldSystemHosting, BeforeSystem7NoRestartAndTheOlderStatusBar) {
    open({playertest::item("clip.mkv")});
    t::wait(0.2);
    EXPECT_EQ(fakes.last().stops, 0);
    EXPECT_EQ(fakes.last().plays, 1);
    EXPECT_TRUE(controller->wantsFullScreenLayout());
    auto app = ui::Application::sharedApplication();
    EXPECT_EQ(app->statusBarStyle(), ui::StatusBarStyle::BlackTranslucent);
    closeScreen();
    EXPECT_EQ(app->statusBarStyle(), ui::StatusBarStyle::BlackOpaque);
}

TEST_F(PlayerHosting, AnOpenPopoverHoldsTheBarsBackUntilItCloses) {
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    open({playertest::item("clip.mkv"), playertest::item("other.mkv")});
    auto bar = container()->navigationBar();
    // Any screen's popover counts.
    auto content = ns::make<ui::ViewController>();
    content->setPreferredContentSize(ui::Size(200, 200));
    auto popover = ns::make<ui::PopoverController>(content);
    popover->presentPopoverFromRect(ui::Rect(100, 100, 10, 10), nullptr, ui::PopoverArrowDirectionAny, true);
    t::settle();
    EXPECT_EQ(POPOPVERSWIZZLER::count(), 1);
    t::wait(5.6);
    EXPECT_FLOAT_EQ(bar->alpha(), 1) << "the auto-hide waits while a popover is open";
    EXPECT_TRUE(screen()->frontView()->isHidePanelTimerArmed());
    playertest::Count zero(UIPopoverControllerCountIs0);
    popover->tapOutside();
    t::settle();
    EXPECT_EQ(POPOPVERSWIZZLER::count(), 0);
    EXPECT_EQ(zero.n, 1);
    t::wait(5.6);
    EXPECT_FLOAT_EQ(bar->alpha(), 0);
}

TEST_F(PlayerHosting, EveryPopoverIsCountedOnceWhileOpen) {
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    playertest::Count zero(UIPopoverControllerCountIs0);
    auto content = [] {
        auto vc = ns::make<ui::ViewController>();
        vc->setPreferredContentSize(ui::Size(200, 200));
        return vc;
    };
    auto a = ns::make<ui::PopoverController>(content());
    auto b = ns::make<ui::PopoverController>(content());
    ui::Rect anchor(100, 100, 10, 10);
    a->presentPopoverFromRect(anchor, nullptr, ui::PopoverArrowDirectionAny, false);
    b->presentPopoverFromRect(anchor, nullptr, ui::PopoverArrowDirectionAny, false);
    // Shown again where it is (a new anchor after a turn): still one.
    b->presentPopoverFromRect(anchor, nullptr, ui::PopoverArrowDirectionAny, false);
    EXPECT_EQ(POPOPVERSWIZZLER::count(), 2);
    b->dismissPopoverAnimated(false);
    t::settle();
    EXPECT_EQ(POPOPVERSWIZZLER::count(), 1);
    EXPECT_EQ(zero.n, 0);
    b->dismissPopoverAnimated(false);
    t::settle();
    EXPECT_EQ(POPOPVERSWIZZLER::count(), 1) << "a popover is counted down once";
    // Moved to a new anchor: dismissed and shown again, it is counted again.
    a->dismissPopoverAnimated(false);
    t::settle();
    EXPECT_EQ(zero.n, 1);
    a->presentPopoverFromRect(anchor, nullptr, ui::PopoverArrowDirectionAny, false);
    EXPECT_EQ(POPOPVERSWIZZLER::count(), 1);
    a->tapOutside();
    t::settle();
    EXPECT_EQ(POPOPVERSWIZZLER::count(), 0);
    EXPECT_EQ(zero.n, 2);
}

TEST_F(PlayerHosting, AnUnloadedViewIsBuiltAgainOnTheNextShow) {
    // The application's window, which tells the front side of every event.
    auto media = ns::make<ZeltoMediaPlayerRemoteControlWindow>(ui::Screen::mainScreen()->bounds());
    media->setRootViewController(root);
    media->makeKeyAndVisible();
    window = media;
    t::settle();
    open({playertest::item("a.mp3", ZeltoMediaItem::kAudio)});
    closeScreen();
    ASSERT_EQ(ZeltoMediaPlayerRemoteControlWindow::sharedMediaWindow(), media);
    auto listed = [&](const ns::Ref<ZeltoMediaPlayerMainView>& front) {
        for (auto& w : media->objectsToBeNotifiedOfEvents())
            if (auto l = w.lock(); l && l.get() == static_cast<ZeltoMediaPlayerRemoteControlWindowListener*>(front.get()))
                return true;
        return false;
    };
    ns::Weak<ZeltoMediaPlayerMainView> oldFront = screen()->frontView();
    ASSERT_TRUE(listed(screen()->frontView()));
    // What the system does after a memory warning while the screen is away.
    controller->setView(nullptr);
    controller->viewDidUnload();
    auto s = screen();
    EXPECT_FALSE(s->containerView());
    EXPECT_FALSE(s->frontView());
    EXPECT_FALSE(s->backView());
    EXPECT_FALSE(s->backgroundImage());
    EXPECT_FALSE(s->videoModeElapsedLabel());
    EXPECT_FALSE(s->videoModeSeekSlider());
    EXPECT_FALSE(s->videoModeCropAndFitButton());
    EXPECT_TRUE(oldFront.expired());
    // The next show builds everything again, mirror controls included.
    reopen();
    ASSERT_TRUE(s->containerView());
    EXPECT_EQ(controller->view(), s->containerView());
    EXPECT_TRUE(listed(s->frontView()));
    EXPECT_EQ(progress()->echoElapsedLabel(), s->videoModeElapsedLabel());
    EXPECT_EQ(remote()->echoCropAndFitButton(), s->videoModeCropAndFitButton());
    fakes.last().now = 3;
    t::wait(0.05);
    EXPECT_EQ(s->videoModeElapsedLabel()->text(), "0:03");
}

TEST_F(PlayerHosting, TheMirrorControlsFollowThePanelsAndActLikeThem) {
    open({playertest::item("a.mp3", ZeltoMediaItem::kAudio), playertest::item("b.mp3", ZeltoMediaItem::kAudio)});
    auto s = screen();
    auto elapsed = s->videoModeElapsedLabel(), remained = s->videoModeRemainedLabel();
    EXPECT_TRUE(elapsed->font()->isEqual(ui::Font::boldSystemFontOfSize(12)));
    fakes.last().now = 25;
    t::wait(0.05);
    EXPECT_EQ(elapsed->text(), "0:25");
    EXPECT_EQ(remained->text(), "-1:15");
    auto slider = s->videoModeSeekSlider();
    EXPECT_NEAR(slider->value(), 0.25, 0.001);
    EXPECT_EQ(slider->scrubbingSpeeds(), (std::vector<float>{1.0f, 0.5f, 0.25f}));

    // Shown over the cover (as a video overlay would), the mirror slider seeks.
    auto front = s->frontView();
    slider->setFrame(ui::Rect(20, 200, front->bounds().width() - 40, 30));
    front->addSubview(slider);
    t::settle();
    ui::Rect track = slider->trackRectForBounds(slider->bounds());
    auto thumbAt = [&] {
        ui::Rect thumb = slider->thumbRectForBounds(slider->bounds(), track, slider->value());
        return slider->convertPointToView(ui::Point(thumb.midX(), thumb.midY()), nullptr);
    };
    ui::Point p = thumbAt();
    t::dragAlong({p, ui::Point(p.x + 50, p.y)});
    ASSERT_FALSE(fakes.last().seeks.empty());
    EXPECT_NEAR(fakes.last().seeks.back(), 100.0 * (0.25 + 50 / track.width()), 1.0);
    EXPECT_NEAR(progress()->seekSlider()->value(), slider->value(), 0.001) << "the panel's slider follows";
    // Far below its line it slows to a quarter at most.
    fakes.last().now = fakes.last().seeks.back();
    t::wait(0.05);
    float before = slider->value();
    p = thumbAt();
    t::dragAlong({p, ui::Point(p.x, p.y + 300), ui::Point(p.x + 80, p.y + 300)});
    EXPECT_NEAR(slider->value() - before, 0.25 * 80 / track.width(), 0.01);
    EXPECT_EQ(slider->currentScrubbingSpeedIndex(), 2);

    // The mirror crop button takes the panel's picture and switches crop and fit.
    auto crop = s->videoModeCropAndFitButton();
    EXPECT_EQ(crop->imageForState(ui::ControlStateNormal), remote()->cropAndFitButton()->imageForState(ui::ControlStateNormal));
    EXPECT_EQ(crop->bounds().size, remote()->cropAndFitButton()->bounds().size);
    crop->setCenter(ui::Point(60, 120));
    front->addSubview(crop);
    t::settle();
    ASSERT_TRUE(t::tap(crop));
    EXPECT_TRUE(controller->videoIsCropped());
    t::wait(0.2);
    EXPECT_EQ(crop->imageForState(ui::ControlStateNormal), ui::Image::imageNamed("zeltomedia/minimize-video"));
    // A video hides it.
    controller->playNext();
    controller->setItems({playertest::item("clip.mkv")});
    controller->setCurrentItemIndex(0);
    controller->play();
    t::settle();
    EXPECT_TRUE(crop->isHidden());
}
