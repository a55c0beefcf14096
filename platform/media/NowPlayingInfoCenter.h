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

class NowPlayingInfoCenter : public ns::Object {
public:
    static ns::Ref<NowPlayingInfoCenter> defaultCenter();

    ns::Value nowPlayingInfo() const;
    void setNowPlayingInfo(const ns::Value& info);
    // How many times the information was set (tests).
    unsigned updateCount() const;

private:
    mutable std::mutex mutex_;
    ns::Value info_;
    unsigned updates_ = 0;
};

} // namespace av
