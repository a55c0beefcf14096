#pragma once
// Decodes the first audio stream of a local file to signed 32-bit PCM at a
// chosen rate and channel count, planar or interleaved, scaled down by a fixed
// shift (7 gives the 8.24 fixed point of the audio units). Shared by the
// extended audio file and the asset reader. Not thread-safe: one user at a time.
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/Error.h"

namespace av {

class PCMDecoder {
public:
    explicit PCMDecoder(const std::string& path, ns::Error* error = nullptr);
    ~PCMDecoder();
    PCMDecoder(const PCMDecoder&) = delete;
    PCMDecoder& operator=(const PCMDecoder&) = delete;

    bool isOpen() const;
    // The source's own facts.
    int sourceRate() const;
    int sourceChannels() const;
    // Length at the source rate, from the stream's or the container's duration (0 unknown).
    std::int64_t sourceLengthFrames() const;
    double durationSeconds() const;

    // The output: every later read delivers this. False when it cannot be set up.
    bool configure(int rate, int channels, bool planar, int shiftRight);
    int rate() const;
    int channels() const;

    // Up to frames frames into out (planar: out[c] per channel; interleaved:
    // out[0]). Answers the frames written, 0 at the end, -1 after a decoding error.
    long read(std::int32_t* const* out, long frames);
    // Position in output frames; a seek past the end leaves nothing to read.
    bool seekToFrame(std::int64_t frame);
    std::int64_t tell() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

} // namespace av
