#pragma once
// A streaming media player (the platform's AVPlayer) over the libvlc wrapper:
// one item at a time, its status (unknown until the stream has opened, then
// ready or failed), a rate of 1 while asked to play, seeks with a completion and
// the end and failure notifications of its item, all on the main thread. Only
// loopback and local addresses are opened.
#include <functional>

#include "foundation/Object.h"
#include "foundation/URL.h"
#include "media/Time.h"
#include "media/VLCPlayer.h"

namespace ui {
class View;
}

namespace av {

inline constexpr const char* PlayerItemDidPlayToEndTimeNotification = "AVPlayerItemDidPlayToEndTimeNotification";
inline constexpr const char* PlayerItemFailedToPlayToEndTimeNotification = "AVPlayerItemFailedToPlayToEndTimeNotification";

enum class PlayerStatus { Unknown = 0, ReadyToPlay = 1, Failed = 2 };
using PlayerItemStatus = PlayerStatus;

class PlayerItem : public ns::Object {
public:
    static ns::Ref<PlayerItem> playerItemWithURL(const ns::Ref<ns::URL>& url);
    explicit PlayerItem(ns::Ref<ns::URL> url) : url_(std::move(url)) {}
    const ns::Ref<ns::URL>& URL() const { return url_; }
    PlayerItemStatus status() const { return status_; }
    // Invalid until the stream's length is known.
    Time duration() const { return duration_; }

private:
    friend class Player;
    ns::Ref<ns::URL> url_;
    PlayerItemStatus status_ = PlayerItemStatus::Unknown;
    Time duration_ = Time::invalid();
};

class Player : public ns::Object, public VLCPlayerDelegate {
public:
    // playerWithURL: null when no media player can be made or the URL is refused.
    template <class T = Player> static ns::Ref<T> playerWithURL(const ns::Ref<ns::URL>& url) {
        auto p = ns::make<T>();
        if (!p->initWithURL(url)) return nullptr;
        return p;
    }
    Player() = default;
    ~Player() override;
    bool initWithURL(const ns::Ref<ns::URL>& url);

    PlayerStatus status() const { return status_; }
    float rate() const { return rate_; }
    virtual void play();
    virtual void pause();
    Time currentTime() const;
    void seekToTime(Time time, std::function<void(bool finished)> completion = nullptr);
    // The item's length is read again from the stream on each call.
    const ns::Ref<PlayerItem>& currentItem() {
        updateDuration();
        return item_;
    }
    // Null empties the player.
    void replaceCurrentItemWithPlayerItem(const ns::Ref<PlayerItem>& item);
    float volume() const { return volume_; }
    void setVolume(float v);
    // AirPlay video while an AirPlay screen is active; no such screen here.
    void setUsesAirPlayVideoWhileAirPlayScreenIsActive(bool on) { airPlayVideo_ = on; }

    // The "status" key's observation, on the main thread.
    void setStatusObserver(std::function<void(PlayerStatus)> observer) { statusObserver_ = std::move(observer); }
    // The view whose layer shows the pictures (the player layer's player).
    void setView(const ns::Ref<ui::View>& view);
    const ns::Ref<VLCPlayer>& vlcPlayer() const { return vlc_; }

    void mediaPlayerStateChanged(VLCPlayer& player, VLCState state) override;
    void mediaPlayerLengthChanged(VLCPlayer& player) override;

private:
    void setStatus(PlayerStatus s);
    void updateDuration();

    ns::Ref<VLCPlayer> vlc_;
    ns::Ref<PlayerItem> item_;
    PlayerStatus status_ = PlayerStatus::Unknown;
    float rate_ = 0;
    float volume_ = 1;
    bool airPlayVideo_ = false;
    bool ended_ = false;
    std::function<void(PlayerStatus)> statusObserver_;
};

} // namespace av
