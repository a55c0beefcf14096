#include "player/controller/ZeltoMediaPlayerController.h"

#include <mutex>

#include "foundation/Assert.h"
#include "foundation/Singletons.h"
#include "foundation/Thread.h"
#include "foundation/UserDefaults.h"
#include "media/AudioSession.h"
#include "media/MoviePlayerController.h"
#include "media/URLAsset.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaPlayerServices.h"
#include "player/controller/ZeltoMediaPlayerRemoteControlWindow.h"
#include "player/lowlevel/ZeltoMediaLowMMPlayer.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/NavigationController.h"

namespace {

// Class-wide state, reset with the singletons.
struct ClassState : ns::Object {
    bool showNowPlayingButton = true;
    std::string facebookLink, twitterLink;
    int lastOrientation = 0;
    bool resumeInBackground = false;
    bool initialized = false;
};
ns::Ref<ClassState> classState() { return ns::Singleton<ClassState>::get(); }

// What the media library asks of the player.
class PlayerServices : public ZeltoMediaPlayerServices {
public:
    explicit PlayerServices(ns::Weak<ZeltoMediaPlayerController> c) : c_(std::move(c)) {}
    ns::Ref<ZeltoMediaItem> currentItem() override { return c_.lock() ? c_.lock()->currentItem() : nullptr; }
    bool isPlaying() override { return c_.lock() && c_.lock()->isPlaying(); }
    bool isPaused() override { return c_.lock() && c_.lock()->isPaused(); }
    bool isSafeFileMovingAllowed() override { return c_.lock() && c_.lock()->isSafeFileMovingAllowed(); }
    double currentItemTime() override { return c_.lock() ? c_.lock()->currentItemTime() : 0; }
    double currentItemDuration() override { return c_.lock() ? c_.lock()->currentItemDuration() : 0; }
    bool play() override { return c_.lock() && c_.lock()->play(); }
    void pause() override {
        if (auto c = c_.lock()) c->pause();
    }
    void stop() override {
        if (auto c = c_.lock()) c->stop();
    }
    void seekToAbsolute(double s) override {
        if (auto c = c_.lock()) c->seekToAbsolute(s);
    }
    void itemIsBeingDeleted(const ns::Ref<ZeltoMediaItem>& i) override {
        if (auto c = c_.lock()) c->itemIsBeingDeleted(i);
    }
    void removeItemFromList(const ns::Ref<ZeltoMediaItem>& i) override {
        if (auto c = c_.lock()) c->removeItemFromList(i);
    }
    void updateTitleInfo() override {
        if (auto c = c_.lock()) c->updateTitleInfo();
    }

private:
    ns::Weak<ZeltoMediaPlayerController> c_;
};

} // namespace

// --- class operations ---

ns::Ref<ZeltoMediaPlayerController> ZeltoMediaPlayerController::sharedController() {
    ns::assertMainThread();
    auto c = ns::Singleton<ZeltoMediaPlayerController>::get();
    auto state = classState();
    if (!state->initialized) {
        state->initialized = true;
        c->setUp();
        ns::NotificationCenter::defaultCenter().post(ZeltoMediaPlayerControllerDidInitializedNotification);
    }
    return c;
}

bool ZeltoMediaPlayerController::wasSharedControllerInitialized() {
    ns::assertMainThread();
    return ns::Singleton<ZeltoMediaPlayerController>::peek() != nullptr;
}

bool ZeltoMediaPlayerController::canPlayAudioFile(const std::string& path) {
    auto asset = av::URLAsset::URLAssetWithURL(ns::URL::fileURLWithPath(path));
    if (!asset || asset->tracksWithMediaType(av::MediaTypeAudio).empty()) return false;
    auto engine = ZeltoMediaEngine::existingEngine();
    return engine && engine->itemForPath(path) != nullptr;
}

bool ZeltoMediaPlayerController::isShowNowPlayingButtonAlwaysEnabled() { return classState()->showNowPlayingButton; }

void ZeltoMediaPlayerController::setShowNowPlayingButtonAlways(bool on) {
    auto s = classState();
    if (s->showNowPlayingButton == on) return;
    s->showNowPlayingButton = on;
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaPlayerControllerGlobalSettingDidChangeNotification);
}

bool ZeltoMediaPlayerController::isLandscapeOrientation(int o) {
    if (o == 3 || o == 4) return true;
    if (o == 0 || o == 5 || o == 6) {
        int last = classState()->lastOrientation;
        return last == 3 || last == 4;
    }
    return false;
}

void ZeltoMediaPlayerController::orientationChanged(const ns::Notification&) {
    int o = static_cast<int>(ui::Device::currentDevice()->orientation());
    if (o != 0 && o != 5 && o != 6) classState()->lastOrientation = o;
}

void ZeltoMediaPlayerController::setApplicationLinkForFacebook(const std::string& s) { classState()->facebookLink = s; }
void ZeltoMediaPlayerController::setApplicationLinkForTwitter(const std::string& s) { classState()->twitterLink = s; }
std::string ZeltoMediaPlayerController::applicationLinkForFacebook() { return classState()->facebookLink; }
std::string ZeltoMediaPlayerController::applicationLinkForTwitter() { return classState()->twitterLink; }

// --- life ---

ZeltoMediaPlayerController::ZeltoMediaPlayerController() : queue__(ns::dispatch::createSerialQueue("com.player.background.queue")) {}

ZeltoMediaPlayerController::~ZeltoMediaPlayerController() {
    auto& center = ns::NotificationCenter::defaultCenter();
    for (auto t : tokens_) center.removeObserver(t);
    for (auto t : playlistTokens_) center.removeObserver(t);
    if (sleepTimer_) sleepTimer_->invalidate();
    for (auto* t : {&fadeTimer_, &fastSeekTimer_, &nowPlayingTimer_, &saveTimer_, &positionTimer_})
        if (*t) (*t)->invalidate();
    if (lowPlayer_) {
        lowPlayer_->setDelegate(nullptr);
        lowPlayer_->stop();
    }
    removeTempCopy();
}

void ZeltoMediaPlayerController::setUp() {
    auto defaults = ns::UserDefaults::standardUserDefaults();
    auto date = defaults->objectForKey(ZeltoMediaPlayerAutoPostingDateKey);
    if (date.isDate()) {
        autoPostingDate_ = date.asDate();
    } else {
        autoPostingDate_ = ns::Date::now();
        defaults->setObject(ns::Value(autoPostingDate_), ZeltoMediaPlayerAutoPostingDateKey);
    }
    sessionDeactivated_ = true;
    setHidesBottomBarWhenPushed(true);
    ZeltoMediaPlayerRemoteControlWindow::load();
    initAudioSession();
    auto settings = readSettings();
    if (settings.isDict()) {
        loadShuffleAndRepeat(settings);
        loadItemsAndQueue(settings);
    }
    fadeInValue_ = settings["fadeInValue"].isNumber() ? settings["fadeInValue"].asDouble(4.0) : 4.0;
    if (settings["eqPresets"].isDict())
        for (auto& [k, v] : settings["eqPresets"].asDict())
            if (v.isDict()) eqPresets_[k] = v;
    loadLastPosition();
    startObserving();
    ZeltoMediaPlayerServices::install(ns::make<PlayerServices>(self<ZeltoMediaPlayerController>()));
    ns::Weak<ZeltoMediaPlayerController> weak = self<ZeltoMediaPlayerController>();
    bool listed = !items_.empty(), current = currentItem() != nullptr;
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak, listed, current] {
        auto s = weak.lock();
        if (!s) return;
        if (listed) s->postItemsChange();
        if (current) s->postCurrentItemChange();
    });
}

void ZeltoMediaPlayerController::startObserving() {
    auto& center = ns::NotificationCenter::defaultCenter();
    ns::Weak<ZeltoMediaPlayerController> weak = self<ZeltoMediaPlayerController>();
    auto on = [&](const char* name, std::function<void(ZeltoMediaPlayerController&, const ns::Notification&)> f,
                  ns::Value object = ns::Value()) {
        tokens_.push_back(center.addObserver(name, object, [weak, f](const ns::Notification& n) {
            if (auto s = weak.lock()) f(*s, n);
        }));
    };
    on(av::AudioSessionInterruptionNotification,
       [](ZeltoMediaPlayerController& c, const ns::Notification& n) { c.AVAudioSessionInterruptionNotification(n); });
    on(av::AudioSessionRouteChangeNotification,
       [](ZeltoMediaPlayerController& c, const ns::Notification& n) { c.AVAudioSessionRouteChangeNotification(n); });
    on(ui::ApplicationWillResignActiveNotification,
       [](ZeltoMediaPlayerController& c, const ns::Notification&) { c.appWillResignActive(); });
    on(ui::ApplicationDidEnterBackgroundNotification,
       [](ZeltoMediaPlayerController& c, const ns::Notification&) { c.UIApplicationDidEnterBackgroundNotification(); });
    on(ui::ApplicationWillEnterForegroundNotification,
       [](ZeltoMediaPlayerController& c, const ns::Notification&) { c.appWillEnterForground(); });
    on(ui::ApplicationDidBecomeActiveNotification,
       [](ZeltoMediaPlayerController& c, const ns::Notification&) { c.didBecomeActive(); });
    on(ui::ApplicationWillTerminateNotification,
       [](ZeltoMediaPlayerController& c, const ns::Notification& n) { c.applicationWillTerminate(n); });
    observeOtherPlayers();
}

// --- audio session ---

void ZeltoMediaPlayerController::initAudioSession() {
    auto session = av::AudioSession::sharedInstance();
    session->setCategory(av::AudioSessionCategoryPlayback);
    session->setPreferredHardwareSampleRate(44100.0);
    session->setMixWithOthers(false);
}

std::string ZeltoMediaPlayerController::currentAudioRoute() const {
    std::string route;
    for (auto& p : av::AudioSession::sharedInstance()->currentRouteOutputs()) route += p;
    return route;
}

void ZeltoMediaPlayerController::AVAudioSessionRouteChangeNotification(const ns::Notification& n) {
    if (!ns::Thread::isMainThread()) {
        auto keep = self<ZeltoMediaPlayerController>();
        ns::dispatch::sync(ns::dispatch::mainQueue(), [keep, n] { keep->AVAudioSessionRouteChangeNotification(n); });
        return;
    }
    const auto& reason = n.userInfo[av::AudioSessionRouteChangeReasonKey];
    if (!reason.isNumber()) return;
    int r = static_cast<int>(reason.asDouble());
    if (r == av::AudioSessionRouteChangeReasonNewDeviceAvailable) routeChanged(false, true);
    else if (r == av::AudioSessionRouteChangeReasonOldDeviceUnavailable) routeChanged(true, false);
}

void ZeltoMediaPlayerController::routeChanged(bool oldDeviceGone, bool newDeviceAvailable) {
    if (!playing_ || paused_) return;
    if (oldDeviceGone) pause();
    else if (newDeviceAvailable) startFadeIn();
}

void ZeltoMediaPlayerController::AVAudioSessionInterruptionNotification(const ns::Notification& n) {
    if (!ns::Thread::isMainThread()) {
        auto keep = self<ZeltoMediaPlayerController>();
        ns::dispatch::sync(ns::dispatch::mainQueue(), [keep, n] { keep->AVAudioSessionInterruptionNotification(n); });
        return;
    }
    const auto& type = n.userInfo[av::AudioSessionInterruptionTypeKey];
    if (!type.isNumber()) return;
    int t = static_cast<int>(type.asDouble());
    if (t == av::AudioSessionInterruptionTypeBegan) beginInterruption();
    else if (t == av::AudioSessionInterruptionTypeEnded) endInterruption();
}

void ZeltoMediaPlayerController::beginInterruption() {
    audioRouteBeforeInterruption_ = currentAudioRoute();
    if (!playing_) return;
    sessionDeactivated_ = true;
    wasPlayingAtInterruption_ = true;
    wasPausedAtInterruption_ = paused_;
    pause();
    av::AudioSession::sharedInstance()->setActive(false);
}

void ZeltoMediaPlayerController::endInterruption() { restoreAfterInterruption(); }

void ZeltoMediaPlayerController::restoreAfterInterruption() {
    const std::string& before = audioRouteBeforeInterruption_;
    bool headphonesGone = (before == "Headphones" || before == "HeadphonesSpeaker" || before == "SpeakerHeadphones") &&
                          currentAudioRoute() == "Speaker";
    if (!headphonesGone && wasPlayingAtInterruption_ && !wasPausedAtInterruption_) play();
    wasPlayingAtInterruption_ = wasPausedAtInterruption_ = false;
}

// --- application lifecycle ---

void ZeltoMediaPlayerController::appWillResignActive() {
    stopFastSeek();
    auto s = classState();
    s->resumeInBackground = false;
    auto item = currentItem();
    if (item && item->isVideo() && playing_ && !paused_) {
        if (doneMode_) pause();
        else s->resumeInBackground = true;
    }
    updateTitleInfo();
}

void ZeltoMediaPlayerController::UIApplicationDidEnterBackgroundNotification() {
    if (classState()->resumeInBackground) play();
    updateNowPlayingOSInfo();
    restoreIdleTimer();
}

void ZeltoMediaPlayerController::appWillEnterForground() { restoreAfterInterruption(); }

void ZeltoMediaPlayerController::didBecomeActive() {
    auto item = currentItem();
    if (item && item->isVideo() && playing_ && !paused_ && !disableIdleTimerManagement_) disableIdleTimerIfNeeded();
    postCurrentItemChange();
    postDidChangeStateNotification();
    if (playing_ && item) {
        ns::NotificationCenter::defaultCenter().post(
            ZeltoMediaPlayerControllerDidStartPlayingNotification, ns::Value(self()), songInfo(*item));
    } else {
        ns::NotificationCenter::defaultCenter().post(ZeltoMediaPlayerControllerDidStopPlayingNotification,
                                                     ns::Value(self()));
    }
}

void ZeltoMediaPlayerController::applicationWillTerminate(const ns::Notification&) {
    savePositionToFile();
    stop();
    waitForBackgroundWrites();
}

// --- other players of the system ---

void ZeltoMediaPlayerController::stopAndDismiss() {
    stop();
    if (presentingViewController()) dismissViewControllerAnimated(false);
    visible_ = false;
}

void ZeltoMediaPlayerController::observeOtherPlayers() {
    auto& center = ns::NotificationCenter::defaultCenter();
    ns::Weak<ZeltoMediaPlayerController> weak = self<ZeltoMediaPlayerController>();
    tokens_.push_back(center.addObserver("UIMoviePlayerControllerDidEnterFullscreenNotification", ns::Value(),
                                         [weak](const ns::Notification&) {
                                             if (auto s = weak.lock()) s->stopAndDismiss();
                                         }));
    for (const char* name : {av::MoviePlayerPlaybackStateDidChangeNotification, av::MoviePlayerLoadStateDidChangeNotification,
                             "MPMediaPlaybackIsPreparedToPlayDidChangeNotification"}) {
        tokens_.push_back(center.addObserver(name, ns::Value(), [weak](const ns::Notification& n) {
            auto s = weak.lock();
            auto movie = n.object.as<av::MoviePlayerController>();
            if (!s || !movie) return;
            // Our own movie players are not "another" player.
            if (ZeltoMediaLowMMPlayer::isOwnMoviePlayer(movie.get())) return;
            if (s->lowPlayer_ && s->lowPlayer_->lowLevelPlayer() == movie) return;
            s->stopAndDismiss();
        }));
    }
}

// --- the screen ---

namespace {
struct ScreenSlot : ns::Object {
    ZeltoMediaPlayerController::ScreenHostingFactory factory;
};
} // namespace

void ZeltoMediaPlayerController::setScreenHostingFactory(ScreenHostingFactory factory) {
    ns::Singleton<ScreenSlot>::get()->factory = std::move(factory);
}

void ZeltoMediaPlayerController::loadView() {
    auto slot = ns::Singleton<ScreenSlot>::peek();
    if (!screen_ && slot && slot->factory) screen_ = slot->factory(*this);
    if (!screen_) {
        ui::ViewController::loadView();
        return;
    }
    setView(screen_->loadView());
}

void ZeltoMediaPlayerController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    if (screen_) screen_->viewDidLoad();
}

void ZeltoMediaPlayerController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    if (screen_) screen_->viewWillAppear(animated);
}

void ZeltoMediaPlayerController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    if (screen_) screen_->viewDidAppear(animated);
}

void ZeltoMediaPlayerController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    if (screen_) screen_->viewWillDisappear(animated);
}

void ZeltoMediaPlayerController::viewDidUnload() {
    ui::ViewController::viewDidUnload();
    if (screen_) screen_->viewDidUnload();
}

void ZeltoMediaPlayerController::willRotateToInterfaceOrientation(ui::InterfaceOrientation o, double duration) {
    ui::ViewController::willRotateToInterfaceOrientation(o, duration);
    if (screen_) screen_->willRotateToInterfaceOrientation(o, duration);
}

unsigned ZeltoMediaPlayerController::supportedInterfaceOrientations() {
    return ui::Device::currentDevice()->isPad() ? ui::InterfaceOrientationMaskAll
                                                : ui::InterfaceOrientationMaskAllButUpsideDown;
}

bool ZeltoMediaPlayerController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) {
    return (supportedInterfaceOrientations() & ui::maskOf(o)) != 0;
}

bool ZeltoMediaPlayerController::prefersStatusBarHidden() { return screen_ && screen_->prefersStatusBarHidden(); }

void ZeltoMediaPlayerController::setEnableCoverflow(bool on) {
    if (on == enableCoverflow_) return;
    enableCoverflow_ = on;
    if (screen_) screen_->coverflowSwitchChanged();
}

void ZeltoMediaPlayerController::showFrom(const ns::Ref<ui::ViewController>& presenter, bool animated) {
    if (!presenter) return;
    visible_ = true;
    ui::ViewController* host = presenter.get();
    if (!ns::isKindOf<ui::NavigationController>(presenter) && presenter->navigationController())
        host = presenter->navigationController();
    if (host->presentedViewController().get() != this) host->presentViewController(self<ZeltoMediaPlayerController>(), animated);
    view();
    if (screen_) screen_->willPresent();
}

void ZeltoMediaPlayerController::actionHide() {
    if (isFastSeeking()) return;
    visible_ = false;
    auto item = currentItem();
    if (doneMode_ && item && item->isVideo() && playing_) pause();
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaPlayerControllerForceUiUpdateNotification, ns::Value(self()));
    if (!navigationController() || presentingViewController()) dismissViewControllerAnimated(true);
    else navigationController()->popViewControllerAnimated(true);
    setVideoIsCropped(false);
}

void ZeltoMediaPlayerController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    // However the screen went (closed, dismissed by the shell or another player), it is not visible.
    visible_ = false;
}
