#pragma once
// Plays every video type the movie player does not take, through libvlc. The
// picture goes into the given view's layer; the end or failure of the item
// reaches the delegate asynchronously on the main queue.
#include "foundation/Timer.h"
#include "media/VLCPlayer.h"
#include "player/lowlevel/ZeltoMediaLowPlayer.h"

class ZeltoMediaLowVLCPlayer : public ZeltoMediaLowPlayer, public av::VLCPlayerDelegate {
public:
    // initWithURL: null when libvlc cannot make a player or a media of the URL.
    static ns::Ref<ZeltoMediaLowVLCPlayer> create(const ns::Ref<ns::URL>& url);
    ZeltoMediaLowVLCPlayer() = default;
    ~ZeltoMediaLowVLCPlayer() override;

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
    bool isPlaying() override;
    bool cropAndFitIsSupported() override { return false; }
    void setURL(const ns::Ref<ns::URL>& url) override;
    bool supportAirPlay() override { return false; }
    void setVideoMode(bool) override {}

    bool videoIsCropped() const { return videoIsCropped_; }
    const ns::Ref<av::VLCPlayer>& vlcPlayer() const { return player_; }

    void mediaPlayerStateChanged(av::VLCPlayer& player, av::VLCState state) override;
    void seekTimerFired();

private:
    void cancelSeekTimer();
    void applySeek(double t);
    void reportStop(bool success);

    ns::Ref<av::VLCPlayer> player_;
    ZeltoMediaLowPlayerDelegate* delegate_ = nullptr;
    double seekQuery_ = -1.0;
    ns::Ref<ns::Timer> seekTimer_;
    bool videoIsCropped_ = false;
};
