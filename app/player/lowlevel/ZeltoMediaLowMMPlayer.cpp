/*
 * Drives one platform movie player and holds its real state to what was asked for. The wish is
 * kept in isPlaying_ and isPaused_: both false is stopped, both true is paused. The movie's
 * notifications are compared with isPaused_, so that an unrequested pause or resume is reversed.
 * Playback commands run with the system observer muted, so that a change it does report can be
 * taken as coming from outside. A seek is sent at once and repeated from a timer until the movie
 * knows its length.
 */
#include "player/lowlevel/ZeltoMediaLowMMPlayer.h"

#include "uikit/Color.h"
#include "uikit/View.h"

#include <set>

namespace {
// These pointers own nothing. create() adds an entry and the destructor removes it while the
// controller is still held, so no stale address stays in the set.
std::set<const av::MoviePlayerController*>& ownMoviePlayers() {
    static std::set<const av::MoviePlayerController*> players;
    return players;
}

// Runs body with the flag cleared, so that what body makes the platform post is not heard.
template <class F> void without(bool& flag, F body) {
    // The earlier value is restored, not simply true, so an inner call leaves the flag cleared for
    // an outer one. Posts delivered after body returns are heard as usual.
    bool was = flag;
    flag = false;
    body();
    flag = was;
}
} // namespace

ns::Ref<ZeltoMediaLowMMPlayer> ZeltoMediaLowMMPlayer::create(const ns::Ref<ns::URL>& url) {
    auto movie = av::MoviePlayerController::create(url);
    if (!movie) return nullptr;
    auto p = ns::make<ZeltoMediaLowMMPlayer>();
    p->player_ = movie;
    ownMoviePlayers().insert(movie.get());
    movie->prepareToPlay();
    movie->setAllowsAirPlay(true);
    movie->setUseApplicationAudioSession(true);
    movie->setControlStyle(av::MovieControlStyle::None);
    p->observe();
    return p;
}

ZeltoMediaLowMMPlayer::~ZeltoMediaLowMMPlayer() {
    cancelSeekTimer();
    auto& center = ns::NotificationCenter::defaultCenter();
    for (auto t : tokens_) center.removeObserver(t);
    if (player_) {
        if (auto v = player_->view()) v->removeFromSuperview();
        player_->stop();
        ownMoviePlayers().erase(player_.get());
    }
}

bool ZeltoMediaLowMMPlayer::isOwnMoviePlayer(const av::MoviePlayerController* movie) {
    return ownMoviePlayers().count(movie) != 0;
}

void ZeltoMediaLowMMPlayer::observe() {
    auto& center = ns::NotificationCenter::defaultCenter();
    ns::Weak<ZeltoMediaLowMMPlayer> weak = self<ZeltoMediaLowMMPlayer>();
    // The flag is looked up when a notification arrives, not when the observer is added; that is
    // what lets without() mute a handler for the length of one call.
    auto on = [weak](void (ZeltoMediaLowMMPlayer::*handler)(const ns::Notification&), bool system) {
        return [weak, handler, system](const ns::Notification& n) {
            auto s = weak.lock();
            if (!s || !(system ? s->observingSystem_ : s->observingMovie_)) return;
            ((*s).*handler)(n);
        };
    };
    ns::Value sender(player_);
    tokens_.push_back(center.addObserver(av::MoviePlayerPlaybackDidFinishNotification, sender,
                                         on(&ZeltoMediaLowMMPlayer::playerDidStop, false)));
    tokens_.push_back(center.addObserver(av::MoviePlayerPlaybackStateDidChangeNotification, sender,
                                         on(&ZeltoMediaLowMMPlayer::playerStateDidChange, false)));
    tokens_.push_back(center.addObserver(av::MoviePlayerLoadStateDidChangeNotification, sender,
                                         on(&ZeltoMediaLowMMPlayer::loadStateDidChanged, false)));
    tokens_.push_back(center.addObserver(av::SystemPlaybackControllerStateDidChangeNotification, ns::Value(),
                                         on(&ZeltoMediaLowMMPlayer::systemPlaybackStateDidChange, true)));
}

// The low_ calls mute only the system's notification. The movie's own state changes still reach
// playerStateDidChange(), so isPaused_ must be right before one of them is made.
void ZeltoMediaLowMMPlayer::low_play() {
    without(observingSystem_, [&] { player_->play(); });
}
void ZeltoMediaLowMMPlayer::low_pause() {
    without(observingSystem_, [&] { player_->pause(); });
}
void ZeltoMediaLowMMPlayer::low_stop() {
    without(observingSystem_, [&] { player_->stop(); });
}
void ZeltoMediaLowMMPlayer::low_setCurrentPlaybackTime(double t) {
    without(observingSystem_, [&] { player_->setCurrentPlaybackTime(t); });
}

bool ZeltoMediaLowMMPlayer::play() {
    if (isPlaying_ && !isPaused_) return true;
    if (isPlaying_) isPaused_ = false;
    else isPlaying_ = true;
    if (player_->isPreparedToPlay()) {
        low_play();
        forceVideoRefresh();
    } else {
        // The load-state handler starts it.
        player_->prepareToPlay();
    }
    return true;
}

void ZeltoMediaLowMMPlayer::pause() {
    if (!isPlaying_ || isPaused_) return;
    // Set before the movie is paused, because playerStateDidChange() takes a pause without this
    // flag for an unrequested one and starts the movie again. That handler also tells the
    // delegate.
    isPaused_ = true;
    low_pause();
}

void ZeltoMediaLowMMPlayer::stop() {
    cancelSeekTimer();
    if (!isPlaying_) return;
    // Stopping may post a finish or a state change. Muting these keeps playerDidStop() from being
    // entered again and the state handler from restarting the movie.
    without(observingMovie_, [&] {
        isPaused_ = isPlaying_ = isSeeking_ = false;
        low_stop();
    });
}

void ZeltoMediaLowMMPlayer::cancelSeekTimer() {
    if (seekTimer_) seekTimer_->invalidate();
    seekTimer_ = nullptr;
}

void ZeltoMediaLowMMPlayer::seek(double t) {
    // At most one timer is pending: seeking to 30 and then to 42 within a tenth of a second leaves
    // only the one for 42.
    cancelSeekTimer();
    seekValue_ = t;
    ns::Weak<ZeltoMediaLowMMPlayer> weak = self<ZeltoMediaLowMMPlayer>();
    seekTimer_ = ns::Timer::scheduledTimer(0.1, false, [weak, t](ns::Timer&) {
        if (auto s = weak.lock()) s->applySeek(t);
    });
    low_setCurrentPlaybackTime(t);
}

void ZeltoMediaLowMMPlayer::applySeek(double t) {
    // Cleared first, so that currentTime() returns to the movie's own position once the seek is
    // applied. While the duration is still 0, a new timer tries again every tenth of a second
    // until the length is known or the seek is cancelled.
    seekTimer_ = nullptr;
    if (player_->duration() > 0) {
        low_setCurrentPlaybackTime(t);
        return;
    }
    seekValue_ = t;
    ns::Weak<ZeltoMediaLowMMPlayer> weak = self<ZeltoMediaLowMMPlayer>();
    seekTimer_ = ns::Timer::scheduledTimer(0.1, false, [weak, t](ns::Timer&) {
        if (auto s = weak.lock()) s->applySeek(t);
    });
}

double ZeltoMediaLowMMPlayer::currentTime() { return seekTimer_ ? seekValue_ : player_->currentPlaybackTime(); }

double ZeltoMediaLowMMPlayer::duration() { return player_->duration(); }

// Asks the movie itself, unlike the isPlaying_ flag, which stays true through a pause or while
// loading.
bool ZeltoMediaLowMMPlayer::isPlaying() { return player_->playbackState() == av::MoviePlaybackState::Playing; }

ns::Ref<ui::View> ZeltoMediaLowMMPlayer::view() {
    auto v = player_->view();
    v->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    v->setBackgroundColor(ui::Color::clearColor());
    player_->backgroundView()->setBackgroundColor(ui::Color::clearColor());
    for (auto& sub : v->subviews()) sub->setBackgroundColor(ui::Color::clearColor());
    return v;
}

void ZeltoMediaLowMMPlayer::setVideoView(const ns::Ref<ui::View>& target) {
    auto v = view();
    if (target && v->superview() == target) return;
    v->removeFromSuperview();
    v->setFrame(target ? target->bounds() : ui::Rect());
    if (target) target->addSubview(v);
}

void ZeltoMediaLowMMPlayer::detachView() { player_->view()->removeFromSuperview(); }

void ZeltoMediaLowMMPlayer::setVideoIsCropped(bool cropped) {
    player_->setScalingMode(cropped ? av::MovieScalingMode::AspectFill : av::MovieScalingMode::AspectFit);
}

void ZeltoMediaLowMMPlayer::forceVideoRefresh() {
    auto mode = player_->scalingMode();
    // setVideoIsCropped() picks one of the two aspect modes, so Fill is a real change from either.
    player_->setScalingMode(av::MovieScalingMode::Fill);
    player_->setScalingMode(mode);
    player_->view()->setNeedsDisplay();
}

void ZeltoMediaLowMMPlayer::setURL(const ns::Ref<ns::URL>& url) {
    // With the flag left set, loadStateDidChanged() would not start the new movie once it has
    // loaded.
    isPaused_ = false;
    player_->setContentURL(url);
    player_->prepareToPlay();
}

bool ZeltoMediaLowMMPlayer::responds(ZeltoMediaLowPlayerOptional op) const {
    using O = ZeltoMediaLowPlayerOptional;
    return op == O::beginSeekingForward || op == O::beginSeekingBackward || op == O::endSeeking ||
           op == O::forceVideoRefresh;
}

void ZeltoMediaLowMMPlayer::beginSeekingForward() {
    if (!isPlaying_ || isSeeking_) return;
    isSeeking_ = true;
    // A pending seek would otherwise move the position in the middle of the scan.
    cancelSeekTimer();
    without(observingSystem_, [&] { player_->beginSeekingForward(); });
}

void ZeltoMediaLowMMPlayer::beginSeekingBackward() {
    if (!isPlaying_ || isSeeking_) return;
    isSeeking_ = true;
    cancelSeekTimer();
    without(observingSystem_, [&] { player_->beginSeekingBackward(); });
}

void ZeltoMediaLowMMPlayer::endSeeking() {
    if (!isSeeking_) return;
    isSeeking_ = false;
    cancelSeekTimer();
    without(observingSystem_, [&] { player_->endSeeking(); });
    // Scanning leaves isPaused_ alone, so a movie paused beforehand is paused again instead of
    // being left running.
    if (isPaused_) low_pause();
}

void ZeltoMediaLowMMPlayer::playerDidStop(const ns::Notification& n) {
    // The delegate may release this player while being told, so a reference is held until the
    // handler returns.
    auto keep = self();
    stop();
    int reason = static_cast<int>(n.userInfo[av::MoviePlayerPlaybackDidFinishReasonUserInfoKey].asDouble(-1));
    if (!delegate_) return;
    if (reason == static_cast<int>(av::MovieFinishReason::PlaybackEnded)) delegate_->player(*this, true);
    else if (reason == static_cast<int>(av::MovieFinishReason::PlaybackError)) delegate_->player(*this, false);
}

void ZeltoMediaLowMMPlayer::playerStateDidChange(const ns::Notification&) {
    auto state = player_->playbackState();
    if (state == av::MoviePlaybackState::Playing) {
        // The system resumed on its own while we are paused: pause again.
        if (isPaused_) low_pause();
        forceVideoRefresh();
    } else if (state == av::MoviePlaybackState::Paused) {
        if (!isPaused_) low_play(); // a pause nobody asked for is undone
        else if (delegate_) delegate_->playerDidPause(*this);
    }
}

void ZeltoMediaLowMMPlayer::loadStateDidChanged(const ns::Notification&) {
    // A play() that found the movie unprepared gets going here. A pause() made during loading sets
    // isPaused_ and holds the start back.
    if (player_->loadState() != av::MovieLoadStateUnknown && !isPaused_) {
        low_play();
        forceVideoRefresh();
    }
}

void ZeltoMediaLowMMPlayer::systemPlaybackStateDidChange(const ns::Notification& n) {
    if (!player_) return;
    const auto& state = n.userInfo[av::SystemPlaybackControllerNewStateKey];
    // A missing or non-numeric state is ignored, as is any change while stopped. A paused movie
    // still has isPlaying_ set, so it is stopped and reported as well.
    if (!state.isNumber() || state.asDouble(-1) != 0 || !isPlaying_) return;
    auto keep = self();
    stop();
    if (delegate_) delegate_->playerDidInterrrupted(*this);
}
