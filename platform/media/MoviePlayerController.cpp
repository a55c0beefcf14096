/*
 * Drives one VLCPlayer and turns its delegate events into playback, load and finish notifications.
 * create() joins player, delegate, URL and view; after that commands go down to the player, and
 * states it reaches by itself come back through mediaPlayerStateChanged(), which passes them to
 * setState() or finish(). started_ tells a playback that was asked for from one already over, and
 * prepared_ lets the load state change once for each content URL.
 */
#include "media/MoviePlayerController.h"

#include "foundation/Notification.h"
#include "uikit/Color.h"
#include "uikit/View.h"

namespace av {

ns::Ref<MoviePlayerController> MoviePlayerController::create(const ns::Ref<ns::URL>& url) {
    if (!url) return nullptr;
    auto c = ns::make<MoviePlayerController>();
    c->player_ = VLCPlayer::create();
    if (!c->player_) return nullptr;
    c->player_->setDelegate(c.get());
    if (!c->setContentURL(url)) return nullptr;
    c->player_->setDrawable(c->view());
    return c;
}

MoviePlayerController::MoviePlayerController() = default;

// The player is handed out by vlcPlayer() and may outlive the controller, so its plain delegate
// pointer has to be cleared here.
MoviePlayerController::~MoviePlayerController() {
    if (rewindTimer_) rewindTimer_->invalidate();
    if (player_) player_->setDelegate(nullptr);
}

// State is reset before the player sees the URL, so a refusal leaves nothing of the old content.
// The fields are written directly: no notification is posted.
bool MoviePlayerController::setContentURL(const ns::Ref<ns::URL>& url) {
    prepared_ = false;
    loadState_ = MovieLoadStateUnknown;
    started_ = false;
    state_ = MoviePlaybackState::Stopped;
    if (!player_ || !player_->setMedia(url)) {
        url_ = nullptr;
        return false;
    }
    url_ = url;
    return true;
}

// Only starts the parse. The outcome arrives in mediaPlayerLengthChanged().
void MoviePlayerController::prepareToPlay() {
    if (prepared_ || !player_ || !player_->hasMedia()) return;
    player_->parseMedia();
}

// Reached both from the length callback and from the first Playing event; whichever comes first
// posts, the other returns at the guard.
void MoviePlayerController::setLoaded() {
    if (prepared_) return;
    prepared_ = true;
    loadState_ = MovieLoadStatePlayable | MovieLoadStatePlaythroughOK;
    ns::NotificationCenter::defaultCenter().post(MoviePlayerLoadStateDidChangeNotification, ns::Value(self()));
}

void MoviePlayerController::play() {
    if (!player_ || !player_->hasMedia()) return;
    // Set before the player is asked, so that a Stopped event during start-up already counts as a
    // failure. The Playing state itself waits for the player's event.
    started_ = true;
    if (player_->state() == VLCState::Paused) player_->resume();
    else if (!player_->isPlaying()) player_->play();
}

void MoviePlayerController::pause() {
    if (player_ && player_->isPlaying()) player_->pause();
}

// Events are suspended around the player's stop because started_ is still true there: a reported
// Stopped would run finish() and announce an end. The Stopped state is posted by hand instead.
void MoviePlayerController::stop() {
    pendingSeek_ = -1;
    if (rewindTimer_) rewindTimer_->invalidate();
    rewindTimer_ = nullptr;
    if (!player_) return;
    player_->suspendEvents();
    player_->setRate(1);
    player_->stop();
    player_->resumeEvents();
    started_ = false;
    setState(MoviePlaybackState::Stopped);
}

double MoviePlayerController::currentPlaybackTime() const { return player_ ? player_->time() / 1000.0 : 0; }

// Ignored until play() was called. 2.5 seconds becomes 2500 ms, set at once while playing or
// paused, otherwise kept for the next Playing event.
void MoviePlayerController::setCurrentPlaybackTime(double seconds) {
    if (!player_ || !started_) return;
    auto ms = static_cast<std::int64_t>(seconds * 1000);
    auto s = player_->state();
    if (s == VLCState::Playing || s == VLCState::Paused) player_->setTime(ms);
    else pendingSeek_ = ms;
}

double MoviePlayerController::duration() const { return player_ ? player_->length() / 1000.0 : 0; }

void MoviePlayerController::beginSeekingForward() {
    if (!player_ || !started_) return;
    player_->setRate(4);
    setState(MoviePlaybackState::SeekingForward);
}

void MoviePlayerController::beginSeekingBackward() {
    if (!player_ || !started_) return;
    // A second call replaces the running timer; two of them would step back twice as fast.
    if (rewindTimer_) rewindTimer_->invalidate();
    // The timer's block holds the controller weakly, so a running rewind does not keep it alive.
    ns::Weak<MoviePlayerController> weak = self<MoviePlayerController>();
    // libvlc cannot play backwards: step back a second four times a second.
    rewindTimer_ = ns::Timer::scheduledTimer(0.25, true, [weak](ns::Timer&) {
        // Clamped at the start: from 600 ms the step goes to 0, not to -400.
        if (auto c = weak.lock()) c->player_->setTime(std::max<std::int64_t>(0, c->player_->time() - 1000));
    });
    setState(MoviePlaybackState::SeekingBackward);
}

void MoviePlayerController::endSeeking() {
    if (rewindTimer_) rewindTimer_->invalidate();
    rewindTimer_ = nullptr;
    if (!player_) return;
    player_->setRate(1);
    // Only a seeking state is replaced, so a call after the movie finished leaves Stopped in
    // place.
    if (state_ == MoviePlaybackState::SeekingForward || state_ == MoviePlaybackState::SeekingBackward)
        setState(player_->state() == VLCState::Paused ? MoviePlaybackState::Paused : MoviePlaybackState::Playing);
}

namespace {
ui::ViewContentMode contentModeFor(MovieScalingMode m) {
    switch (m) {
    case MovieScalingMode::None: return ui::ViewContentMode::Center;
    case MovieScalingMode::AspectFit: return ui::ViewContentMode::ScaleAspectFit;
    case MovieScalingMode::AspectFill: return ui::ViewContentMode::ScaleAspectFill;
    case MovieScalingMode::Fill: return ui::ViewContentMode::ScaleToFill;
    }
    // Reached only by a value outside the enum; it gives the same mode as the controller's
    // default.
    return ui::ViewContentMode::ScaleAspectFit;
}
} // namespace

// Without a view the mode is just remembered; view() applies it when it builds one.
void MoviePlayerController::setScalingMode(MovieScalingMode m) {
    scalingMode_ = m;
    if (view_) {
        view_->setContentMode(contentModeFor(m));
        view_->setNeedsDisplay();
    }
}

// Built on first use, together with the background view, so the two are either both null or both
// set.
ns::Ref<ui::View> MoviePlayerController::view() {
    if (!view_) {
        view_ = ns::make<ui::View>();
        view_->setBackgroundColor(ui::Color::blackColor());
        view_->setContentMode(contentModeFor(scalingMode_));
        backgroundView_ = ns::make<ui::View>();
        view_->addSubview(backgroundView_);
    }
    return view_;
}

ns::Ref<ui::View> MoviePlayerController::backgroundView() {
    // Called for its side effect: it creates backgroundView_.
    view();
    return backgroundView_;
}

// Stores first, so observers that ask playbackState() see the new value. Setting the same state
// again posts again.
void MoviePlayerController::setState(MoviePlaybackState s) {
    state_ = s;
    ns::NotificationCenter::defaultCenter().post(MoviePlayerPlaybackStateDidChangeNotification, ns::Value(self()));
}

void MoviePlayerController::finish(MovieFinishReason reason) {
    started_ = false;
    if (rewindTimer_) rewindTimer_->invalidate();
    rewindTimer_ = nullptr;
    // An observer of the first notification may drop the last reference; this one keeps the
    // controller alive for the second.
    auto keep = self();
    setState(MoviePlaybackState::Stopped);
    ns::NotificationCenter::defaultCenter().post(
        MoviePlayerPlaybackDidFinishNotification, ns::Value(keep),
        ns::Value::dict({{MoviePlayerPlaybackDidFinishReasonUserInfoKey, ns::Value(static_cast<int>(reason))}}));
}

void MoviePlayerController::mediaPlayerStateChanged(VLCPlayer& player, VLCState state) {
    if (&player != player_.get()) return;
    switch (state) {
    case VLCState::Playing:
        // Zero is a real target, a seek to the start, hence the test against -1 and not against 0.
        if (pendingSeek_ >= 0) player.setTime(pendingSeek_);
        pendingSeek_ = -1;
        setLoaded();
        // Fast forward is playback at rate 4, so a Playing event must not end the SeekingForward
        // state.
        if (state_ != MoviePlaybackState::SeekingForward) setState(MoviePlaybackState::Playing);
        break;
    case VLCState::Paused: setState(MoviePlaybackState::Paused); break;
    case VLCState::Ended:
        // Media that "played" without a length was never read: an error, not an end.
        finish(player.wasRead() ? MovieFinishReason::PlaybackEnded : MovieFinishReason::PlaybackError);
        break;
    case VLCState::Error: finish(MovieFinishReason::PlaybackError); break;
    // A position of 0.995 counts as ended, 0.5 as an error. finish() clears started_, so a Stopped
    // that follows Ended or Error is ignored.
    case VLCState::Stopped:
        // A stop nobody asked for (ours are not reported) ends the movie only at its very end.
        if (started_)
            finish(player.position() > 0.99f ? MovieFinishReason::PlaybackEnded : MovieFinishReason::PlaybackError);
        break;
    default: break;
    }
}

// Once loaded, later length changes are of no interest. A failed parse is overlooked while the
// player is playing all the same.
void MoviePlayerController::mediaPlayerLengthChanged(VLCPlayer& player) {
    if (&player != player_.get() || prepared_) return;
    // A file that cannot be read as media: the platform reports an error at once.
    if (player.parseFailed() && !player.isPlaying()) finish(MovieFinishReason::PlaybackError);
    else setLoaded();
}

} // namespace av
