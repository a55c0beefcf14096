#include "media/FFmpegInput.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <mutex>

#include "ffmpeg/FFmpegLibraries.h"
#include "foundation/Strings.h"
#include "media/MP3StreamFacts.h"

namespace av {

namespace {
void quietFFmpeg() {
    static std::once_flag once;
    // Broken files are reported through errors; FFmpeg's own chatter only clutters the log.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The demuxer that a file's extension and first bytes name beyond doubt: an
// .mp3 whose first two Layer III frames (after an ID3v2 tag) follow each other,
// or an MPEG-4 family file that opens with its file type box. Probing would pick
// the same demuxer for these after trying every other one; anything in doubt is
// left to the probe.
const AVInputFormat* formatHint(const std::string& path) {
    std::string ext = ns::strings::lowercase(ns::strings::pathExtension(path));
    bool mp3 = ext == "mp3";
    bool mp4 = ext == "m4a" || ext == "mp4" || ext == "m4v" || ext == "mov" || ext == "m4b";
    if (!mp3 && !mp4) return nullptr;
    // Looked up once: finding a demuxer by name walks the list of all of them.
    static const AVInputFormat* const mp3Demuxer = av_find_input_format("mp3");
    static const AVInputFormat* const movDemuxer = av_find_input_format("mov");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    std::uint8_t b[16] = {};
    auto readAt = [&](off_t at, std::size_t n) { return ::pread(fd, b, n, at) == ssize_t(n); };
    const AVInputFormat* hint = nullptr;
    if (mp4) {
        // A picture brand makes it a still image for the probe.
        if (readAt(0, 12) && std::memcmp(b + 4, "ftyp", 4) == 0 && std::memcmp(b + 8, "jp2 ", 4) != 0 &&
            std::memcmp(b + 8, "jpx ", 4) != 0 && std::memcmp(b + 8, "jxl ", 4) != 0)
            hint = movDemuxer;
    } else if (readAt(0, 10)) {
        off_t at = 0;
        if (std::memcmp(b, "ID3", 3) == 0) {
            if ((b[6] | b[7] | b[8] | b[9]) & 0x80) at = -1;
            else at = 10 + ((off_t(b[6]) << 21) | (off_t(b[7]) << 14) | (off_t(b[8]) << 7) | off_t(b[9])) +
                      ((b[5] & 0x10) ? 10 : 0);
        }
        std::size_t first = at >= 0 && readAt(at, 4) ? layer3FrameSize(b) : 0;
        std::uint8_t header[4];
        std::memcpy(header, b, 4);
        // The second frame: same version, layer and sampling rate.
        if (first > 4 && readAt(at + off_t(first), 4) && layer3FrameSize(b) > 4 && b[1] == header[1] &&
            (b[2] & 0x0C) == (header[2] & 0x0C))
            hint = mp3Demuxer;
    }
    ::close(fd);
    return hint;
}

int openInput(AVFormatContext** ctx, const std::string& url, const AVInputFormat* format) {
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file,crypto,data", 0);
    int rc = avformat_open_input(ctx, url.c_str(), format, &options);
    av_dict_free(&options);
    if (rc < 0) {
        *ctx = nullptr;
        return rc;
    }
    rc = avformat_find_stream_info(*ctx, nullptr);
    if (rc < 0) avformat_close_input(ctx);
    return rc;
}
} // namespace

ns::Error mediaReadError(const std::string& path, int averror) {
    char buf[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(averror, buf, sizeof buf);
    ns::Value info = ns::Value::dict({{ns::LocalizedDescriptionKey, std::string("The media file could not be read: ") + buf},
                                      {ns::FilePathErrorKey, path}});
    return ns::Error(ns::CocoaErrorDomain, averror == AVERROR(ENOENT) ? ns::FileReadNoSuchFileError
                                                                       : ns::FileReadCorruptFileError,
                     info);
}

FFmpegInput::FFmpegInput(const std::string& path, ns::Error* error) : path_(path) {
    if (std::string why; !ffmpeg::load(&why)) {
        if (error)
            *error = ns::Error(ns::CocoaErrorDomain, ns::FileReadUnknownError,
                               ns::Value::dict({{ns::LocalizedDescriptionKey,
                                                 "The media file could not be read: FFmpeg's libraries cannot be opened (" +
                                                     why + ")"},
                                                {ns::FilePathErrorKey, path}}));
        return;
    }
    quietFFmpeg();
    // Through the file protocol by name, so a file name with a colon is never read as another protocol.
    std::string url = "file:" + path;
    const AVInputFormat* hint = formatHint(path);
    int rc = hint ? openInput(&ctx_, url, hint) : -1;
    // Whatever the named demuxer cannot read goes through the probe, as every other file.
    if (rc < 0) rc = openInput(&ctx_, url, nullptr);
    if (rc < 0 && error) *error = mediaReadError(path, rc);
}

FFmpegInput::~FFmpegInput() {
    if (ctx_) avformat_close_input(&ctx_);
}

int FFmpegInput::bestStream(int mediaType) const {
    if (!ctx_) return -1;
    for (unsigned i = 0; i < ctx_->nb_streams; ++i) {
        AVStream* st = ctx_->streams[i];
        if (st->codecpar->codec_type != mediaType) continue;
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) continue;
        return int(i);
    }
    return -1;
}

} // namespace av
