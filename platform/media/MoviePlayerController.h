#pragma once
// The platform's movie player controller, over the shared libvlc player: a
// content URL, its own view (the pictures go into the view's layer), playback
// and load states, and the three notifications the platform posts (object: the
// controller, on the main thread).
#include <string>

#include "foundation/Object.h"
#include "foundation/Timer.h"
#include "foundation/URL.h"
#include "media/VLCPlayer.h"

namespace ui {
class View;
}

namespace av {

inline constexpr const char* MoviePlayerPlaybackDidFinishNotification = "MPMoviePlayerPlaybackDidFinishNotification";
inline constexpr const char* MoviePlayerPlaybackStateDidChangeNotification =
    "MPMoviePlayerPlaybackStateDidChangeNotification";
inline constexpr const char* MoviePlayerLoadStateDidChangeNotification = "MPMoviePlayerLoadStateDidChangeNotification";
inline constexpr const char* MoviePlayerPlaybackDidFinishReasonUserInfoKey =
    "MPMoviePlayerPlaybackDidFinishReasonUserInfoKey";

// The system's playback controller reports its state here; a new state of 0
// means it stopped (another party took the audio). Object: nil.
inline constexpr const char* SystemPlaybackControllerStateDidChangeNotification =
    "SystemPlaybackController" "PlaybackStateDidChangeNotification";
inline constexpr const char* SystemPlaybackControllerNewStateKey = "SystemPlaybackController" "NewState";

enum class MovieFinishReason { PlaybackEnded = 0, PlaybackError = 1, UserExited = 2 };
enum class MoviePlaybackState { Stopped = 0, Playing = 1, Paused = 2, Interrupted = 3, SeekingForward = 4,
                                SeekingBackward = 5 };
enum MovieLoadState : unsigned { MovieLoadStateUnknown = 0, MovieLoadStatePlayable = 1,
                                 MovieLoadStatePlaythroughOK = 2, MovieLoadStateStalled = 4 };
enum class MovieScalingMode { None = 0, AspectFit = 1, AspectFill = 2, Fill = 3 };
enum class MovieControlStyle { None = 0, Embedded = 1, Fullscreen = 2, Default = 3 };

class MoviePlayerController : public ns::Object, public VLCPlayerDelegate {
public:
    // Null when the URL is missing or refused, or libvlc cannot be set up.
    static ns::Ref<MoviePlayerController> create(const ns::Ref<ns::URL>& url);
    MoviePlayerController();
    ~MoviePlayerController() override;

    const ns::Ref<ns::URL>& contentURL() const { return url_; }
    // False when the URL is refused (the controller then has no content).
    bool setContentURL(const ns::Ref<ns::URL>& url);

    // Reads the media's length; the load state changes when it is known.
    void prepareToPlay();
    bool isPreparedToPlay() const { return prepared_; }
    void play();
    void pause();
    void stop();
    double currentPlaybackTime() const;
    void setCurrentPlaybackTime(double seconds);
    double duration() const;
    MoviePlaybackState playbackState() const { return state_; }
    unsigned loadState() const { return loadState_; }

    void beginSeekingForward();
    void beginSeekingBackward();
    void endSeeking();

    ns::Ref<ui::View> view();
    ns::Ref<ui::View> backgroundView();
    MovieScalingMode scalingMode() const { return scalingMode_; }
    // The picture keeps its aspect within (fit) or over (fill) the view, fills it, or is centred.
    void setScalingMode(MovieScalingMode m);
    MovieControlStyle controlStyle() const { return controlStyle_; }
    void setControlStyle(MovieControlStyle s) { controlStyle_ = s; }
    bool allowsAirPlay() const { return allowsAirPlay_; }
    void setAllowsAirPlay(bool on) { allowsAirPlay_ = on; }
    bool useApplicationAudioSession() const { return useApplicationAudioSession_; }
    void setUseApplicationAudioSession(bool on) { useApplicationAudioSession_ = on; }

    const ns::Ref<VLCPlayer>& vlcPlayer() const { return player_; }

    void mediaPlayerStateChanged(VLCPlayer& player, VLCState state) override;
    void mediaPlayerLengthChanged(VLCPlayer& player) override;

private:
    void setState(MoviePlaybackState s);
    void finish(MovieFinishReason reason);
    void setLoaded();

    ns::Ref<VLCPlayer> player_;
    ns::Ref<ns::URL> url_;
    ns::Ref<ui::View> view_, backgroundView_;
    ns::Ref<ns::Timer> rewindTimer_;
    MoviePlaybackState state_ = MoviePlaybackState::Stopped;
    unsigned loadState_ = MovieLoadStateUnknown;
    MovieScalingMode scalingMode_ = MovieScalingMode::AspectFit;
    MovieControlStyle controlStyle_ = MovieControlStyle::Default;
    bool prepared_ = false;
    bool allowsAirPlay_ = false;
    bool useApplicationAudioSession_ = true;
    bool stopping_ = false;
    bool started_ = false;
    // A time set before libvlc plays, applied once it does (milliseconds; -1 none).
    std::int64_t pendingSeek_ = -1;
};

} // namespace av
