#include "media/FFmpegInput.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

#include <mutex>

namespace av {

namespace {
void quietFFmpeg() {
    static std::once_flag once;
    // Broken files are reported through errors; FFmpeg's own chatter only clutters the log.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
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
    quietFFmpeg();
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", "file,crypto,data", 0);
    // Through the file protocol by name, so a file name with a colon is never read as another protocol.
    std::string url = "file:" + path;
    int rc = avformat_open_input(&ctx_, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (rc < 0) {
        ctx_ = nullptr;
        if (error) *error = mediaReadError(path, rc);
        return;
    }
    rc = avformat_find_stream_info(ctx_, nullptr);
    if (rc < 0) {
        avformat_close_input(&ctx_);
        if (error) *error = mediaReadError(path, rc);
    }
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
