#include "media/AssetImageGenerator.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstring>
#include <memory>

#include "media/FFmpegInput.h"

namespace av {

namespace {

struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

// Cairo's ARGB32 in memory order.
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr AVPixelFormat kBitmapFormat = AV_PIX_FMT_BGRA;
#else
constexpr AVPixelFormat kBitmapFormat = AV_PIX_FMT_ARGB;
#endif

ns::Error frameError(const std::string& path, const char* why) {
    return ns::Error(ns::CocoaErrorDomain, ns::FileReadCorruptFileError,
                     ns::Value::dict({{ns::LocalizedDescriptionKey, std::string(why)}, {ns::FilePathErrorKey, path}}));
}

ns::Ref<ui::Bitmap> toBitmap(const AVFrame* frame) {
    if (frame->width <= 0 || frame->height <= 0) return nullptr;
    auto bitmap = ui::Bitmap::create(frame->width, frame->height);
    if (!bitmap) return nullptr;
    SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                     frame->height, kBitmapFormat, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!sws) return nullptr;
    // The scaler's vector code writes whole blocks past a row's end: it gets
    // rows padded to its alignment, and the bitmap a copy of the pixels.
    std::uint8_t* dst[4] = {nullptr, nullptr, nullptr, nullptr};
    int dstStride[4] = {0, 0, 0, 0};
    if (av_image_alloc(dst, dstStride, frame->width + 64, frame->height + 1, kBitmapFormat, 64) < 0) {
        sws_freeContext(sws);
        return nullptr;
    }
    sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
    sws_freeContext(sws);
    for (int y = 0; y < frame->height; ++y)
        std::memcpy(bitmap->data() + std::ptrdiff_t(y) * bitmap->stride(), dst[0] + std::ptrdiff_t(y) * dstStride[0],
                    std::size_t(frame->width) * 4);
    av_freep(&dst[0]);
    // Video has no alpha: every pixel opaque, so premultiplied equals straight.
    for (int y = 0; y < frame->height; ++y) {
        std::uint8_t* row = bitmap->data() + std::ptrdiff_t(y) * bitmap->stride();
        for (int x = 0; x < frame->width; ++x) row[x * 4 + (kBitmapFormat == AV_PIX_FMT_BGRA ? 3 : 0)] = 0xff;
    }
    bitmap->markDirty();
    bitmap->setOpaque(true);
    return bitmap;
}

} // namespace

ns::Ref<AssetImageGenerator> AssetImageGenerator::assetImageGeneratorWithAsset(const ns::Ref<Asset>& asset) {
    if (!asset) return nullptr;
    return ns::make<AssetImageGenerator>(asset);
}

ns::Ref<ui::Bitmap> rotatedBitmap(const ns::Ref<ui::Bitmap>& src, int degrees) {
    degrees = ((degrees % 360) + 360) % 360;
    if (!src || degrees == 0) return src;
    int w = src->width(), h = src->height();
    bool quarter = degrees == 90 || degrees == 270;
    auto out = ui::Bitmap::create(quarter ? h : w, quarter ? w : h);
    if (!out) return nullptr;
    const std::uint8_t* s = src->data();
    std::uint8_t* d = out->data();
    int ss = src->stride(), ds = out->stride();
    for (int y = 0; y < h; ++y) {
        const auto* srow = reinterpret_cast<const std::uint32_t*>(s + std::ptrdiff_t(y) * ss);
        for (int x = 0; x < w; ++x) {
            int nx, ny;
            if (degrees == 90) {
                nx = h - 1 - y;
                ny = x;
            } else if (degrees == 180) {
                nx = w - 1 - x;
                ny = h - 1 - y;
            } else {
                nx = y;
                ny = w - 1 - x;
            }
            reinterpret_cast<std::uint32_t*>(d + std::ptrdiff_t(ny) * ds)[nx] = srow[x];
        }
    }
    out->markDirty();
    out->setOpaque(src->isOpaque());
    return out;
}

ns::Ref<ui::Bitmap> AssetImageGenerator::copyCGImageAtTime(Time requested, Time* actual, ns::Error* error) {
    if (actual) *actual = Time::invalid();
    // The asset's own opened file when it kept one, else the file opened anew.
    std::unique_ptr<FFmpegInput> kept = asset_->takeOpenedInput();
    ns::Error openError;
    if (!kept) kept = std::make_unique<FFmpegInput>(asset_->path(), &openError);
    FFmpegInput& input = *kept;
    if (!input.isOpen()) {
        if (error) *error = openError;
        return nullptr;
    }
    int index = input.bestStream(AVMEDIA_TYPE_VIDEO);
    if (index < 0) {
        if (error) *error = frameError(asset_->path(), "The asset has no video track.");
        return nullptr;
    }
    AVFormatContext* ctx = input.context();
    AVStream* st = ctx->streams[index];
    const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
    std::unique_ptr<AVCodecContext, CodecDeleter> dec(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!dec || avcodec_parameters_to_context(dec.get(), st->codecpar) < 0) {
        if (error) *error = frameError(asset_->path(), "The video cannot be decoded.");
        return nullptr;
    }
    dec->thread_count = 1;
    if (avcodec_open2(dec.get(), codec, nullptr) < 0) {
        if (error) *error = frameError(asset_->path(), "The video cannot be decoded.");
        return nullptr;
    }

    double seconds = requested.isValid() ? std::max(0.0, requested.seconds()) : 0.0;
    std::int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    std::int64_t target = start + std::int64_t(std::floor(seconds / av_q2d(st->time_base)));
    if (seconds > 0) av_seek_frame(ctx, index, target, AVSEEK_FLAG_BACKWARD);

    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> best(av_frame_alloc());
    bool haveBest = false;
    bool done = false;
    bool draining = false;
    // Bounded: a broken file must not keep the caller decoding forever.
    for (int guard = 0; !done && guard < 100000; ++guard) {
        if (!draining) {
            int rc = av_read_frame(ctx, packet.get());
            if (rc < 0) {
                draining = true;
                avcodec_send_packet(dec.get(), nullptr);
            } else {
                if (packet->stream_index == index) avcodec_send_packet(dec.get(), packet.get());
                av_packet_unref(packet.get());
            }
        }
        while (true) {
            int rc = avcodec_receive_frame(dec.get(), frame.get());
            if (rc == AVERROR(EAGAIN)) break;
            if (rc < 0) {
                if (draining) done = true;
                break;
            }
            std::int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : target;
            av_frame_unref(best.get());
            av_frame_move_ref(best.get(), frame.get());
            best->pts = pts;
            haveBest = true;
            if (pts >= target) {
                done = true;
                break;
            }
        }
    }
    if (!haveBest) {
        if (error) *error = frameError(asset_->path(), "No frame could be decoded.");
        return nullptr;
    }
    auto bitmap = toBitmap(best.get());
    if (!bitmap) {
        if (error) *error = frameError(asset_->path(), "The frame could not be converted.");
        return nullptr;
    }
    if (actual) *actual = Time::makeWithSeconds(double(best->pts - start) * av_q2d(st->time_base), 600);
    if (appliesTransform_) {
        for (const auto& t : asset_->tracksWithMediaType(MediaTypeVideo)) {
            bitmap = rotatedBitmap(bitmap, t->rotationDegrees());
            break;
        }
    }
    return bitmap;
}

} // namespace av
