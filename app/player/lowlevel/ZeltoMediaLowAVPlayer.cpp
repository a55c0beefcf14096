/*
 * Wraps a streaming av::Player behind the low-level player interface. create builds the player and
 * hooks its status and its item's end notifications to this object through weak references; those
 * handlers stop playback, and the item ones then tell the delegate how it ended. setURL swaps the
 * item and moves the observers along with it, so the two must stay paired. The picture view is
 * built on first use and attached to whatever target view the caller gives.
 */
#include "player/lowlevel/ZeltoMediaLowAVPlayer.h"

#include <cmath>

ns::Ref<ZeltoMediaLowAVPlayer> ZeltoMediaLowAVPlayer::create(const ns::Ref<ns::URL>& url) {
    auto player = av::Player::playerWithURL(url);
    if (!player) return nullptr;
    auto p = ns::make<ZeltoMediaLowAVPlayer>();
    p->player_ = player;
    player->setUsesAirPlayVideoWhileAirPlayScreenIsActive(true);
    // The player is owned by this object and holds the observer, so a strong capture would form a
    // cycle and neither would be freed.
    ns::Weak<ZeltoMediaLowAVPlayer> weak = p;
    player->setStatusObserver([weak](av::PlayerStatus s) {
        if (auto self = weak.lock()) self->playerStatusChanged(s);
    });
    p->observeItem(player->currentItem());
    return p;
}

ZeltoMediaLowAVPlayer::~ZeltoMediaLowAVPlayer() {
    if (view_) {
        view_->setPlayer(nullptr);
        view_->removeFromSuperview();
    }
    for (auto t : tokens_) ns::NotificationCenter::defaultCenter().removeObserver(t);
    // lowLevelPlayer hands the player out, so it may outlive this object; its observer is dropped
    // here.
    if (player_) player_->setStatusObserver(nullptr);
}

void ZeltoMediaLowAVPlayer::observeItem(const ns::Ref<av::PlayerItem>& item) {
    auto& nc = ns::NotificationCenter::defaultCenter();
    // Old observers go first, so an item is never observed twice; a null item only removes them.
    for (auto t : tokens_) nc.removeObserver(t);
    tokens_.clear();
    if (!item) return;
    ns::Weak<ZeltoMediaLowAVPlayer> weak = self<ZeltoMediaLowAVPlayer>();
    tokens_.push_back(nc.addObserver(av::PlayerItemDidPlayToEndTimeNotification, ns::Value(item), [weak](const ns::Notification& n) {
        if (auto s = weak.lock()) s->playerItemDidReachEnd(n);
    }));
    tokens_.push_back(nc.addObserver(av::PlayerItemFailedToPlayToEndTimeNotification, ns::Value(item),
                                     [weak](const ns::Notification& n) {
                                         if (auto s = weak.lock()) s->playerItemDidFailReachEnd(n);
                                     }));
}

bool ZeltoMediaLowAVPlayer::play() {
    player_->play();
    return player_->rate() > 0.5f;
}

void ZeltoMediaLowAVPlayer::pause() { player_->pause(); }

void ZeltoMediaLowAVPlayer::stop() {
    player_->pause();
    player_->seekToTime(av::Time::zero());
}

double ZeltoMediaLowAVPlayer::duration() {
    auto item = player_->currentItem();
    double d = item ? item->duration().seconds() : 0;
    // Items whose length is not known, such as live streams, can give a duration that is not
    // finite, reported as 0.
    return std::isfinite(d) ? d : 0;
}

double ZeltoMediaLowAVPlayer::currentTime() { return player_->currentTime().seconds(); }

// A timescale of 1000 keeps milliseconds: 2.5 s becomes 2500/1000.
void ZeltoMediaLowAVPlayer::seek(double t) { player_->seekToTime(av::Time::makeWithSeconds(t, 1000)); }

ns::Ref<ZeltoMediaPlayerControllerNativeVideoPlayerView> ZeltoMediaLowAVPlayer::view() {
    if (!view_) {
        view_ = ns::make<ZeltoMediaPlayerControllerNativeVideoPlayerView>(ui::Rect());
        view_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
        // Applies a crop choice made before the view existed.
        view_->setCropAndFit(videoIsCropped_);
        view_->setPlayer(player_);
    }
    return view_;
}

void ZeltoMediaLowAVPlayer::setVideoView(const ns::Ref<ui::View>& target) {
    auto v = view();
    // A view already in the target keeps its frame and its place among the siblings. A null target
    // falls through and only detaches it.
    if (target && v->superview() == target) return;
    v->removeFromSuperview();
    v->setFrame(target ? target->bounds() : ui::Rect());
    if (target) target->addSubview(v);
}

void ZeltoMediaLowAVPlayer::detachView() {
    if (view_) view_->removeFromSuperview();
}

void ZeltoMediaLowAVPlayer::setVideoIsCropped(bool cropped) {
    videoIsCropped_ = cropped;
    if (view_) view_->setCropAndFit(cropped);
}

void ZeltoMediaLowAVPlayer::setURL(const ns::Ref<ns::URL>& url) {
    if (!url) {
        player_->replaceCurrentItemWithPlayerItem(nullptr);
        observeItem(nullptr);
        return;
    }
    auto item = av::PlayerItem::playerItemWithURL(url);
    player_->replaceCurrentItemWithPlayerItem(item);
    observeItem(item);
}

void ZeltoMediaLowAVPlayer::playerStatusChanged(av::PlayerStatus status) {
    // A failed player is paused and rewound; the delegate is not called from here.
    if (status == av::PlayerStatus::Failed) stop();
}

void ZeltoMediaLowAVPlayer::playerItemDidReachEnd(const ns::Notification& n) {
    // A notification from an item that has since been replaced must not stop the new one.
    if (n.object.asObject() != player_->currentItem()) return;
    // Stopping comes first, so the delegate finds the player paused and already sent back to the
    // start; it may then start something else without being undone.
    stop();
    if (delegate_) delegate_->player(*this, true);
}

void ZeltoMediaLowAVPlayer::playerItemDidFailReachEnd(const ns::Notification& n) {
    if (n.object.asObject() != player_->currentItem()) return;
    stop();
    if (delegate_) delegate_->player(*this, false);
}
