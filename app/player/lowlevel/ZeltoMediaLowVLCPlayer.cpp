#include "player/lowlevel/ZeltoMediaLowVLCPlayer.h"

#include <algorithm>

#include "foundation/Dispatch.h"
#include "uikit/View.h"

ns::Ref<ZeltoMediaLowVLCPlayer> ZeltoMediaLowVLCPlayer::create(const ns::Ref<ns::URL>& url) {
    auto vlc = av::VLCPlayer::create();
    if (!vlc) return nullptr;
    auto p = ns::make<ZeltoMediaLowVLCPlayer>();
    p->player_ = vlc;
    vlc->setDelegate(p.get());
    // Without a media nothing would ever be reported: the start fails instead.
    if (!url || !vlc->setMedia(url)) return nullptr;
    return p;
}

ZeltoMediaLowVLCPlayer::~ZeltoMediaLowVLCPlayer() {
    cancelSeekTimer();
    if (player_) {
        player_->setDelegate(nullptr);
        player_->stop();
    }
}

void ZeltoMediaLowVLCPlayer::setURL(const ns::Ref<ns::URL>& url) {
    seekQuery_ = -1.0;
    cancelSeekTimer();
    if (url) {
        if (!av::VLCPlayer::isAllowedURL(*url)) return;
        player_->setMedia(url);
    } else {
        player_->setMedia(nullptr);
    }
}

bool ZeltoMediaLowVLCPlayer::play() {
    if (player_->state() == av::VLCState::Paused) player_->resume();
    else player_->play();
    return true;
}

void ZeltoMediaLowVLCPlayer::pause() { player_->pause(); }

void ZeltoMediaLowVLCPlayer::stop() {
    cancelSeekTimer();
    seekQuery_ = -1.0;
    auto s = player_->state();
    if (s == av::VLCState::Stopped || s == av::VLCState::Opening || s == av::VLCState::Ended ||
        s == av::VLCState::Error || s == av::VLCState::NothingSpecial)
        return;
    player_->suspendEvents();
    if (s == av::VLCState::Playing) player_->stop();
    else player_->detachAndReattachMedia(); // paused or buffering
    player_->resumeEvents();
}

bool ZeltoMediaLowVLCPlayer::isPlaying() { return player_->isPlaying(); }

double ZeltoMediaLowVLCPlayer::duration() { return player_->length() / 1000.0; }

double ZeltoMediaLowVLCPlayer::currentTime() { return player_->position() * player_->length() / 1000.0; }

void ZeltoMediaLowVLCPlayer::setVideoView(const ns::Ref<ui::View>& view) {
    // The picture keeps its aspect: within the view, or over it when cropped.
    if (view) view->setContentMode(videoIsCropped_ ? ui::ViewContentMode::ScaleAspectFill : ui::ViewContentMode::ScaleAspectFit);
    player_->setDrawable(view);
}

void ZeltoMediaLowVLCPlayer::setVideoIsCropped(bool cropped) {
    videoIsCropped_ = cropped;
    if (auto view = player_ ? player_->drawable() : nullptr) {
        view->setContentMode(cropped ? ui::ViewContentMode::ScaleAspectFill : ui::ViewContentMode::ScaleAspectFit);
        view->setNeedsDisplay();
    }
}

void ZeltoMediaLowVLCPlayer::detachView() { player_->setDrawable(nullptr); }

void ZeltoMediaLowVLCPlayer::cancelSeekTimer() {
    if (seekTimer_) seekTimer_->invalidate();
    seekTimer_ = nullptr;
}

void ZeltoMediaLowVLCPlayer::applySeek(double t) {
    double fraction = std::min(t / duration(), 1.0);
    player_->setPosition(static_cast<float>(fraction));
}

void ZeltoMediaLowVLCPlayer::seek(double t) {
    cancelSeekTimer();
    if (t < 0) return;
    if (duration() != 0) {
        seekQuery_ = -1.0;
        applySeek(t);
        return;
    }
    seekQuery_ = t;
    ns::Weak<ZeltoMediaLowVLCPlayer> weak = self<ZeltoMediaLowVLCPlayer>();
    seekTimer_ = ns::Timer::scheduledTimer(0.05, true, [weak](ns::Timer&) {
        if (auto s = weak.lock()) s->seekTimerFired();
    });
}

void ZeltoMediaLowVLCPlayer::seekTimerFired() {
    if (seekQuery_ <= 0) {
        cancelSeekTimer();
        return;
    }
    if (duration() < 0.000001) return;
    cancelSeekTimer();
    double t = seekQuery_;
    seekQuery_ = -1.0;
    applySeek(t);
}

void ZeltoMediaLowVLCPlayer::reportStop(bool success) {
    stop();
    ns::Weak<ZeltoMediaLowVLCPlayer> weak = self<ZeltoMediaLowVLCPlayer>();
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak, success] {
        auto s = weak.lock();
        if (s && s->delegate_) s->delegate_->player(*s, success);
    });
}

void ZeltoMediaLowVLCPlayer::mediaPlayerStateChanged(av::VLCPlayer& player, av::VLCState state) {
    if (&player != player_.get()) return;
    float position = player.position();
    bool atEnd = position > 0.99f;
    switch (state) {
    case av::VLCState::Ended:
        // libvlc's end of the media; one that "played" without a length was never read.
        reportStop(player.wasRead());
        break;
    case av::VLCState::Stopped:
        // Our own stops are not reported: this one nobody asked for ends the item
        // cleanly only at its very end.
        reportStop(atEnd);
        break;
    case av::VLCState::Paused:
        if (atEnd) reportStop(true);
        break;
    case av::VLCState::Error: reportStop(false); break;
    default: break;
    }
}
