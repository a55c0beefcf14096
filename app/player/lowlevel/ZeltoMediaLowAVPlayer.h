/*
 * Declares a player object that holds its av::Player and picture view by reference and listens to
 * the current item through notification tokens. Instances come from create, which fills player_
 * and installs the observers.
 */
#pragma once
// A low-level player over the streaming player with its own picture view.
// Complete, but the controller's choice of player never makes one.
#include <vector>

#include "foundation/Notification.h"
#include "media/Player.h"
#include "player/lowlevel/ZeltoMediaLowPlayer.h"
#include "player/lowlevel/ZeltoMediaPlayerControllerNativeVideoPlayerView.h"

class ZeltoMediaLowAVPlayer : public ZeltoMediaLowPlayer {
public:
    // initWithURL: null when no player can be made for the URL.
    static ns::Ref<ZeltoMediaLowAVPlayer> create(const ns::Ref<ns::URL>& url);
    // Leaves player_ null, while play, stop, seek and others use it unchecked, so callers go
    // through create.
    ZeltoMediaLowAVPlayer() = default;
    ~ZeltoMediaLowAVPlayer() override;

    ns::Ref<ns::Object> lowLevelPlayer() override { return player_; }
    void setDelegate(ZeltoMediaLowPlayerDelegate* d) override { delegate_ = d; }
    bool play() override;
    void stop() override;
    void pause() override;
    double duration() override;
    double currentTime() override;
    void detachView() override;
    void setVideoView(const ns::Ref<ui::View>& view) override;
    void seek(double seconds) override;
    void setVideoIsCropped(bool cropped) override;
    // Reads the actual rate, so a pause made directly on the player from lowLevelPlayer shows here
    // too.
    bool isPlaying() override { return player_ && player_->rate() > 0.01f; }
    bool cropAndFitIsSupported() override { return true; }
    void setURL(const ns::Ref<ns::URL>& url) override;
    bool supportAirPlay() override { return true; }
    void setVideoMode(bool) override {}

    ns::Ref<ZeltoMediaPlayerControllerNativeVideoPlayerView> view();
    void playerItemDidReachEnd(const ns::Notification& n);
    void playerItemDidFailReachEnd(const ns::Notification& n);
    void playerStatusChanged(av::PlayerStatus status);

private:
    void observeItem(const ns::Ref<av::PlayerItem>& item);

    ns::Ref<av::Player> player_;
    // Null until view() or setVideoView is first called.
    ns::Ref<ZeltoMediaPlayerControllerNativeVideoPlayerView> view_;
    // Kept apart from the view so it can be set before one exists.
    bool videoIsCropped_ = false;
    // Not owned; it must be cleared with setDelegate(nullptr) before the delegate dies.
    ZeltoMediaLowPlayerDelegate* delegate_ = nullptr;
    // Observers of the current item, replaced together by observeItem.
    std::vector<ns::NotificationCenter::Token> tokens_;
};
