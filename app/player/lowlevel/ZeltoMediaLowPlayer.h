#pragma once
// The interface between the player controller and the players that decode and
// render one item each. The controller makes one player per item, drives it
// through these operations on the main thread and hears back through the
// delegate, also on the main thread. Optional operations are offered where
// responds() says so; the controller never calls one that is not offered.
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/URL.h"

namespace ui {
class View;
}

class ZeltoMediaLowPlayer;

class ZeltoMediaLowPlayerDelegate {
public:
    virtual ~ZeltoMediaLowPlayerDelegate() = default;
    // The system took playback away; the player has already stopped itself.
    virtual void playerDidInterrrupted(ZeltoMediaLowPlayer&) {}
    // Playback ended by itself: at the end of the media (true) or because it failed (false).
    virtual void player(ZeltoMediaLowPlayer&, bool didStopWithSuccess) { (void)didStopWithSuccess; }
    virtual void playerDidPause(ZeltoMediaLowPlayer&) {}
};

// The optional operations, for responds().
enum class ZeltoMediaLowPlayerOptional {
    equalizerPresets,
    currentEqualizerPreset,
    setCurrentEqualizerPresetAtIndex,
    beginSeekingForward,
    beginSeekingBackward,
    endSeeking,
    volume,
    setVolume,
    mute,
    setMute,
    forceVideoRefresh,
};

class ZeltoMediaLowPlayer : public ns::Object {
public:
    // The platform player doing the work (null for players without one).
    virtual ns::Ref<ns::Object> lowLevelPlayer() = 0;
    // Kept without ownership; null detaches.
    virtual void setDelegate(ZeltoMediaLowPlayerDelegate* delegate) = 0;
    // Starts or resumes; true when playback started or was asked of the platform player.
    virtual bool play() = 0;
    // Stops and releases what a restart rebuilds; no callback.
    virtual void stop() = 0;
    virtual void pause() = 0;
    // Seconds; 0 until known.
    virtual double duration() = 0;
    virtual double currentTime() = 0;
    virtual void detachView() = 0;
    virtual void setVideoView(const ns::Ref<ui::View>& view) = 0;
    // Absolute seconds; remembered until the player can seek.
    virtual void seek(double seconds) = 0;
    virtual void setVideoIsCropped(bool cropped) = 0;
    virtual bool isPlaying() = 0;
    virtual bool cropAndFitIsSupported() = 0;
    virtual void setURL(const ns::Ref<ns::URL>& url) = 0;
    virtual bool supportAirPlay() = 0;
    virtual void setVideoMode(bool video) = 0;

    virtual bool responds(ZeltoMediaLowPlayerOptional) const { return false; }
    virtual std::vector<std::string> equalizerPresets() { return {}; }
    virtual unsigned currentEqualizerPreset() { return 0; }
    virtual void setCurrentEqualizerPresetAtIndex(unsigned) {}
    virtual void beginSeekingForward() {}
    virtual void beginSeekingBackward() {}
    virtual void endSeeking() {}
    virtual float volume() { return 1; }
    virtual void setVolume(float) {}
    virtual bool mute() { return false; }
    virtual void setMute(bool) {}
    virtual void forceVideoRefresh() {}
};
