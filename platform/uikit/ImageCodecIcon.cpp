// Icons (ICO, with BMP or PNG entries) and plain BMP files, read through FFmpeg's
// demuxers and decoders: the largest entry of an icon wins.
#include "uikit/ImageCodecIcon.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "ffmpeg/FFmpegLibraries.h"

namespace ui {

namespace {

ns::Error corrupt(const std::string& what) {
    return ns::Error(ns::CocoaErrorDomain, ns::FileReadCorruptFileError, "The image data is damaged: " + what);
}

struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
};

int readPacket(void* opaque, std::uint8_t* buf, int want) {
    auto* r = static_cast<Reader*>(opaque);
    std::size_t n = std::min<std::size_t>(std::size_t(want), r->size - r->pos);
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buf, r->data + r->pos, n);
    r->pos += n;
    return int(n);
}

std::int64_t seekTo(void* opaque, std::int64_t offset, int whence) {
    auto* r = static_cast<Reader*>(opaque);
    if (whence == AVSEEK_SIZE) return std::int64_t(r->size);
    std::int64_t base = (whence & ~AVSEEK_FORCE) == SEEK_CUR ? std::int64_t(r->pos)
                        : (whence & ~AVSEEK_FORCE) == SEEK_END ? std::int64_t(r->size)
                                                               : 0;
    std::int64_t to = base + offset;
    if (to < 0 || to > std::int64_t(r->size)) return -1;
    r->pos = std::size_t(to);
    return to;
}

struct InputDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct IODeleter {
    void operator()(AVIOContext* io) const {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct ScaleDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};

// The frame as premultiplied native-endian ARGB32, the bitmaps' own layout.
ns::Ref<Bitmap> toBitmap(const AVFrame& frame, ns::Error* error) {
    if (!Bitmap::sizeAllowed(frame.width, frame.height) || frame.width <= 0 || frame.height <= 0) {
        ns::setError(error, corrupt("icon: the image is too large"));
        return nullptr;
    }
    auto bm = Bitmap::create(frame.width, frame.height);
    if (!bm) {
        ns::setError(error, corrupt("icon: out of memory"));
        return nullptr;
    }
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr AVPixelFormat kARGB32 = AV_PIX_FMT_BGRA;
#else
    constexpr AVPixelFormat kARGB32 = AV_PIX_FMT_ARGB;
#endif
    std::unique_ptr<SwsContext, ScaleDeleter> sws(sws_getContext(frame.width, frame.height, AVPixelFormat(frame.format),
                                                                  frame.width, frame.height, kARGB32, SWS_POINT,
                                                                  nullptr, nullptr, nullptr));
    if (!sws) {
        ns::setError(error, corrupt("icon: unsupported pixel format"));
        return nullptr;
    }
    std::uint8_t* dst[4] = {bm->data(), nullptr, nullptr, nullptr};
    int dstStride[4] = {bm->stride(), 0, 0, 0};
    sws_scale(sws.get(), frame.data, frame.linesize, 0, frame.height, dst, dstStride);
    bool opaque = true;
    for (int y = 0; y < bm->height(); ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(bm->data() + std::size_t(y) * std::size_t(bm->stride()));
        for (int x = 0; x < bm->width(); ++x) {
            std::uint32_t p = row[x], a = p >> 24;
            if (a == 255) continue;
            opaque = false;
            auto m = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            row[x] = (a << 24) | (m((p >> 16) & 0xff) << 16) | (m((p >> 8) & 0xff) << 8) | m(p & 0xff);
        }
    }
    bm->setOpaque(opaque);
    bm->markDirty();
    return bm;
}

} // namespace

ns::Ref<Bitmap> decodeIconOrBMP(const std::uint8_t* data, std::size_t size, bool icon, ns::Error* error) {
    if (std::string why; !ffmpeg::load(&why)) {
        ns::setError(error, ns::Error(ns::CocoaErrorDomain, ns::FileReadUnknownError,
                                      "The image cannot be read: FFmpeg's libraries cannot be opened (" + why + ")"));
        return nullptr;
    }
    const AVInputFormat* format = av_find_input_format(icon ? "ico" : "bmp_pipe");
    if (!format) {
        ns::setError(error, corrupt(icon ? "no icon reader" : "no BMP reader"));
        return nullptr;
    }
    Reader reader{data, size};
    constexpr int kBuffer = 4096;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBuffer));
    if (!buffer) return nullptr;
    std::unique_ptr<AVIOContext, IODeleter> io(avio_alloc_context(buffer, kBuffer, 0, &reader, readPacket, nullptr, seekTo));
    if (!io) {
        av_free(buffer);
        return nullptr;
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) return nullptr;
    raw->pb = io.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&raw, nullptr, format, nullptr) < 0) {
        ns::setError(error, corrupt(icon ? "not an icon" : "not a BMP image"));
        return nullptr;
    }
    std::unique_ptr<AVFormatContext, InputDeleter> input(raw);
    // The directory's sizes are not those of PNG entries: their own headers tell.
    // A header may claim any size: the decoders refuse more pixels than a bitmap may hold.
    std::string maxPixels = std::to_string(Bitmap::kMaxPixels);
    std::vector<AVDictionary*> options(input->nb_streams, nullptr);
    for (auto& o : options) av_dict_set(&o, "max_pixels", maxPixels.c_str(), 0);
    int found = avformat_find_stream_info(input.get(), options.empty() ? nullptr : options.data());
    for (auto& o : options) av_dict_free(&o);
    if (found < 0) {
        ns::setError(error, corrupt(icon ? "the icon does not read" : "the BMP image does not read"));
        return nullptr;
    }

    // The largest entry; the first of equal ones.
    int best = -1;
    std::int64_t bestArea = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        auto* par = input->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO) continue;
        std::int64_t area = std::int64_t(par->width) * par->height;
        if (best < 0 || area > bestArea) {
            best = int(i);
            bestArea = area;
        }
    }
    if (best < 0) {
        ns::setError(error, corrupt("no image in the icon"));
        return nullptr;
    }
    auto* par = input->streams[best]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        ns::setError(error, corrupt("unsupported icon entry"));
        return nullptr;
    }
    std::unique_ptr<AVCodecContext, CodecDeleter> ctx(avcodec_alloc_context3(codec));
    if (ctx) ctx->max_pixels = Bitmap::kMaxPixels;
    if (!ctx || avcodec_parameters_to_context(ctx.get(), par) < 0 || avcodec_open2(ctx.get(), codec, nullptr) < 0) {
        ns::setError(error, corrupt("unsupported icon entry"));
        return nullptr;
    }
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (!packet || !frame) return nullptr;
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        bool ours = packet->stream_index == best;
        int sent = ours ? avcodec_send_packet(ctx.get(), packet.get()) : 0;
        av_packet_unref(packet.get());
        if (!ours) continue;
        if (sent < 0) break;
        if (avcodec_receive_frame(ctx.get(), frame.get()) == 0) return toBitmap(*frame, error);
    }
    // A decoder that holds its frame back gives it at the end.
    avcodec_send_packet(ctx.get(), nullptr);
    if (avcodec_receive_frame(ctx.get(), frame.get()) == 0) return toBitmap(*frame, error);
    ns::setError(error, corrupt(icon ? "the icon's image does not read" : "the BMP image does not read"));
    return nullptr;
}

} // namespace ui
