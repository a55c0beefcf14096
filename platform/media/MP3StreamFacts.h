#pragma once
// The duration and audio bit rate that an asset of an MP3 file reports, read
// from the file's header and first frames instead of a full open of the
// demuxer (which decodes frames to learn the stream's format). Given only
// where those bytes settle both values exactly as the asset has them; any file
// in doubt gets nothing, and its asset is to be asked.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "media/Time.h"

namespace av {

struct MP3StreamFacts {
    Time duration;              // as Asset::duration() gives it
    std::uint32_t bitRate = 0;  // as the audio track's estimatedDataRate() gives it
};

// Reads up to n bytes at the offset into out; gives the count read.
using ReadAtFunction = std::function<std::size_t(std::uint64_t offset, std::uint8_t* out, std::size_t n)>;

// The pictures of the file's leading ID3v2 tag that the demuxer shows as streams
// of their own: a count, or unknown when the tag held a picture it may not show
// (another image type, a frame the tag reader could not read).
constexpr int kPicturesUnknown = -1;

// path only for its extension: ".mp3" files alone are read this way.
std::optional<MP3StreamFacts> readMP3StreamFacts(const std::string& path, std::uint64_t fileSize,
                                                 const ReadAtFunction& readAt, int pictures);

// The size of the MPEG audio Layer III frame whose header the four bytes are, or
// 0 for any other header (other layers, free format, reserved values).
std::size_t layer3FrameSize(const std::uint8_t* header);

} // namespace av
