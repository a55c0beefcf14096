#include "uikit/Color.h"
#include "playerscreen/ZeltoMediaPlayerRemotePanelView.h"

#include <algorithm>
#include <optional>

#include "core/BPUtils.h"
#include "foundation/Singletons.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "playerscreen/ZeltoMediaPlayerMainView.h"
#include "playerscreen/ZeltoMediaPlayerScreen.h"
#include "playerscreen/ZeltoMediaPlayerTexts.h"
#include "playerscreen/ZeltoMediaSleepTimerViewController.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/LongPressGestureRecognizer.h"

namespace {
ns::Ref<ui::Image> remoteImage(const std::string& name) { return ZeltoMediaPlayerImage("toolbar/remotepanel/" + name); }

// The last sleep-timer state the panels showed (empty: none yet); the image only
// changes with the state, not on every tick.
struct LastShown : ns::Object {
    std::optional<bool> active;
};

ns::Ref<ui::Button> transportButton(const char* label, ui::Float w, ui::Float h) {
    auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
    b->setAccessibilityLabel(label);
    b->setShowsTouchWhenHighlighted(true);
    b->setExclusiveTouch(true);
    b->setBounds(ui::Rect(0, 0, w, h));
    return b;
}

ns::Ref<ui::Image> stretched(const ns::Ref<ui::Image>& i) {
    if (!i) return i;
    ui::Float c = std::min<ui::Float>(i->size().width / 2, 10);
    return i->resizableImageWithCapInsets({0, c, 0, c}, ui::ImageResizingMode::Stretch);
}
} // namespace

MPVolumeViewForIOS7::MPVolumeViewForIOS7(const ui::Rect& frame) : av::VolumeView(frame) { bringSubviewToFront(volumeSlider()); }

ns::Ref<ui::View> MPVolumeViewForIOS8::hitTest(ui::Point point, ui::Event* event) {
    auto found = av::VolumeView::hitTest(point, event);
    if (ns::isKindOf<ui::Button>(found)) return av::VolumeView::hitTest(ui::Point(point.x, point.y - 10), event);
    return found;
}

ZeltoMediaPlayerRemotePanelView::ZeltoMediaPlayerRemotePanelView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clearColor());
    ui::Float w = frame.width(), h = frame.height();
    sleepTimerButton_ = transportButton("Sleep Timer", 0, 0);
    sleepTimerButton_->setImage(remoteImage("sleeptimer-off"), ui::ControlStateNormal);
    addSubview(sleepTimerButton_);
    sleepTimerLabel_ = ns::make<ui::Label>(sleepTimerButton_->bounds());
    sleepTimerLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    sleepTimerLabel_->setBackgroundColor(ui::Color::clearColor());
    sleepTimerLabel_->setFont(ui::Font::boldSystemFontOfSize(12));
    sleepTimerLabel_->setTextAlignment(ui::TextAlignment::Center);
    sleepTimerLabel_->setAdjustsFontSizeToFitWidth(true);
    sleepTimerLabel_->setTextColor(ui::Color::colorWithRed(60 / 255.0, 152 / 255.0, 253 / 255.0, 1));
    sleepTimerButton_->addSubview(sleepTimerLabel_);
    prev_ = transportButton("Previous", 50, 50);
    prev_->setImage(remoteImage("backward"), ui::ControlStateNormal);
    prev_->setCenter(ui::Point(0.25f * w, 0.25f * h));
    play_ = transportButton("Play", 70, 50);
    play_->setImage(remoteImage("play"), ui::ControlStateNormal);
    play_->setCenter(ui::Point(0.5f * w, 0.25f * h));
    next_ = transportButton("Next", 50, 50);
    next_->setImage(remoteImage("forward"), ui::ControlStateNormal);
    next_->setCenter(ui::Point(0.75f * w, 0.25f * h));
    for (auto& b : {prev_, play_, next_}) addSubview(b);
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin);
    cropAndFit_ = transportButton("Crop", 40, 50);
    cropAndFit_->setImage(ui::Image::imageNamed("zeltomedia/maximize-video"), ui::ControlStateNormal);
    cropAndFit_->setCenter(ui::Point(5 + 20, 0.25f * h));
    cropAndFit_->setHidden(true);
    addSubview(cropAndFit_);
    setUserInteractionEnabled(true);
    double version = ui::Image::assetSystemVersion();
    if (version >= 8.0) volumeView_ = ns::make<MPVolumeViewForIOS8>();
    else if (version >= 7.0) volumeView_ = ns::make<MPVolumeViewForIOS7>();
    else volumeView_ = ns::make<av::VolumeView>();
    volumeView_->setShowsRouteButton(true);
    if (version >= 7.0) {
        volumeView_->setMaximumVolumeSliderImage(stretched(remoteImage("max")));
        volumeView_->setMinimumVolumeSliderImage(stretched(remoteImage("min")));
        volumeView_->setVolumeThumbImage(remoteImage("thumb"));
        volumeView_->setRouteButtonImage(remoteImage("airplay"));
    }
    addSubview(volumeView_);
}

ZeltoMediaPlayerRemotePanelView::~ZeltoMediaPlayerRemotePanelView() {
    stopObserving();
    if (orientationToken_) ns::NotificationCenter::defaultCenter().removeObserver(orientationToken_);
    if (echoCropAndFit_) echoCropAndFit_->removeTarget(nullptr, "actionCropVideo", ui::ControlEventTouchUpInside);
}

void ZeltoMediaPlayerRemotePanelView::wire() {
    if (wired_) return;
    wired_ = true;
    ns::Weak<ZeltoMediaPlayerRemotePanelView> weak = self<ZeltoMediaPlayerRemotePanelView>();
    auto on = [&](const ns::Ref<ui::Button>& b, void (ZeltoMediaPlayerRemotePanelView::*action)(), const char* sel) {
        b->addTarget(nullptr, [weak, action](ns::Object*) {
            if (auto s = weak.lock()) ((*s).*action)();
        }, ui::ControlEventTouchUpInside, sel);
    };
    on(sleepTimerButton_, &ZeltoMediaPlayerRemotePanelView::actionOpenSleepTimer, "actionOpenSleepTimer");
    on(prev_, &ZeltoMediaPlayerRemotePanelView::actionTrackBack, "actionTrackBack");
    on(next_, &ZeltoMediaPlayerRemotePanelView::actionTrackForward, "actionTrackForward");
    on(play_, &ZeltoMediaPlayerRemotePanelView::actionTogglePlayOrPause, "actionTogglePlayOrPause");
    on(cropAndFit_, &ZeltoMediaPlayerRemotePanelView::actionCropVideo, "actionCropVideo");
    // The tap that ends a press still reaches the button.
    auto back = ns::make<ui::LongPressGestureRecognizer>(nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) s->actionStartFastSeekBack();
    });
    back->setCancelsTouchesInView(false);
    prev_->addGestureRecognizer(back);
    auto forward = ns::make<ui::LongPressGestureRecognizer>(nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) s->actionStartFastSeekForward();
    });
    forward->setCancelsTouchesInView(false);
    next_->addGestureRecognizer(forward);
    orientationToken_ = ns::NotificationCenter::defaultCenter().addObserver(
        ui::ApplicationDidChangeStatusBarOrientationNotification, ns::Value(), [weak](const ns::Notification&) {
            if (auto s = weak.lock()) s->orientationChanged();
        });
}

void ZeltoMediaPlayerRemotePanelView::stopObserving() {
    for (auto t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    tokens_.clear();
}

void ZeltoMediaPlayerRemotePanelView::setPlayerController(ZeltoMediaPlayerController* controller) {
    wire();
    stopObserving();
    controller_ = controller;
    ns::Weak<ZeltoMediaPlayerRemotePanelView> weak = self<ZeltoMediaPlayerRemotePanelView>();
    if (controller) {
        ns::Value object(controller->self());
        auto& center = ns::NotificationCenter::defaultCenter();
        for (const char* name : {ZeltoMediaPlayerControllerDidChangeStateNotification, ZeltoMediaPlayerControllerDidChangeSettingsNotification,
                                 ZeltoMediaPlayerControllerDidChangeCurrentItemNotification})
            tokens_.push_back(center.addObserver(name, object, [weak](const ns::Notification&) {
                if (auto s = weak.lock()) s->updateUI();
            }));
        for (const char* name : {ZeltoMediaPlayerControllerDidChangeSleepTimerStateNotification,
                                 ZeltoMediaPlayerControllerDidChangeSleepTimerRemainedSecondsNotification})
            tokens_.push_back(center.addObserver(name, object, [weak](const ns::Notification&) {
                if (auto s = weak.lock()) s->updateSleepTimerUI();
            }));
    }
    updateUI();
    updateSleepTimerUI();
}

void ZeltoMediaPlayerRemotePanelView::layoutSubviews() {
    ui::View::layoutSubviews();
    ui::Float w = bounds().width(), h = bounds().height();
    cropAndFit_->setCenter(ui::Point(std::min<ui::Float>(w / 6, 30), 0.3f * h));
    sleepTimerButton_->setCenter(ui::Point(0.1f * w, 0.3f * h));
    prev_->setCenter(ui::Point(0.25f * w, 0.3f * h));
    play_->setCenter(ui::Point(0.5f * w, 0.3f * h));
    next_->setCenter(ui::Point(0.75f * w, 0.3f * h));
    volumeView_->setFrame(ui::Rect(0, 0, std::max<ui::Float>(w - 40, 0), 20));
    volumeView_->setCenter(ui::Point(0.5f * w, 0.75f * h));
    if (timerUIReposition_) {
        timerUIReposition_ = false;
        if (isTimerUIVisible_ && timerPopover_) {
            timerPopover_->dismissPopoverAnimated(false);
            timerPopover_->presentPopoverFromRect(sleepTimerButton_->frame(), self<ui::View>(), ui::PopoverArrowDirectionAny, false);
        }
    }
    auto image = sleepTimerButton_->imageForState(ui::ControlStateNormal);
    ui::Size s = image ? image->size() : ui::Size(30, 30);
    ui::Point c = sleepTimerButton_->center();
    if (controller_ && controller_->sleepTimerIsActive())
        s = ui::Size(std::min<ui::Float>(s.width, 2 * (prev_->frame().x() - c.x + 7)), std::max<ui::Float>(s.height, 50));
    sleepTimerButton_->setBounds(ui::Rect(ui::Point(), s));
    sleepTimerButton_->setCenter(c);
}

void ZeltoMediaPlayerRemotePanelView::updateUI() {
    if (!controller_) return;
    volumeView_->setShowsRouteButton(controller_->currentPlayerSupportsAirPlay());
    if (!controller_->isPlaying() || controller_->isPaused()) setReadyToPlayMode();
    else setReadyToPauseMode();
    auto item = controller_->currentItem();
    if (item && item->isVideo()) {
        cropAndFit_->setHidden(true);
        if (echoCropAndFit_) echoCropAndFit_->setHidden(true);
    } else {
        setCropped(controller_->videoIsCropped());
        cropAndFit_->setHidden(true);
        if (echoCropAndFit_) echoCropAndFit_->setImage(cropAndFit_->imageForState(ui::ControlStateNormal), ui::ControlStateNormal);
    }
}

std::string ZeltoMediaPlayerRemotePanelView::sleepTimerText(double seconds) {
    long s = static_cast<long>(std::max(0.0, seconds));
    if (s < 3600) return ZeltoMediaFormat("%.2d:%.2d", s / 60, s % 60);
    return ZeltoMediaFormat("%d:%.2d:%.2d", s / 3600, (s / 60) % 60, s % 60);
}

void ZeltoMediaPlayerRemotePanelView::updateSleepTimerUI() {
    bool active = controller_ && controller_->sleepTimerIsActive();
    auto last = ns::Singleton<LastShown>::get();
    if (!last->active || *last->active != active) {
        sleepTimerButton_->setImage(remoteImage(active ? "sleeptimer-on" : "sleeptimer-off"), ui::ControlStateNormal);
        if (ui::Device::currentDevice()->isPad() && timerPopover_) timerUIReposition_ = true;
    }
    last->active = active;
    sleepTimerLabel_->setText(active ? sleepTimerText(controller_->sleepTimerRemainedSeconds()) : "");
    setNeedsLayout();
}

void ZeltoMediaPlayerRemotePanelView::setEchoCropAndFitButton(const ns::Ref<ui::Button>& b) {
    if (echoCropAndFit_) echoCropAndFit_->removeTarget(nullptr, "actionCropVideo", ui::ControlEventTouchUpInside);
    echoCropAndFit_ = b;
    if (!b) return;
    b->setExclusiveTouch(true);
    b->setShowsTouchWhenHighlighted(true);
    b->setImage(cropAndFit_->imageForState(ui::ControlStateNormal), ui::ControlStateNormal);
    b->setBounds(ui::Rect(ui::Point(), cropAndFit_->bounds().size));
    ns::Weak<ZeltoMediaPlayerRemotePanelView> weak = self<ZeltoMediaPlayerRemotePanelView>();
    b->addTarget(nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) s->actionCropVideo();
    }, ui::ControlEventTouchUpInside, "actionCropVideo");
}

void ZeltoMediaPlayerRemotePanelView::setReadyToPlayMode() {
    play_->setImage(remoteImage("play"), ui::ControlStateNormal);
    play_->setAccessibilityLabel("Play");
}

void ZeltoMediaPlayerRemotePanelView::setReadyToPauseMode() {
    play_->setImage(remoteImage("pause"), ui::ControlStateNormal);
    play_->setAccessibilityLabel("Pause");
}

void ZeltoMediaPlayerRemotePanelView::setCropped(bool on) {
    cropped_ = on;
    cropAndFit_->setImage(ui::Image::imageNamed(on ? "zeltomedia/minimize-video" : "zeltomedia/maximize-video"), ui::ControlStateNormal);
    if (echoCropAndFit_) echoCropAndFit_->setImage(cropAndFit_->imageForState(ui::ControlStateNormal), ui::ControlStateNormal);
}

void ZeltoMediaPlayerRemotePanelView::actionTrackBack() {
    if (!controller_) return;
    if (controller_->isFastSeeking()) {
        controller_->stopFastSeek();
        return;
    }
    if (controller_->isPlaying() && !controller_->isPaused()) {
        if (controller_->currentItemTime() > 5.0 || controller_->items().size() == 1) {
            controller_->seekTo(0);
            controller_->updateNowPlayingOSInfo();
        } else {
            ZeltoMediaPlayerScreen::playPreviousAnimated(*controller_);
        }
        return;
    }
    ZeltoMediaPlayerScreen::playPreviousAnimated(*controller_);
}

void ZeltoMediaPlayerRemotePanelView::actionTrackForward() {
    if (!controller_) return;
    if (controller_->isFastSeeking()) controller_->stopFastSeek();
    else ZeltoMediaPlayerScreen::playNextAnimated(*controller_);
}

void ZeltoMediaPlayerRemotePanelView::actionTogglePlayOrPause() {
    if (controller_) controller_->togglePlayOrPause();
}

void ZeltoMediaPlayerRemotePanelView::actionCropVideo() {
    if (controller_) controller_->setVideoIsCropped(!controller_->videoIsCropped());
}

void ZeltoMediaPlayerRemotePanelView::actionStartFastSeekBack() {
    if (controller_ && ui::Application::sharedApplication()->applicationState() == ui::ApplicationState::Active)
        controller_->startFastSeekBackword();
}

void ZeltoMediaPlayerRemotePanelView::actionStartFastSeekForward() {
    if (controller_ && ui::Application::sharedApplication()->applicationState() == ui::ApplicationState::Active)
        controller_->startFastSeekForward();
}

void ZeltoMediaPlayerRemotePanelView::actionOpenSleepTimer(bool animated) {
    if (isTimerUIVisible_ || !controller_) return;
    auto screen = ZeltoMediaPlayerScreen::of(*controller_);
    if (screen && screen->frontView()) screen->frontView()->stopHidePanelTimer();
    auto vc = ZeltoMediaSleepTimerViewController::initWithMediaPlayerController(controller_->self<ZeltoMediaPlayerController>());
    if (!vc) return;
    ns::Weak<ZeltoMediaPlayerRemotePanelView> weak = self<ZeltoMediaPlayerRemotePanelView>();
    ZeltoMediaPlayerController* c = controller_;
    vc->setDeleteAction([weak, c] {
        auto s = weak.lock();
        if (!s) return;
        s->isTimerUIVisible_ = false;
        s->timerPopover_ = nullptr;
        auto screen = ZeltoMediaPlayerScreen::of(*c);
        if (screen && screen->containerView() && screen->containerView()->isFrontView() && screen->frontView())
            screen->frontView()->startHidePanelTimerIfNeeded();
    });
    isTimerUIVisible_ = true;
    if (ui::Device::currentDevice()->isPad()) {
        timerPopover_ = ns::make<ui::PopoverController>(vc);
        timerPopover_->setPopoverContentSize(vc->view()->bounds().size);
        vc->setPopover(timerPopover_, [weak] {
            if (auto s = weak.lock()) s->timerPopover_ = nullptr;
        });
        timerPopover_->setDelegate(self<ZeltoMediaPlayerRemotePanelView>());
        timerPopover_->presentPopoverFromRect(sleepTimerButton_->frame(), self<ui::View>(), ui::PopoverArrowDirectionAny, animated);
    } else {
        controller_->presentModalViewController(vc, animated);
    }
}

void ZeltoMediaPlayerRemotePanelView::orientationChanged() {
    if (ui::Device::currentDevice()->isPad() && timerPopover_) {
        timerUIReposition_ = true;
        setNeedsLayout();
    }
}

void ZeltoMediaPlayerRemotePanelView::popoverControllerDidDismissPopover(ui::PopoverController& p) {
    if (&p == timerPopover_.get()) timerPopover_ = nullptr;
}
