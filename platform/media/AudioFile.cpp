#include "media/AudioFile.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "media/FFmpegInput.h"
#include "media/MediaLibrary.h"

namespace av {

ns::Ref<AudioFile> AudioFile::openURL(const ns::Ref<ns::URL>& url, ns::Error* error) {
    if (!url) return nullptr;
    std::string path;
    if (url->isFileURL())
        path = url->path();
    else if (url->scheme() == MediaLibrary::AssetURLScheme)
        path = MediaLibrary::defaultMediaLibrary()->pathForAssetURL(url);
    if (path.empty()) {
        if (error) *error = ns::Error(ns::CocoaErrorDomain, ns::FileReadNoSuchFileError, "No local file.");
        return nullptr;
    }
    FFmpegInput input(path, error);
    if (!input.isOpen()) return nullptr;
    int index = input.bestStream(AVMEDIA_TYPE_AUDIO);
    if (index < 0) {
        if (error)
            *error = ns::Error(ns::CocoaErrorDomain, ns::FileReadCorruptFileError, "The file holds no audio.");
        return nullptr;
    }
    AVFormatContext* ctx = input.context();
    const AVCodecParameters* par = ctx->streams[index]->codecpar;
    std::int64_t rate = par->bit_rate > 0 ? par->bit_rate : ctx->bit_rate;
    double duration = ctx->duration > 0 ? double(ctx->duration) / AV_TIME_BASE : 0;
    return ns::make<AudioFile>(std::uint32_t(rate > 0 && rate < 0xffffffffLL ? rate : 0), duration,
                               par->sample_rate, par->ch_layout.nb_channels);
}

} // namespace av
