#include "uikit/Color.h"
#include "playerscreen/ZeltoMediaPlayerScreen.h"

#include "core/BPUtils.h"
#include "foundation/Dispatch.h"
#include "foundation/Singletons.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "player/controller/ZeltoMediaPlayerRemoteControlWindow.h"
#include "player/lowlevel/ZeltoMediaLowM3U8Player.h"
#include "playerscreen/UIPopoverController+aaa.h"
#include "playerscreen/ZeltoMediaPlayerBaseView.h"
#include "playerscreen/ZeltoMediaEqualizerViewController.h"
#include "playerscreen/ZeltoMediaPlayerActionPanelView.h"
#include "playerscreen/ZeltoMediaPlayerMainView.h"
#include "playerscreen/ZeltoMediaPlayerPlaylistView.h"
#include "playerscreen/ZeltoMediaPlayerProgressPanelView.h"
#include "playerscreen/ZeltoMediaPlayerRemotePanelView.h"
#include "playerscreen/ZeltoMediaPlayerSlider.h"
#include "playerscreen/ZeltoMediaPlayerTexts.h"
#include "playerscreen/ZeltoMediaSleepTimerViewController.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/Screen.h"
#include "uikit/Window.h"

namespace {
struct Factories : ns::Object {
    ZeltoMediaPlayerScreen::CoverFlowFactory coverFlow;
    ZeltoMediaPlayerScreen::BackViewFactory backView;
    ZeltoMediaPlayerScreen::AddToPlaylistPresenter addToPlaylist;
};

bool isPad() { return ui::Device::currentDevice()->isPad(); }
} // namespace

void ZeltoMediaPlayerScreen::install() {
    POPOPVERSWIZZLER::install();
    ZeltoMediaPlayerController::setScreenHostingFactory(
        [](ZeltoMediaPlayerController& c) -> ns::Ref<ZeltoMediaPlayerScreenHosting> { return ns::make<ZeltoMediaPlayerScreen>(c); });
}

void ZeltoMediaPlayerScreen::setCoverFlowFactory(CoverFlowFactory factory) {
    ns::Singleton<Factories>::get()->coverFlow = std::move(factory);
}

void ZeltoMediaPlayerScreen::setBackViewFactory(BackViewFactory factory) {
    ns::Singleton<Factories>::get()->backView = std::move(factory);
}

void ZeltoMediaPlayerScreen::setAddToPlaylistPresenter(AddToPlaylistPresenter presenter) {
    ns::Singleton<Factories>::get()->addToPlaylist = std::move(presenter);
}

bool ZeltoMediaPlayerScreen::presentAddToPlaylist(const std::vector<ns::Ref<ZeltoMediaItem>>& items,
                                                  const ns::Ref<ui::ViewController>& presenter) {
    auto factories = ns::Singleton<Factories>::peek();
    return factories && factories->addToPlaylist && factories->addToPlaylist(items, presenter);
}

ns::Ref<ZeltoMediaPlayerScreen> ZeltoMediaPlayerScreen::of(const ZeltoMediaPlayerController& c) {
    return std::dynamic_pointer_cast<ZeltoMediaPlayerScreen>(c.screenHosting());
}

void ZeltoMediaPlayerScreen::playNextAnimated(ZeltoMediaPlayerController& c) {
    if (auto s = of(c); s && s->frontView_) s->frontView_->animatedCoverToLeft();
    c.playNext();
}

void ZeltoMediaPlayerScreen::playPreviousAnimated(ZeltoMediaPlayerController& c) {
    if (auto s = of(c); s && s->frontView_) s->frontView_->animatedCoverToRight();
    c.playPrevious();
}

ZeltoMediaPlayerScreen::ZeltoMediaPlayerScreen(ZeltoMediaPlayerController& c) : c_(c) {}

ns::Ref<ui::View> ZeltoMediaPlayerScreen::loadView() {
    // The mirror controls of the progress and remote panels (a video overlay may show them).
    videoModeElapsedLabel_ = ns::make<ui::Label>(ui::Rect(0, 0, 50, 30));
    videoModeRemainedLabel_ = ns::make<ui::Label>(ui::Rect(0, 0, 50, 30));
    videoModeSeekSlider_ = ns::make<ZeltoMediaPlayerSlider>();
    videoModeCropAndFitButton_ = ui::Button::buttonWithType(ui::ButtonType::Custom);

    ui::Rect screen = ui::Screen::mainScreen()->bounds();
    if (ui::isLandscape(ui::Application::sharedApplication()->statusBarOrientation()))
        screen = ui::Rect(0, 0, screen.height(), screen.width());
    containerView_ = ns::make<ZeltoMediaPlayerView>(screen);
    containerView_->setPlayerController(&c_);
    containerView_->setDelegate(this);

    backgroundImage_ = ns::make<ui::ImageView>(containerView_->bounds());
    backgroundImage_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    backgroundImage_->setImage(ZeltoMediaPlayerImage("background"));
    containerView_->addSubview(backgroundImage_);
    containerView_->sendSubviewToBack(backgroundImage_);

    frontView_ = ns::make<ZeltoMediaPlayerMainView>(ui::Rect(), &c_);
    frontView_->setupUI();
    if (auto window = ZeltoMediaPlayerRemoteControlWindow::sharedMediaWindow())
        window->objectsToBeNotifiedOfEvents().push_back(ns::Weak<ZeltoMediaPlayerRemoteControlWindowListener>(frontView_));
    containerView_->setFrontView(frontView_);

    auto factories = ns::Singleton<Factories>::peek();
    if (factories && factories->backView) backView_ = factories->backView(c_);
    if (!backView_) backView_ = ZeltoMediaPlayerPlaylistView::create(ui::Rect(), &c_);
    containerView_->setBackView(backView_);

    auto progress = containerView_->progressPanel();
    progress->setEchoElapsedLabel(videoModeElapsedLabel_);
    progress->setEchoRemainedLabel(videoModeRemainedLabel_);
    progress->setEchoSeekSlider(videoModeSeekSlider_);
    containerView_->remotePanel()->setEchoCropAndFitButton(videoModeCropAndFitButton_);
    containerView_->remotePanel()->updateUI();
    return containerView_;
}

void ZeltoMediaPlayerScreen::viewDidLoad() {
    c_.setNeedsStatusBarAppearanceUpdate();
    c_.postDidChangeStateNotification();
    c_.updateTitleInfo();
    if (!BPUtils::isIOS7AndLater()) c_.setWantsFullScreenLayout(true);
}

void ZeltoMediaPlayerScreen::viewDidUnload() {
    hideCoverFlowWithAnimation(false, 0);
    containerView_ = nullptr;
    backgroundImage_ = nullptr;
    if (auto window = ZeltoMediaPlayerRemoteControlWindow::sharedMediaWindow())
        std::erase_if(window->objectsToBeNotifiedOfEvents(), [this](const auto& w) {
            auto l = w.lock();
            return !l || l.get() == static_cast<ZeltoMediaPlayerRemoteControlWindowListener*>(frontView_.get());
        });
    frontView_ = nullptr;
    backView_ = nullptr;
    videoModeElapsedLabel_ = videoModeRemainedLabel_ = nullptr;
    videoModeSeekSlider_ = nullptr;
    videoModeCropAndFitButton_ = nullptr;
}

bool ZeltoMediaPlayerScreen::coverFlowWanted(bool landscape) const {
    auto item = c_.currentItem();
    return c_.enableCoverflow() && !isPad() && landscape && item && !item->isVideo();
}

void ZeltoMediaPlayerScreen::viewWillAppear(bool) {
    c_.reupdate();
    containerView_->remotePanel()->updateUI();
    frontView_->showControls();
    int o = static_cast<int>(ui::Device::currentDevice()->orientation());
    if (coverFlowWanted(ZeltoMediaPlayerController::isLandscapeOrientation(o)) && !ZeltoMediaSleepTimerViewController::isVisible() &&
        !ZeltoMediaEqualizerViewController::isVisible())
        showCoverflowWithAnimation(false, 0);
    else
        hideCoverFlowWithAnimation(false, 0);
    updateDoneButton();
    auto item = c_.currentItem();
    auto low = c_.lowLevelPlayer();
    if (c_.isPlaying() && item && item->isVideo() && low && low->responds(ZeltoMediaLowPlayerOptional::forceVideoRefresh))
        low->forceVideoRefresh();
    // From 7.0 a video coming back on screen is started again where it stood (the
    // loopback HLS player keeps its picture by itself).
    if (BPUtils::isIOS7AndLater() && !std::dynamic_pointer_cast<ZeltoMediaLowM3U8Player>(low) && item && item->isVideo() &&
        c_.isPlaying()) {
        ns::Weak<ZeltoMediaPlayerController> weak = c_.self<ZeltoMediaPlayerController>();
        ns::dispatch::after(0.05, ns::dispatch::mainQueue(), [weak] {
            auto c = weak.lock();
            auto player = c ? c->lowLevelPlayer() : nullptr;
            if (!player) return;
            bool paused = c->isPaused();
            double time = player->currentTime();
            player->stop();
            player->play();
            if (time > 2.220446049250313e-16) player->seek(time);
            if (paused) player->pause();
        });
    }
}

void ZeltoMediaPlayerScreen::viewDidAppear(bool) {
    c_.reupdate();
    if (!BPUtils::isIOS7AndLater()) ui::Application::sharedApplication()->setStatusBarStyle(ui::StatusBarStyle::BlackTranslucent);
    if (auto w = ui::Application::sharedApplication()->keyWindow()) w->setBackgroundColor(ui::Color::blackColor());
    frontView_->startHidePanelTimerIfNeeded();
    if (isPad() && containerView_->isFrontView() && timerWasVisible_) containerView_->remotePanel()->actionOpenSleepTimer();
    if (isPad() && equalizerWasVisible_) containerView_->actionPanel()->actionOpenEqualizer();
    timerWasVisible_ = equalizerWasVisible_ = false;
}

void ZeltoMediaPlayerScreen::viewWillDisappear(bool) {
    ui::Application::sharedApplication()->setStatusBarStyle(BPUtils::isIOS7AndLater() ? ui::StatusBarStyle::Default
                                                                                       : ui::StatusBarStyle::BlackOpaque);
    timerWasVisible_ = containerView_->remotePanel()->isTimerUIVisible();
    equalizerWasVisible_ = containerView_->actionPanel()->isEqualizerUIVisible();
}

void ZeltoMediaPlayerScreen::willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double duration) {
    if (!c_.enableCoverflow() || isPad() || !ui::isLandscape(o)) {
        hideCoverFlowWithAnimation(true, duration);
        return;
    }
    auto item = c_.currentItem();
    auto engine = ZeltoMediaEngine::existingEngine();
    bool busy = ZeltoMediaEngine::is3GSOrLower() && engine && engine->isScanning();
    if (item && !item->isVideo() && !coverFlow_ && !busy) showCoverflowWithAnimation(true, duration);
}

void ZeltoMediaPlayerScreen::coverflowSwitchChanged() {
    int o = static_cast<int>(ui::Device::currentDevice()->orientation());
    if (!c_.enableCoverflow() || isPad() || !ZeltoMediaPlayerController::isLandscapeOrientation(o)) {
        hideCoverFlowWithAnimation(false, 0);
        return;
    }
    auto item = c_.currentItem();
    if (item && !item->isVideo()) showCoverflowWithAnimation(false, 0);
}

void ZeltoMediaPlayerScreen::showCoverflowWithAnimation(bool animated, double duration) {
    if (coverFlow_) {
        if (auto sup = coverFlow_->superview()) sup->bringSubviewToFront(coverFlow_);
        return;
    }
    auto factories = ns::Singleton<Factories>::peek();
    if (!factories || !factories->coverFlow || !containerView_) return;
    ui::Rect screen = ui::Screen::mainScreen()->bounds();
    ui::Float T = !BPUtils::isIOS7AndLater() && !ui::Application::sharedApplication()->isStatusBarHidden() ? 20 : 0;
    ns::Weak<ZeltoMediaPlayerScreen> weak = self<ZeltoMediaPlayerScreen>();
    coverFlow_ = factories->coverFlow(ui::Rect(0, T, screen.height(), screen.width() - T), [weak] {
        if (auto s = weak.lock()) s->hideClickInCoverFlow();
    });
    if (!coverFlow_) return;
    auto view = containerView_;
    auto flow = coverFlow_;
    if (animated)
        ui::View::transitionWithView(view, duration, ui::ViewAnimationOptionTransitionCrossDissolve, [view, flow] { view->addSubview(flow); });
    else
        view->addSubview(flow);
}

void ZeltoMediaPlayerScreen::hideCoverFlowWithAnimation(bool animated, double duration) {
    if (!coverFlow_) return;
    auto flow = std::move(coverFlow_);
    coverFlow_ = nullptr;
    if (animated && containerView_)
        ui::View::transitionWithView(containerView_, duration, ui::ViewAnimationOptionTransitionCrossDissolve,
                                     [flow] { flow->removeFromSuperview(); });
    else
        flow->removeFromSuperview();
}

void ZeltoMediaPlayerScreen::hideClickInCoverFlow() {
    if (!coverFlow_ || !coverFlow_->superview()) return;
    auto app = ui::Application::sharedApplication();
    app->beginIgnoringInteractionEvents();
    ns::Weak<ZeltoMediaPlayerScreen> weak = self<ZeltoMediaPlayerScreen>();
    auto flow = coverFlow_;
    ui::View::animateWithDuration(
        0.4, [flow] { flow->setAlpha(0); },
        [weak](bool) {
            if (auto s = weak.lock()) s->hideCoverFlowWithAnimation(false, 0);
            ui::Application::sharedApplication()->endIgnoringInteractionEvents();
        });
}

void ZeltoMediaPlayerScreen::willFlipRotateView() {
    c_.stopFastSeek();
    if (containerView_->isFrontView())
        if (auto list = std::dynamic_pointer_cast<ZeltoMediaPlayerPlaylistView>(backView_)) list->updateUiBeforeShow();
    if (!containerView_->isFrontView()) {
        frontView_->videoView()->setFrame(ui::Rect());
        frontView_->setNeedsLayout();
    }
}

void ZeltoMediaPlayerScreen::flipCurrentView() { containerView_->flip(); }

void ZeltoMediaPlayerScreen::updateDoneButton() {
    auto done = ui::Button::buttonWithType(ui::ButtonType::System);
    done->setTitle(ns::localized("Done", "ZeltoMedia"), ui::ControlStateNormal);
    done->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(17));
    done->setBounds(ui::Rect(0, 0, 70, 44));
    ZeltoMediaPlayerController* c = &c_;
    ns::Weak<ZeltoMediaPlayerController> weak = c->self<ZeltoMediaPlayerController>();
    done->addTarget(nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) s->actionHide();
    }, ui::ControlEventTouchUpInside, "actionHide");
    containerView_->setDoneButton(done);
}

ns::Ref<ui::View> ZeltoMediaPlayerScreen::videoView() { return frontView_ ? frontView_->videoView() : nullptr; }

void ZeltoMediaPlayerScreen::willPresent() {
    if (containerView_) containerView_->setIsFrontView(true);
}

bool ZeltoMediaPlayerScreen::prefersStatusBarHidden() {
    return containerView_ && containerView_->navigationBar()->alpha() < 0.5f;
}
