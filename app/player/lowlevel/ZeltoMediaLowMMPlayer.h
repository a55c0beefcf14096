#pragma once
// Plays video files (mp4, m4v, mov, 3gp) through the platform's movie player
// controller. It keeps the movie controller from pausing or resuming on its own
// and reports when the system's playback controller takes playback away.
#include "foundation/Notification.h"
#include "foundation/Timer.h"
#include "media/MoviePlayerController.h"
#include "player/lowlevel/ZeltoMediaLowPlayer.h"

class ZeltoMediaLowMMPlayer : public ZeltoMediaLowPlayer {
public:
    // initWithURL: null when no movie player can be made for the URL.
    static ns::Ref<ZeltoMediaLowMMPlayer> create(const ns::Ref<ns::URL>& url);
    ZeltoMediaLowMMPlayer() = default;
    ~ZeltoMediaLowMMPlayer() override;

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
    bool cropAndFitIsSupported() override { return true; }
    void setURL(const ns::Ref<ns::URL>& url) override;
    bool supportAirPlay() override { return true; }
    void setVideoMode(bool) override {}

    bool responds(ZeltoMediaLowPlayerOptional op) const override;
    void beginSeekingForward() override;
    void beginSeekingBackward() override;
    void endSeeking() override;
    // Redraws the picture by switching the scaling mode to fill and back.
    void forceVideoRefresh() override;

    // Whether a movie player belongs to one of these players (main thread).
    static bool isOwnMoviePlayer(const av::MoviePlayerController* movie);

    ns::Ref<ui::View> view();
    const ns::Ref<av::MoviePlayerController>& moviePlayer() const { return player_; }

    // The notification handlers.
    void playerDidStop(const ns::Notification& n);
    void playerStateDidChange(const ns::Notification& n);
    void loadStateDidChanged(const ns::Notification& n);
    void systemPlaybackStateDidChange(const ns::Notification& n);

private:
    void observe();
    void low_play();
    void low_pause();
    void low_stop();
    void low_setCurrentPlaybackTime(double t);
    void cancelSeekTimer();
    void applySeek(double t);

    ns::Ref<av::MoviePlayerController> player_;
    ZeltoMediaLowPlayerDelegate* delegate_ = nullptr;
    bool isPlaying_ = false;
    bool isPaused_ = false;
    bool isSeeking_ = false;
    double seekValue_ = 0;
    ns::Ref<ns::Timer> seekTimer_;
    // The movie notifications are heard while set; the system's private one separately.
    bool observingMovie_ = true;
    bool observingSystem_ = true;
    std::vector<ns::NotificationCenter::Token> tokens_;
};
