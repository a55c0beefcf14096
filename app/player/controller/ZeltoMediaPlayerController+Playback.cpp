// Playback: starting, resuming, pausing and stopping the current entry through
// its low-level player, broken entries, fade-in, fast seek, the sleep timer,
// the now-playing information and the screen idle timer.
#include <algorithm>
#include <chrono>
#include <thread>

#include "core/widgets/ZeltoMediaAlertView.h"
#include "foundation/Assert.h"
#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/PathUtilities.h"
#include "foundation/Singletons.h"
#include "foundation/Thread.h"
#include "media/AudioSession.h"
#include "media/MediaItem.h"
#include "media/MediaItemArtwork.h"
#include "media/NowPlayingInfoCenter.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "player/lowlevel/ZeltoMediaLowEQAudioPlayer.h"
#include "player/lowlevel/ZeltoMediaLowM3U8Player.h"
#include "player/lowlevel/ZeltoMediaLowMMPlayer.h"
#include "player/lowlevel/ZeltoMediaLowVLCPlayer.h"
#include "uikit/Application.h"
#include "uikit/Image.h"
#include "uikit/View.h"

namespace {
using O = ZeltoMediaLowPlayerOptional;

// Taking each byte as unsigned char matters: std::tolower is undefined for negative values, which
// bytes above 127 would become where char is signed.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The sleep timer's start, pause and remaining-time sums all read this one clock, so their
// differences are in seconds.
double absoluteNow() { return ns::Date::now().timeIntervalSinceReferenceDate(); }

// The factory sits in a singleton rather than in a controller, so one call to the setter affects
// each controller in the process.
struct FactorySlot : ns::Object {
    ZeltoMediaPlayerController::LowLevelPlayerFactory factory;
};
} // namespace

// A factory set here takes over from makeLowLevelPlayer() entirely at the next start; a player
// already running is untouched. With an empty factory, internalStart() goes back to the built-in
// choice.
void ZeltoMediaPlayerController::setLowLevelPlayerFactory(LowLevelPlayerFactory factory) {
    ns::Singleton<FactorySlot>::get()->factory = std::move(factory);
}

// --- the choice of low-level player ---

ns::Ref<ZeltoMediaLowPlayer> ZeltoMediaPlayerController::makeLowLevelPlayer(const ZeltoMediaItem& item,
                                                                           const ns::Ref<ns::URL>& url) {
    if (!item.isAudio() && !item.isVideo()) return nullptr;
    // Tested before the audio and video choices, so a local playlist goes to the M3U8 player
    // whichever kind the item is. A playlist URL that is not a file URL falls through to the rules
    // below.
    if (url && url->isFileURL() && lower(ns::strings::pathExtension(url->absoluteString())) == "m3u8")
        return ZeltoMediaLowM3U8Player::create(url);
    if (item.isAudio()) return ZeltoMediaLowEQAudioPlayer::create(url);
    // For video the extension alone decides: "mov" gets the MM player, while "mkv" or an empty
    // extension ends at the VLC player.
    std::string ext = item.lowerCaseExtension();
    if (ext == "mp4" || ext == "m4v" || ext == "mov" || ext == "3gp") return ZeltoMediaLowMMPlayer::create(url);
    return ZeltoMediaLowVLCPlayer::create(url);
}

// Gives the screen's video view when there is one, else a hidden view that is made on first use
// and kept. The answer can change as a screen comes or goes, so callers ask again each time
// instead of holding on to the result.
ns::Ref<ui::View> ZeltoMediaPlayerController::videoView() {
    if (screen_)
        if (auto v = screen_->videoView()) return v;
    if (!videoView_) {
        videoView_ = ns::make<ui::View>(ui::Rect(0, 0, 320, 240));
        videoView_->setHidden(true);
    }
    return videoView_;
}

// --- play ---

bool ZeltoMediaPlayerController::play() {
    // On a first start the view is loaded and the video view sized to it before internalStart()
    // hands that video view to a player.
    if (!playing_ && !isViewLoaded()) {
        view();
        videoView()->setFrame(view()->bounds());
    }
    // The result is dropped on purpose: skipForward() looks at playing_ itself, and the value
    // returned tells whether this entry or a later one ended up playing.
    internalStart();
    skipForward();
    return isPlaying();
}

// Starts the current entry, or resumes it when paused, and never goes on to another entry after a
// failure; that is left to skipForward(). Returns true at once if the entry is already running.
// Must run on the main thread.
bool ZeltoMediaPlayerController::internalStart() {
    ns::assertMainThread();
    // With no valid position the first entry is chosen, and an empty list fails before any state
    // has changed.
    if (position_ == kNotFound || position_ >= items_.size()) {
        if (items_.empty()) return false;
        position_ = 0;
        updateTitleInfo();
        postCurrentItemChange();
    }
    // The audio session has to be active again before a player is asked to play, for both a resume
    // and a fresh start.
    if (sessionDeactivated_) {
        av::AudioSession::sharedInstance()->setActive(true);
        sessionDeactivated_ = false;
    }
    stopFastSeek();
    // A start of any kind settles an earlier interruption, so what was noted about it is
    // forgotten.
    wasPlayingAtInterruption_ = wasPausedAtInterruption_ = false;
    if (playing_) {
        if (!paused_) return true;
        // The fade begins before play() so that the volume is already 0 when sound returns. If
        // play() fails, the fade timer is stopped and paused_ stays true, so a later call can try
        // the resume again.
        startFadeIn();
        if (lowPlayer_->play()) {
            paused_ = false;
            postDidChangeStateNotification();
            disableIdleTimerIfNeeded();
            return true;
        }
        stopFadeTimer();
        return false;
    }
    // stop() and the failing paths below clear tempPath_, so a path left here would mean that an
    // earlier start was not wound up.
    NS_ASSERT(tempPath_.empty());
    auto item = currentItem();
    if (!item) return false;
    auto& fm = ns::FileManager::defaultManager();
    // Copies are made only for items under 10485760 bytes, which is 10 MiB; an item of exactly
    // that size is played from its own place.
    if (makeCopy_ && item->size() < 10485760) {
        tempPath_ = ns::strings::appendingPathComponent(ns::Container::temporaryDirectory(),
                                                        "player_temp_" + ns::strings::lastPathComponent(item->path()));
        // Usually nothing is left from before; a failed copy is handled below.
        (void)fm.removeItemAtPath(tempPath_);
        // An empty path makes the URL below point at the original, so a failed copy does not stop
        // playback.
        if (!fm.copyItemAtPath(item->path(), tempPath_)) tempPath_.clear();
    }
    auto url = tempPath_.empty() ? item->pathURL() : ns::URL::fileURLWithPath(tempPath_);
    // Such an entry fails without being marked broken, unlike one whose player cannot be made or
    // started.
    if (!item->isAudio() && !item->isVideo()) {
        removeTempCopy();
        return false;
    }
    if (item->isVideo()) setShowLyrics(false);
    auto slot = ns::Singleton<FactorySlot>::peek();
    auto player = slot && slot->factory ? slot->factory(*item, url) : makeLowLevelPlayer(*item, url);
    // Shared by the failure paths from here on: the flag is set before the notification so that
    // listeners read the new state, and the temporary copy goes too.
    auto markBroken = [&] {
        setBrokenOfCurrent(true);
        removeTempCopy();
        postBrokenStatus();
    };
    if (!player) {
        if (item->isAudio() && item->isIPOD())
            if (auto e = ZeltoMediaEngine::existingEngine()) e->chekIpodChanges();
        markBroken();
        return false;
    }
    // The first time a player class is seen, its preset names are stored under the class name with
    // preset 0 as current. Later starts keep the stored entry, so a choice lasts from one player
    // object of that class to the next.
    if (player->responds(O::equalizerPresets)) {
        std::string cls = player->className();
        if (!eqPresets_.count(cls)) {
            ns::Value::Array names;
            for (auto& n : player->equalizerPresets()) names.push_back(ns::Value(n));
            eqPresets_[cls] = ns::Value::dict({{"presets", ns::Value(names)}, {"current", ns::Value(0)}});
        }
        player->setCurrentEqualizerPresetAtIndex(equalizerPresetIndexForLowLevelPlayerClass(cls));
    }
    player->setVideoIsCropped(videoIsCropped_);
    player->setDelegate(this);
    player->setVideoMode(item->isVideo());
    if (item->isVideo()) {
        videoView()->setHidden(false);
        player->setVideoView(videoView());
    } else {
        videoView()->setHidden(true);
    }
    // Stored before play() because the callbacks below ignore a player that is not lowPlayer_; one
    // arriving during play() would otherwise be lost.
    lowPlayer_ = player;
    if (!player->play()) {
        // The delegate is cleared so that the rejected player can't call back into the controller
        // if something else still holds it.
        player->setDelegate(nullptr);
        lowPlayer_ = nullptr;
        markBroken();
        return false;
    }
    if (lowPlayer_ != player) {
        markBroken();
        return false;
    }
    setBrokenOfCurrent(false);
    playing_ = true;
    paused_ = false;
    disableIdleTimerIfNeeded();
    // Kept apart from currentItem() because the end-of-play callbacks must update the item that
    // really played, even if the position has changed since.
    playedItem_ = item;
    // The stored position is a fraction of the length, not seconds: 0.5 in a 200 s item seeks to
    // 100 s. At 0.01 or below, the saved resume position gets its chance instead.
    if (currentSeekPosition_ > 0.01f) seekTo(currentSeekPosition_);
    else restorePostionIfNeeded();
    setupSavePositionTimer();
    save();
    updateNowPlayingOSInfo();
    // Starting one kind removes the position file of the other kind.
    if (item->isAudio()) removeVideoPositionFile();
    else removeAudioPositionFile();
    postDidChangeStateNotification();
    postBrokenStatus();
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaPlayerControllerDidStartPlayingNotification,
                                                 ns::Value(self()), songInfo(*item));
    scheduleNowPlayingTimer(10.0);
    return true;
}

ns::Value ZeltoMediaPlayerController::songInfo(ZeltoMediaItem& item) {
    ns::Value::Dictionary info;
    auto album = item.album();
    // The order of this list matters because of the early end below. An item without an album has
    // no artist value, so its dictionary holds just the title, and even a known duration is left
    // out.
    std::vector<std::pair<const char*, ns::Value>> keys = {
        {ZeltoMediaPlayerControllerSongTitleKey, ns::Value(item.normalizedTitle())},
        {ZeltoMediaPlayerControllerSongArtistKey,
         album && album->artist() ? ns::Value(album->artist()->normalizedTitle()) : ns::Value()},
        {ZeltoMediaPlayerControllerSongAlbumKey, album ? ns::Value(album->normalizedTitle()) : ns::Value()},
        {ZeltoMediaPlayerControllerSongYearKey, album ? ns::Value(album->year()) : ns::Value()},
        {ZeltoMediaPlayerControllerSongDurationKey, ns::Value(item.duration())},
    };
    // The dictionary ends at the first missing value.
    for (auto& [k, v] : keys) {
        if (v.isNull()) break;
        info[k] = v;
    }
    return ns::Value(info);
}

// Called after a failed start to look for an entry that plays. It does nothing when playback runs,
// and a lone entry brings up the alert only if it was marked broken.
void ZeltoMediaPlayerController::skipForward() {
    if (playing_) return;
    if (items_.size() == 1) {
        if (currentItemIsBroken()) showBrokenAlert();
        return;
    }
    if (items_.size() < 2 || allFilesAreBroken()) {
        // Every entry of a longer list failed: say so once.
        if (items_.size() >= 2) showBrokenAlert();
        return;
    }
    // The count bounds the search. An entry that is neither audio nor video fails without a broken
    // flag, so waiting for allFilesAreBroken() alone might never end the loop.
    for (std::size_t tries = 0; tries < items_.size(); ++tries) {
        // If no further move is possible this way, one move with true is made and the search ends
        // without starting the entry it lands on.
        if (!moveToTheNextItem(false)) {
            moveToTheNextItem(true);
            break;
        }
        internalStart();
        if (playing_) break;
        if (allFilesAreBroken()) {
            showBrokenAlert();
            break;
        }
    }
}

void ZeltoMediaPlayerController::showBrokenAlert() {
    ZeltoMediaAlertView::showSingleAlertWithIdentifier(
        ZeltoMediaPlayerBrokenAlert, ns::localized("Cannot Open", "ZeltoMedia"),
        ns::localized("The media format is not supported or file is broken", "ZeltoMedia"),
        [](ZeltoMediaAlertView&, std::uint32_t) {}, ns::localized("OK", "ZeltoMedia"), {});
}

void ZeltoMediaPlayerController::removeTempCopy() {
    if (tempPath_.empty()) return;
    ns::Error error;
    if (!ns::FileManager::defaultManager().removeItemAtPath(tempPath_, &error))
        ns::log("ZeltoMediaPlayerController: cannot remove {}: {}", tempPath_, error.description());
    // Cleared even when the removal failed, so the next start passes its assertion. A file left
    // behind is removed by internalStart() before it copies to the same name.
    tempPath_.clear();
}

// --- pause, stop, toggle, next and previous ---

void ZeltoMediaPlayerController::pause() {
    // From another thread the work is handed to the main queue and the caller waits for it, so the
    // caller must not hold anything the main thread is waiting for. The strong reference keeps the
    // controller alive meanwhile.
    if (!ns::Thread::isMainThread()) {
        auto keep = self<ZeltoMediaPlayerController>();
        ns::dispatch::sync(ns::dispatch::mainQueue(), [keep] { keep->pause(); });
        return;
    }
    stopFastSeek();
    if (!lowPlayer_ || paused_) return;
    // The fade timer must stop before the volume is set to 0, or its next tick would raise the
    // volume again.
    stopFadeTimer();
    // Set before the player is paused: if the player answers with playerDidPause(), that callback
    // finds paused_ already true and posts no second notification.
    paused_ = true;
    if (enableFadeIn_ && lowPlayer_->responds(O::setVolume)) {
        lowPlayer_->setVolume(0);
        // Lets the silence reach the output before the player pauses.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    lowPlayer_->pause();
    save();
    postDidChangeStateNotification();
    restoreIdleTimer();
}

void ZeltoMediaPlayerController::stop() { stop(false); }

// The argument has no effect. Once playing_ is false the call returns at once, so repeated stops
// post nothing.
void ZeltoMediaPlayerController::stop(bool) {
    ns::assertMainThread();
    if (!playing_) return;
    cachedCover_ = nullptr;
    stopFadeTimer();
    fadeCoefficient_ = 1.0f;
    fadeStep_ = 0.05f;
    if (nowPlayingTimer_) nowPlayingTimer_->invalidate();
    nowPlayingTimer_ = nullptr;
    stopSavePositionTimer();
    stopFastSeek();
    wasPlayingAtInterruption_ = wasPausedAtInterruption_ = false;
    restoreIdleTimer();
    playing_ = paused_ = false;
    // The local reference keeps the player alive through its own stop(). The delegate goes first
    // so that stopping can't be reported back as the end of the entry.
    if (auto p = lowPlayer_) {
        p->setDelegate(nullptr);
        p->stop();
        lowPlayer_ = nullptr;
    }
    playedItem_ = nullptr;
    // Done after the player has stopped, since until then it may still be reading the temporary
    // copy.
    removeTempCopy();
    save();
    videoView()->setHidden(true);
    updateNowPlayingOSInfo();
    postDidChangeStateNotification();
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaPlayerControllerDidStopPlayingNotification,
                                                 ns::Value(self()));
}

// From the stopped state play() may skip ahead past broken entries, whereas a resume through
// internalStart() stays on the same entry.
void ZeltoMediaPlayerController::togglePlayOrPause() {
    if (!playing_) play();
    else if (paused_) internalStart();
    else pause();
}

bool ZeltoMediaPlayerController::playNext() {
    if (items_.size() < 2) return false;
    // Read before stop(), which clears both flags. Only running playback continues on the new
    // entry; from paused or stopped the position moves and true is returned with nothing playing.
    bool ran = playing_ && !paused_;
    unsigned before = position_;
    stop(false);
    moveToTheNextItem(true);
    // The resume point is dropped only if the move really led to another entry.
    if (position_ != before) clearResumePointOfKind(currentItem());
    if (!ran) return true;
    // Without this, internalStart() would seek the new entry to the fraction remembered from the
    // old one.
    currentSeekPosition_ = 0;
    return play();
}

bool ZeltoMediaPlayerController::playPrevious() {
    if (items_.size() < 2) return false;
    bool ran = playing_ && !paused_;
    unsigned before = position_;
    // The same order as in playNext(): the old entry is stopped while position_ still points at
    // it, and only then does the position move.
    stop(false);
    moveToThePreviousItem();
    if (position_ != before) clearResumePointOfKind(currentItem());
    if (!ran) return true;
    currentSeekPosition_ = 0;
    return play();
}

void ZeltoMediaPlayerController::postDidChangeStateNotification() {
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaPlayerControllerDidChangeStateNotification,
                                                 ns::Value(self()));
}

// --- seeking ---

void ZeltoMediaPlayerController::seekTo(float fraction) {
    if (!lowPlayer_) return;
    double d = lowPlayer_->duration();
    // A player that has no duration to report yet is covered by the item's own: fraction 0.25 of a
    // 200 s item seeks to 50 s. If both are 0, the seek goes to the start.
    if (d < 0.00001) {
        auto item = currentItem();
        d = item ? item->duration() : 0;
    }
    lowPlayer_->seek(fraction * d);
}

void ZeltoMediaPlayerController::seekToAbsolute(double seconds) {
    if (lowPlayer_) lowPlayer_->seek(seconds);
}

double ZeltoMediaPlayerController::currentItemTime() {
    if (!lowPlayer_) return 0;
    // Capped so that a player running slightly past its end never shows more time than its
    // duration; while the duration is still 0, the result is 0 as well.
    return std::min(lowPlayer_->currentTime(), lowPlayer_->duration());
}

double ZeltoMediaPlayerController::currentItemDuration() { return lowPlayer_ ? lowPlayer_->duration() : 0; }

// --- fade-in ---

void ZeltoMediaPlayerController::stopFadeTimer() {
    if (fadeTimer_) fadeTimer_->invalidate();
    fadeTimer_ = nullptr;
}

// Raises the volume from 0 to 1 in steps of 0.05 s. For a fade of 2 s the step is 0.05 / 2 =
// 0.025, so 40 ticks fill the 2 s. A fade already running is left alone, as is a player without
// volume control.
void ZeltoMediaPlayerController::startFadeIn() {
    if (!enableFadeIn_ || fadeTimer_ || !lowPlayer_ || !lowPlayer_->responds(O::setVolume)) return;
    fadeCoefficient_ = 0;
    fadeStep_ = static_cast<float>(0.05 / fadeInValue_);
    lowPlayer_->setVolume(0);
    // The repeating timers here hold the controller weakly, so a running timer does not keep it
    // alive.
    ns::Weak<ZeltoMediaPlayerController> weak = self<ZeltoMediaPlayerController>();
    fadeTimer_ = ns::Timer::scheduledTimer(0.05, true, [weak](ns::Timer&) {
        auto s = weak.lock();
        if (!s) return;
        s->fadeCoefficient_ += s->fadeStep_;
        if (s->fadeCoefficient_ >= 1) {
            // The sum may overshoot, so it is held at 1. The timer ends first, and this last tick
            // still sets full volume below.
            s->fadeCoefficient_ = 1;
            s->stopFadeTimer();
        }
        if (s->lowPlayer_ && s->lowPlayer_->responds(O::setVolume)) s->lowPlayer_->setVolume(s->fadeCoefficient_);
    });
}

void ZeltoMediaPlayerController::setEnableFadeIn(bool on) {
    if (on == enableFadeIn_) return;
    enableFadeIn_ = on;
    // A pause with fade-in enabled leaves the volume at 0, so full volume is restored when no fade
    // is under way. A running fade is not cut short and reaches full volume by itself.
    if (!fadeTimer_ && lowPlayer_ && lowPlayer_->responds(O::setVolume)) lowPlayer_->setVolume(1.0f);
}

void ZeltoMediaPlayerController::setFadeInValue(double seconds) {
    fadeInValue_ = seconds;
    save();
    postSettings("fadeInValue", ns::Value(seconds));
}

// --- fast seek ---

void ZeltoMediaPlayerController::scheduleNowPlayingTimer(double interval) {
    // The old timer is dropped first, so changing the interval never leaves two timers refreshing
    // at once.
    if (nowPlayingTimer_) nowPlayingTimer_->invalidate();
    ns::Weak<ZeltoMediaPlayerController> weak = self<ZeltoMediaPlayerController>();
    nowPlayingTimer_ = ns::Timer::scheduledTimer(interval, true, [weak](ns::Timer&) {
        if (auto s = weak.lock()) s->updateNowPlayingOSInfo();
    });
}

// Makes one step of a fast seek and returns false when there is no player or the position is
// already at the end it moves towards. The repeating timer ignores that result and runs until
// stopFastSeek().
bool ZeltoMediaPlayerController::fastSeekTick(bool forward) {
    ++fastSeekSteps_;
    if (!lowPlayer_) return false;
    static const double kDelta[] = {2, 2, 2, 2, 4, 6, 6, 10, 25, 30, 30};
    // Jumps grow with the time held: steps 0 to 3 move 2 s each, step 4 moves 4 s, step 8 moves 25
    // s, and from step 11 on each moves 45 s.
    fastSeekDelta_ = fastSeekSteps_ < std::size(kDelta) ? kDelta[fastSeekSteps_] : 45;
    double now = lowPlayer_->currentTime(), duration = lowPlayer_->duration();
    if (!forward) {
        if (now < 0.01) return false;
        // A player with its own seeking does the moving itself, so here the tick only checks the
        // limit. For others the target is clamped: at 1 s, a step of 2 s back goes to 0.
        if (!lowPlayer_->responds(O::beginSeekingBackward)) lowPlayer_->seek(std::max(0.0, now - fastSeekDelta_));
    } else {
        if (now >= duration) return false;
        if (!lowPlayer_->responds(O::beginSeekingForward)) lowPlayer_->seek(std::min(duration, now + fastSeekDelta_));
    }
    return true;
}

void ZeltoMediaPlayerController::startFastSeek(bool forward) {
    if (fastSeekTimer_ || !playing_ || !lowPlayer_) return;
    scheduleNowPlayingTimer(1.0);
    fastSeekSteps_ = 0;
    if (forward && lowPlayer_->responds(O::beginSeekingForward)) lowPlayer_->beginSeekingForward();
    if (!forward && lowPlayer_->responds(O::beginSeekingBackward)) lowPlayer_->beginSeekingBackward();
    // The first tick counts as step 0.
    fastSeekSteps_ = static_cast<unsigned>(-1);
    if (!fastSeekTick(forward)) return;
    ns::Weak<ZeltoMediaPlayerController> weak = self<ZeltoMediaPlayerController>();
    fastSeekTimer_ = ns::Timer::scheduledTimer(fastSeekTick_, true, [weak, forward](ns::Timer&) {
        if (auto s = weak.lock()) s->fastSeekTick(forward);
    });
}

void ZeltoMediaPlayerController::startFastSeekForward() { startFastSeek(true); }
void ZeltoMediaPlayerController::startFastSeekBackword() { startFastSeek(false); }

void ZeltoMediaPlayerController::stopFastSeek() {
    // Starting, pausing and stopping call this unconditionally, so without a running seek it just
    // resets the step count.
    if (!fastSeekTimer_) {
        fastSeekSteps_ = 0;
        return;
    }
    if (lowPlayer_ && lowPlayer_->responds(O::endSeeking)) lowPlayer_->endSeeking();
    fastSeekTimer_->invalidate();
    fastSeekTimer_ = nullptr;
    fastSeekSteps_ = 0;
    if (playing_) scheduleNowPlayingTimer(10.0);
    updateNowPlayingOSInfo();
}

// --- sleep timer ---

bool ZeltoMediaPlayerController::startSleepTimer(double seconds) {
    // A new request replaces a running timer. Zero or negative seconds therefore work as a cancel
    // and return false.
    stopSleepTimer();
    if (seconds <= 0) return false;
    sleepStart_ = absoluteNow();
    sleepLength_ = seconds;
    sleepPauseInterval_ = sleepPauseStart_ = 0;
    sleepPaused_ = false;
    ns::Weak<ZeltoMediaPlayerController> weak = self<ZeltoMediaPlayerController>();
    sleepTimer_ = ns::Timer::scheduledTimer(0.2, true, [weak](ns::Timer&) {
        if (auto s = weak.lock()) s->sleepTick();
    });
    auto& center = ns::NotificationCenter::defaultCenter();
    center.post(ZeltoMediaPlayerControllerDidChangeSleepTimerStateNotification, ns::Value(self()));
    center.post(ZeltoMediaPlayerControllerDidChangeSleepTimerRemainedSecondsNotification, ns::Value(self()));
    return sleepTimer_ != nullptr;
}

double ZeltoMediaPlayerController::sleepTimerRemainedSeconds() const {
    if (!sleepTimer_) return 0;
    // Time spent paused does not count. Started at 1000 with length 600 and paused from 1100 to
    // 1160, at 1200 the elapsed time is 1200 - 1000 - 60 = 140, leaving 460. During a pause the
    // pause start stands in for the present, so the result stays fixed.
    double elapsed = (sleepPaused_ ? sleepPauseStart_ : absoluteNow()) - sleepStart_ - sleepPauseInterval_;
    return std::max(0.0, sleepLength_ - elapsed);
}

void ZeltoMediaPlayerController::sleepTick() {
    if (sleepPaused_) return;
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaPlayerControllerDidChangeSleepTimerRemainedSecondsNotification,
                                                 ns::Value(self()));
    if (sleepTimerRemainedSeconds() <= 0) {
        // The timer is ended before playback pauses, so listeners told of the pause already find
        // no sleep timer running.
        stopSleepTimer();
        pause();
    }
}

bool ZeltoMediaPlayerController::stopSleepTimer() {
    if (sleepTimer_) {
        sleepStart_ = sleepPauseInterval_ = sleepLength_ = 0;
        sleepTimer_->invalidate();
        sleepTimer_ = nullptr;
        sleepPaused_ = false;
        // Posted after the timer is gone, so a listener asking for the remaining seconds gets 0.
        auto& center = ns::NotificationCenter::defaultCenter();
        center.post(ZeltoMediaPlayerControllerDidChangeSleepTimerStateNotification, ns::Value(self()));
        center.post(ZeltoMediaPlayerControllerDidChangeSleepTimerRemainedSecondsNotification, ns::Value(self()));
    }
    return true;
}

bool ZeltoMediaPlayerController::pauseSleepTimer() {
    if (sleepTimer_ && !sleepPaused_) {
        sleepPauseStart_ = absoluteNow();
        sleepPaused_ = true;
        ns::NotificationCenter::defaultCenter().post(ZeltoMediaPlayerControllerDidChangeSleepTimerStateNotification,
                                                     ns::Value(self()));
    }
    return sleepPaused_;
}

bool ZeltoMediaPlayerController::resumeSleepTimer() {
    if (sleepTimer_ && sleepPaused_) {
        // Pauses add up, so several of them within one sleep period are all left out of the
        // elapsed time.
        sleepPauseInterval_ += absoluteNow() - sleepPauseStart_;
        sleepPauseStart_ = 0;
        sleepPaused_ = false;
        ns::NotificationCenter::defaultCenter().post(ZeltoMediaPlayerControllerDidChangeSleepTimerStateNotification,
                                                     ns::Value(self()));
    }
    // Also true when no sleep timer runs, as stopSleepTimer() clears the flag; true alone doesn't
    // mean that something was resumed.
    return !sleepPaused_;
}

// --- players' abilities ---

bool ZeltoMediaPlayerController::currentPlayerSupportsEqualizer() const {
    return lowPlayer_ && lowPlayer_->responds(O::equalizerPresets);
}

bool ZeltoMediaPlayerController::currentPlayerEqualizerIsTurnedOn() const {
    // Preset 0 counts as off, and it is also what a newly seen player class starts with.
    return currentPlayerSupportsEqualizer() && lowPlayer_->currentEqualizerPreset() != 0;
}

bool ZeltoMediaPlayerController::currentPlayerSupportsAirPlay() const { return lowPlayer_ && lowPlayer_->supportAirPlay(); }

bool ZeltoMediaPlayerController::currentPlayerSupportdVideoCropAndFit() const {
    auto item = currentItem();
    return item && item->isVideo() && lowPlayer_ && lowPlayer_->cropAndFitIsSupported();
}

// --- settings that only playback uses ---

void ZeltoMediaPlayerController::setEnableLyrics(bool on) {
    if (on == enableLyrics_) return;
    enableLyrics_ = on;
    // Hiding goes along with disabling but is set directly, so listeners get just the enableLyrics
    // notification and must take the hiding from it.
    if (!on) showLyrics_ = false;
    save();
    postSettings("enableLyrics", ns::Value(on));
}

void ZeltoMediaPlayerController::setShowLyrics(bool on) {
    // A request to show lyrics while they are disabled becomes a request to hide them, before the
    // check for a change.
    if (!enableLyrics_) on = false;
    if (on == showLyrics_) return;
    showLyrics_ = on;
    save();
    postSettings("showLyrics", ns::Value(on));
}

void ZeltoMediaPlayerController::setPassCodeMode(bool on) {
    if (on == passCodeMode_) return;
    passCodeMode_ = on;
    // The mode decides whether a video's details may be published, so the information is rebuilt
    // at once.
    updateNowPlayingOSInfo();
    postSettings("passCodeMode", ns::Value(on));
}

void ZeltoMediaPlayerController::setEnableCoverArtLoading(bool on) {
    if (on == enableCoverArtLoading_) return;
    enableCoverArtLoading_ = on;
    updateNowPlayingOSInfo();
    postSettings("enableCoverArtLoading", ns::Value(on));
}

void ZeltoMediaPlayerController::setVideoIsCropped(bool on) {
    if (on == videoIsCropped_) return;
    videoIsCropped_ = on;
    // Without a running player that can crop, the value is just stored; internalStart() passes it
    // to the next player.
    if (playing_ && currentPlayerSupportdVideoCropAndFit()) lowPlayer_->setVideoIsCropped(on);
    ns::Weak<ZeltoMediaPlayerController> weak = self<ZeltoMediaPlayerController>();
    // The value is read when the delayed block runs, not when it is queued. Two changes within 0.1
    // s therefore give two notifications that both carry the final value.
    ns::dispatch::after(0.1, ns::dispatch::mainQueue(), [weak] {
        if (auto s = weak.lock()) s->postDidUpdateBoolSetting("videoIsCropped", s->videoIsCropped_);
    });
}

void ZeltoMediaPlayerController::updateTitleInfo() { updateNowPlayingOSInfo(); }

void ZeltoMediaPlayerController::updateNowPlayingOSInfo() {
    auto center = av::NowPlayingInfoCenter::defaultCenter();
    auto item = currentItem();
    // Audio details are published in any mode, but a video's only when neither passCodeMode_ nor
    // doneMode_ is set.
    if (item && (!item->isVideo() || (!passCodeMode_ && !doneMode_))) {
        ns::Value::Dictionary info;
        info[av::MediaItemPropertyTitle] = ns::Value(item->normalizedTitle());
        info[av::MediaItemPropertyPlaybackDuration] = ns::Value(item->duration());
        if (auto album = item->album()) info[av::MediaItemPropertyAlbumTitle] = ns::Value(album->normalizedTitle());
        if (auto singer = item->singer()) info[av::MediaItemPropertyArtist] = ns::Value(singer->normalizedTitle());
        if (item->isAudio() && enableCoverArtLoading_) {
            // The cached thumb only tells whether there is a cover to show; the picture published
            // is the album's artwork or, if that is empty, the item's own. stop() drops the cache
            // along with the entry.
            if (!cachedCover_) cachedCover_ = item->thumb();
            if (cachedCover_) {
                auto album = item->album();
                ns::Bytes picture = album ? album->artwork() : ns::Bytes();
                if (picture.empty()) picture = item->artworkThumb();
                if (!picture.empty()) info[av::MediaItemPropertyArtwork] = ns::Value(ns::make<av::MediaItemArtwork>(picture));
            }
        }
        info[av::NowPlayingInfoPropertyPlaybackQueueIndex] = ns::Value(position_ + 1);
        info[av::NowPlayingInfoPropertyPlaybackQueueCount] = ns::Value(static_cast<unsigned>(items_.size()));
        info[av::NowPlayingInfoPropertyElapsedPlaybackTime] = ns::Value(lowPlayer_ ? lowPlayer_->currentTime() : 0.0);
        info[av::NowPlayingInfoPropertyPlaybackRate] = ns::Value(1.0);
        center->setNowPlayingInfo(ns::Value(info));
    } else {
        // Empty strings overwrite what was published before, so the title of a now hidden or
        // removed entry does not stay on display.
        center->setNowPlayingInfo(ns::Value::dict({{av::MediaItemPropertyArtist, ns::Value("")},
                                                   {av::MediaItemPropertyTitle, ns::Value("")},
                                                   {av::MediaItemPropertyAlbumTitle, ns::Value("")}}));
    }
}

void ZeltoMediaPlayerController::reupdate() {
    if (ns::isKindOf<ZeltoMediaLowVLCPlayer>(lowPlayer_)) return;
    auto item = currentItem();
    if (!item || !item->isVideo()) videoView()->setHidden(true);
    if (playing_ && lowPlayer_ && item && item->isVideo()) {
        // The player lets go of its old view first, because videoView() may by now return a
        // different one.
        lowPlayer_->detachView();
        lowPlayer_->setVideoView(videoView());
    }
}

// --- the screen idle timer ---

void ZeltoMediaPlayerController::disableIdleTimerIfNeeded() {
    auto item = currentItem();
    if (!item || !item->isVideo() || disableIdleTimerManagement_) return;
    // When the host has supplied a callback, it takes charge instead of the application flag.
    // disablerCalled_ limits it to one call until restoreIdleTimer().
    if (idleTimerDisabler_) {
        if (!disablerCalled_) {
            disablerCalled_ = true;
            disabledByController_ = false;
            idleTimerDisabler_();
        }
        return;
    }
    // A second pass must not get further: it would record the controller's own setting as the
    // previous value, and the idle timer would then never be turned back on.
    if (disabledByController_) return;
    disabledByController_ = true;
    auto app = ui::Application::sharedApplication();
    previousIdleValue_ = app->isIdleTimerDisabled();
    if (!previousIdleValue_) {
        app->setIdleTimerDisabled(true);
        ns::NotificationCenter::defaultCenter().post(
            ZeltoMediaPlayerControllerDidChangeApplicationIdleTimerStateNotification, ns::Value(self()));
    }
}

void ZeltoMediaPlayerController::restoreIdleTimer() {
    if (disabledByController_) {
        disabledByController_ = false;
        auto app = ui::Application::sharedApplication();
        // The flag is written, and the change announced, only if it differs from the value found
        // earlier. An idle timer that was already disabled before playback stays disabled.
        if (app->isIdleTimerDisabled() != previousIdleValue_) {
            app->setIdleTimerDisabled(previousIdleValue_);
            ns::NotificationCenter::defaultCenter().post(
                ZeltoMediaPlayerControllerDidChangeApplicationIdleTimerStateNotification, ns::Value(self()));
        }
    }
    if (disablerCalled_) {
        // Cleared before the callback runs, so a nested restore can't call it twice.
        disablerCalled_ = false;
        if (idleTimerRestorator_) idleTimerRestorator_();
    }
}

// --- low-level player callbacks ---

void ZeltoMediaPlayerController::player(ZeltoMediaLowPlayer& p, bool success) {
    // Late reports from a player that has since been replaced or stopped are ignored.
    if (&p != lowPlayer_.get()) return;
    // Stopping and posting notifications may release the last outside reference, so the controller
    // holds itself until the end of this callback.
    auto keep = self<ZeltoMediaPlayerController>();
    clearResumePointOfKind(currentItem());
    // A copy is taken because stop() clears playedItem_. That stop also drops lowPlayer_, so p
    // must not be used afterwards.
    if (auto played = playedItem_) {
        played->beginUpdate();
        stop(false);
        played->setPlayDate(ns::Date::now());
        played->setPlaysCount(played->playsCount() + 1);
        played->endUpdate();
    } else {
        stop(false);
    }
    bool flagged = false;
    if (currentItem()) {
        // The result belongs to the entry that just ended, so it is recorded before the position
        // moves on.
        setBrokenOfCurrent(!success);
        flagged = true;
    }
    if (moveToTheNextItem(false)) {
        if (allFilesAreBroken()) {
            showBrokenAlert();
            return;
        }
        // play() rather than internalStart(), so that if the next entry can't be started the
        // search carries on past it.
        play();
    } else if (!currentItem()) {
        moveToTheNextItem(true);
    } else if (allFilesAreBroken()) {
        showBrokenAlert();
        return;
    }
    if (flagged) postBrokenStatus();
}

void ZeltoMediaPlayerController::playerDidPause(ZeltoMediaLowPlayer& p) {
    if (&p != lowPlayer_.get()) return;
    // Covers pauses the player makes on its own; one that came through pause() has already been
    // announced.
    if (playing_ && !paused_) {
        paused_ = true;
        postDidChangeStateNotification();
    }
}

void ZeltoMediaPlayerController::playerDidInterrrupted(ZeltoMediaLowPlayer& p) {
    if (&p != lowPlayer_.get()) return;
    auto keep = self<ZeltoMediaPlayerController>();
    clearResumePointOfKind(currentItem());
    if (auto played = playedItem_) {
        // Winds up as at the end of an entry and counts the play, but leaves the play date alone
        // and does not move to another entry.
        played->beginUpdate();
        stop(false);
        played->setPlaysCount(played->playsCount() + 1);
        played->endUpdate();
    } else {
        stop(false);
    }
    if (currentItem()) {
        // An interruption says nothing against the file, so the entry is marked as not broken.
        setBrokenOfCurrent(false);
        postBrokenStatus();
    }
}
