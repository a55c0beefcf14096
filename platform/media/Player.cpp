/*
 * Plays one PlayerItem at a time on a VLCPlayer and reports through the item's status, an observer
 * and end-of-play notifications. initWithURL() comes first, since the other methods use vlc_
 * without a check. Commands only ask the player; readiness, duration and the end arrive in its
 * delegate callbacks. rate_ records what the caller wants, and ended_ makes play() do nothing
 * until a seek or a new item clears it.
 */
#include "media/Player.h"

#include <cmath>

#include "foundation/Dispatch.h"
#include "foundation/Notification.h"
#include "foundation/Thread.h"
#include "uikit/View.h"

namespace av {

ns::Ref<PlayerItem> PlayerItem::playerItemWithURL(const ns::Ref<ns::URL>& url) {
    if (!url) return nullptr;
    return ns::make<PlayerItem>(url);
}

// The delegate is cleared and events are suspended before the player is handed over, so the stop
// on the other thread cannot call into a destroyed object.
Player::~Player() {
    if (!vlc_) return;
    vlc_->setDelegate(nullptr);
    vlc_->suspendEvents();
    // Stopping waits for the stream's reading thread, which may be waiting on a
    // server that runs on this very thread: the stop happens on a thread of its own,
    // one that is counted, so that whoever winds up waits for it.
    ns::Thread::detachNewThreadWithBlock([vlc = std::move(vlc_)]() mutable {
        if (vlc->state() == VLCState::Playing) vlc->stop();
        else vlc->detachAndReattachMedia();
        vlc = nullptr;
    });
}

bool Player::initWithURL(const ns::Ref<ns::URL>& url) {
    vlc_ = VLCPlayer::create();
    if (!vlc_) return false;
    vlc_->setDelegate(this);
    auto item = PlayerItem::playerItemWithURL(url);
    if (!item) return false;
    replaceCurrentItemWithPlayerItem(item);
    // A refused URL still leaves an item, marked Failed; the missing media is what makes the
    // result false.
    return vlc_->hasMedia();
}

void Player::replaceCurrentItemWithPlayerItem(const ns::Ref<PlayerItem>& item) {
    item_ = item;
    ended_ = false;
    status_ = PlayerStatus::Unknown;
    if (!item) {
        vlc_->setMedia(nullptr);
        return;
    }
    bool ok = item->URL()->isFileURL() ? vlc_->setMedia(item->URL()) : vlc_->setStreamMedia(item->URL());
    if (!ok) {
        item->status_ = PlayerItemStatus::Failed;
        status_ = PlayerStatus::Failed;
    }
    // rate_ outlives the old item, so replacing an item during playback goes straight on with the
    // new one.
    if (rate_ > 0 && ok) vlc_->play();
}

void Player::play() {
    if (!item_ || status_ == PlayerStatus::Failed) return;
    rate_ = 1;
    if (ended_) {
        // Played to its end: a new start plays nothing more, as the platform's does.
        return;
    }
    if (vlc_->state() == VLCState::Paused) vlc_->resume();
    else vlc_->play();
}

void Player::pause() {
    rate_ = 0;
    // Opening and buffering lead to playing, so a pause asked for during them is passed on as
    // well.
    if (vlc_->state() == VLCState::Playing || vlc_->state() == VLCState::Buffering || vlc_->state() == VLCState::Opening)
        vlc_->pause();
}

Time Player::currentTime() const {
    if (!item_) return Time::zero();
    return Time::make(vlc_->time(), 1000);
}

// The completion runs later on the main queue, never inside this call: false for an invalid time
// or no item, true once the seek was handed over. 1.5 seconds is sent as 1500 ms.
void Player::seekToTime(Time time, std::function<void(bool)> completion) {
    if (!time.isValid() || !item_) {
        if (completion) ns::dispatch::async(ns::dispatch::mainQueue(), [completion] { completion(false); });
        return;
    }
    vlc_->setTime(std::int64_t(std::llround(time.seconds() * 1000.0)));
    ended_ = false;
    if (completion) ns::dispatch::async(ns::dispatch::mainQueue(), [completion] { completion(true); });
}

void Player::setVolume(float v) {
    // Clamped to 0 to 1 and then sent in percent: 0.5 gives 50, and 1.7 gives 100.
    volume_ = std::fmax(0.0f, std::fmin(1.0f, v));
    vlc_->setVolume(int(std::lround(volume_ * 100)));
}

void Player::setView(const ns::Ref<ui::View>& view) { vlc_->setDrawable(view); }

// The item is updated before the observer runs, so both show the same status when it looks. A
// repeated status is not reported.
void Player::setStatus(PlayerStatus s) {
    if (status_ == s) return;
    status_ = s;
    if (item_) item_->status_ = s;
    if (statusObserver_) statusObserver_(s);
}

void Player::updateDuration() {
    if (!item_) return;
    std::int64_t ms = vlc_->length();
    // A length of zero or less is not known yet and leaves the item's duration alone.
    if (ms > 0) item_->duration_ = Time::make(ms, 1000);
}

void Player::mediaPlayerLengthChanged(VLCPlayer&) { updateDuration(); }

void Player::mediaPlayerStateChanged(VLCPlayer& player, VLCState state) {
    if (&player != vlc_.get()) return;
    auto self = shared_from_this(); // an observer may let the player go
    // The observer may also replace the current item; the copy makes the notification name the one
    // that was playing.
    auto item = item_;
    updateDuration();
    switch (state) {
    case VLCState::Playing:
        setStatus(PlayerStatus::ReadyToPlay);
        break;
    case VLCState::Ended:
        rate_ = 0;
        ended_ = true;
        // Reaching the end without having read anything is a failure, not a finished item.
        if (!player.wasRead()) {
            setStatus(PlayerStatus::Failed);
            ns::NotificationCenter::defaultCenter().post(PlayerItemFailedToPlayToEndTimeNotification, ns::Value(item));
        } else {
            ns::NotificationCenter::defaultCenter().post(PlayerItemDidPlayToEndTimeNotification, ns::Value(item));
        }
        break;
    case VLCState::Error: {
        rate_ = 0;
        // Read before setStatus() overwrites it. A failure before the item was ready shows in the
        // status alone; only one after that also posts the notification.
        bool wasReady = status_ == PlayerStatus::ReadyToPlay;
        setStatus(PlayerStatus::Failed);
        if (wasReady) ns::NotificationCenter::defaultCenter().post(PlayerItemFailedToPlayToEndTimeNotification, ns::Value(item));
        break;
    }
    default: break;
    }
}

} // namespace av
