#pragma once
// One opened media file for the asset classes: the demuxer context with its
// stream facts read, closed when the object goes. Internal to platform/media.
#include <string>

#include "foundation/Error.h"

struct AVFormatContext;
struct AVStream;

namespace av {

class FFmpegInput {
public:
    // Local files only: a playlist inside the file may name further local
    // segments, never a network address.
    explicit FFmpegInput(const std::string& path, ns::Error* error = nullptr);
    ~FFmpegInput();
    FFmpegInput(const FFmpegInput&) = delete;
    FFmpegInput& operator=(const FFmpegInput&) = delete;

    bool isOpen() const { return ctx_ != nullptr; }
    AVFormatContext* context() const { return ctx_; }
    // The first stream of the kind (AVMEDIA_TYPE_*) that is not an attached picture, or -1.
    int bestStream(int mediaType) const;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    AVFormatContext* ctx_ = nullptr;
};

// The error of a file FFmpeg could not read, in the Cocoa domain.
ns::Error mediaReadError(const std::string& path, int averror);

} // namespace av
