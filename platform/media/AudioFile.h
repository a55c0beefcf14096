#pragma once
// Facts of an audio file (the platform's audio-file interface): opened for
// reading, its bit-rate property.
#include <cstdint>

#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/URL.h"

namespace av {

class AudioFile : public ns::Object {
public:
    AudioFile(std::uint32_t bitRate, double duration, int sampleRate, int channels)
        : bitRate_(bitRate), duration_(duration), sampleRate_(sampleRate), channels_(channels) {}

    // Null (with an error) when the file cannot be read or holds no audio.
    static ns::Ref<AudioFile> openURL(const ns::Ref<ns::URL>& url, ns::Error* error = nullptr);

    // Bits per second of the audio stream (the container's rate when the stream names none).
    std::uint32_t bitRate() const { return bitRate_; }
    double estimatedDuration() const { return duration_; }
    int sampleRate() const { return sampleRate_; }
    int channelsPerFrame() const { return channels_; }

private:
    std::uint32_t bitRate_;
    double duration_;
    int sampleRate_;
    int channels_;
};

} // namespace av
