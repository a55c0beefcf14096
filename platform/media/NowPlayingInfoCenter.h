#pragma once
// The system's now-playing information (lock screen, control centre): one
// dictionary, replaced as a whole. Keys are the platform's.
#include <mutex>

#include "foundation/Object.h"
#include "foundation/Value.h"

namespace av {

inline constexpr const char* NowPlayingInfoPropertyPlaybackQueueIndex = "MPNowPlayingInfoPropertyPlaybackQueueIndex";
inline constexpr const char* NowPlayingInfoPropertyPlaybackQueueCount = "MPNowPlayingInfoPropertyPlaybackQueueCount";
inline constexpr const char* NowPlayingInfoPropertyElapsedPlaybackTime =
    "MPNowPlayingInfoPropertyElapsedPlaybackTime";
inline constexpr const char* NowPlayingInfoPropertyPlaybackRate = "MPNowPlayingInfoPropertyPlaybackRate";
// The item keys are the MediaItemProperty keys (media/MediaItem.h); the artwork
// is a MediaItemArtwork object.

// Posted on the main thread after the information was replaced (no object), so
// that the desktop's media controls can follow it.
inline constexpr const char* NowPlayingInfoDidChangeNotification = "trovane.NowPlayingInfoDidChange";

// Whether the application's sound is playing right now, as the system knows it
// from its outputs (the information's rate does not say so): each player marks
// itself while it plays. A change posts NowPlayingInfoDidChangeNotification.
void setPlaybackActive(const void* player, bool playing);
bool isPlaybackActive();

class NowPlayingInfoCenter : public ns::Object {
public:
    static ns::Ref<NowPlayingInfoCenter> defaultCenter();

    ns::Value nowPlayingInfo() const;
    void setNowPlayingInfo(const ns::Value& info);
    // How many times the information was set (tests).
    unsigned updateCount() const;
    // The monotonic time of the last set, from which the elapsed time runs on at
    // the playback rate.
    double updateTime() const;
    // The elapsed time now: the stored one plus what the rate added since.
    double currentElapsedTime() const;

private:
    mutable std::mutex mutex_;
    ns::Value info_;
    unsigned updates_ = 0;
    double time_ = 0;
};

} // namespace av
