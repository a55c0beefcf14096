/*
 * Decodes a file's audio stream with FFmpeg into 32-bit samples of the requested rate, channel
 * count and layout. Packets go from the demuxer to the decoder, its frames through the resampler
 * into a FIFO, and read() takes from that FIFO whatever portion the caller wants. The constructor
 * opens file and codec; configure() has to succeed before read() or seekToFrame() can work. A seek
 * empties the whole chain and leaves a count of lead-in frames for convert() to drop.
 */
#include "media/PCMDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <vector>

#include "media/FFmpegInput.h"

namespace av {

struct PCMDecoder::Impl {
    FFmpegInput input;
    int stream = -1;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int outRate = 0, outChannels = 0, shift = 0;
    bool planar = true;
    // Three stages: eof means the demuxer has no more packets, flushed that decoder and resampler
    // are drained too, failed that decoding broke. A seek clears them all.
    bool eof = false, flushed = false, failed = false;
    std::int64_t position = 0;     // output frames delivered
    std::int64_t discard = 0;      // output frames still to drop after a seek
    std::vector<std::uint8_t*> planes;

    explicit Impl(const std::string& path, ns::Error* error) : input(path, error) {}
    ~Impl() {
        if (fifo) av_audio_fifo_free(fifo);
        swr_free(&swr);
        avcodec_free_context(&codec);
        av_packet_free(&packet);
        av_frame_free(&frame);
    }

    AVSampleFormat outFormat() const { return planar ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S32; }

    bool openCodec(ns::Error* error) {
        stream = input.bestStream(AVMEDIA_TYPE_AUDIO);
        if (stream < 0) {
            if (error) *error = mediaReadError(input.path(), AVERROR_STREAM_NOT_FOUND);
            return false;
        }
        AVStream* st = input.context()->streams[stream];
        const AVCodec* dec = avcodec_find_decoder(st->codecpar->codec_id);
        codec = dec ? avcodec_alloc_context3(dec) : nullptr;
        int rc = codec ? avcodec_parameters_to_context(codec, st->codecpar) : AVERROR_DECODER_NOT_FOUND;
        if (rc >= 0) rc = avcodec_open2(codec, dec, nullptr);
        // Without a decoder rc is already negative, so the test ends before it touches the null
        // codec.
        if (rc < 0 || codec->sample_rate <= 0 || codec->ch_layout.nb_channels <= 0) {
            if (error) *error = mediaReadError(input.path(), rc < 0 ? rc : AVERROR_INVALIDDATA);
            avcodec_free_context(&codec);
            return false;
        }
        // The demuxer may skip the other streams' packets altogether; fill() still checks the
        // index of those that come.
        for (unsigned i = 0; i < input.context()->nb_streams; ++i)
            if (int(i) != stream) input.context()->streams[i]->discard = AVDISCARD_ALL;
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        return packet && frame;
    }

    // Always builds afresh, which also throws away samples buffered inside the old resampler;
    // seekToFrame() relies on that.
    bool makeResampler() {
        swr_free(&swr);
        AVChannelLayout in{}, out{};
        // Some sources give only a number of channels. The default layout for that number stands
        // in, stereo for 2.
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, codec->ch_layout.nb_channels);
        else
            av_channel_layout_copy(&in, &codec->ch_layout);
        av_channel_layout_default(&out, outChannels);
        int rc = swr_alloc_set_opts2(&swr, &out, outFormat(), outRate, &in, codec->sample_fmt, codec->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        if (rc < 0 || swr_init(swr) < 0) {
            swr_free(&swr);
            return false;
        }
        return true;
    }

    // Converts frame (or flushes the resampler when null) into the fifo.
    bool convert(const AVFrame* f) {
        int inSamples = f ? f->nb_samples : 0;
        // An upper bound that includes what the resampler still holds, so one swr_convert() call
        // can take everything.
        int room = swr_get_out_samples(swr, inSamples);
        if (room <= 0) return true;
        // Planar output needs one pointer per channel, interleaved output a single one.
        std::vector<std::uint8_t*> out(planar ? std::size_t(outChannels) : 1);
        if (av_samples_alloc(out.data(), nullptr, outChannels, room, outFormat(), 0) < 0) return false;
        int got = swr_convert(swr, out.data(), room, f ? const_cast<const std::uint8_t**>(f->extended_data) : nullptr, inSamples);
        bool ok = got >= 0;
        if (got > 0) {
            // With 1500 frames to discard and 1024 converted, all 1024 are dropped and 476 remain;
            // the next 1024 lose 476 and 548 reach the FIFO.
            int skip = int(std::min<std::int64_t>(discard, got));
            discard -= skip;
            if (skip < got) {
                // Bytes from one frame to the next within a plane: 4 when planar, 8 for
                // interleaved stereo.
                int bps = 4 * (planar ? 1 : outChannels);
                std::vector<void*> from(out.size());
                for (std::size_t c = 0; c < out.size(); ++c) from[c] = out[c] + std::size_t(skip) * bps;
                ok = av_audio_fifo_write(fifo, from.data(), got - skip) == got - skip;
            }
        }
        // av_samples_alloc() puts all planes in one block owned by the first pointer, so this
        // frees them all.
        av_freep(&out[0]);
        return ok;
    }

    // Decodes until the fifo holds `want` frames or the data ends.
    void fill(int want) {
        // Finished frames are taken out first, and a new packet is read only when the decoder
        // answers EAGAIN. That keeps its input from filling up, so no packet is refused for lack
        // of room.
        while (!failed && !flushed && av_audio_fifo_size(fifo) < want) {
            int rc = avcodec_receive_frame(codec, frame);
            if (rc == 0) {
                bool ok = convert(frame);
                av_frame_unref(frame);
                if (!ok) failed = true;
                continue;
            }
            if (rc == AVERROR_EOF) {
                // The resampler holds back a few samples for its filter; without this last call
                // the tail of the sound would be lost.
                if (!convert(nullptr)) failed = true;
                flushed = true;
                break;
            }
            if (rc != AVERROR(EAGAIN)) {
                failed = true;
                break;
            }
            if (eof) {
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            rc = av_read_frame(input.context(), packet);
            if (rc < 0) {
                eof = true;
                // A null packet switches the decoder to draining: it gives out the frames it still
                // holds, then AVERROR_EOF.
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            if (packet->stream_index == stream) {
                int s = avcodec_send_packet(codec, packet);
                // A damaged packet is skipped; the decoder goes on with the next one.
                (void)s;
            }
            av_packet_unref(packet);
        }
    }
};

// Any failure to open leaves d_ null, and that is what isOpen() and the other methods test.
PCMDecoder::PCMDecoder(const std::string& path, ns::Error* error) : d_(std::make_unique<Impl>(path, error)) {
    if (!d_->input.isOpen() || !d_->openCodec(error)) d_.reset();
}

PCMDecoder::~PCMDecoder() = default;

bool PCMDecoder::isOpen() const { return d_ != nullptr; }
int PCMDecoder::sourceRate() const { return d_ ? d_->codec->sample_rate : 0; }
int PCMDecoder::sourceChannels() const { return d_ ? d_->codec->ch_layout.nb_channels : 0; }

// The stream's own duration comes first, in its time base: 441000 units of 1/44100 are 10 seconds.
// The container's, in microseconds, is the fallback.
double PCMDecoder::durationSeconds() const {
    if (!d_) return 0;
    AVStream* st = d_->input.context()->streams[d_->stream];
    if (st->duration > 0 && st->time_base.den > 0) return double(st->duration) * av_q2d(st->time_base);
    if (d_->input.context()->duration > 0) return double(d_->input.context()->duration) / AV_TIME_BASE;
    return 0;
}

std::int64_t PCMDecoder::sourceLengthFrames() const {
    return std::int64_t(durationSeconds() * sourceRate());
}

bool PCMDecoder::configure(int rate, int channels, bool planar, int shiftRight) {
    // The limit of 8 channels matches the fixed pointer array in read().
    if (!d_ || rate <= 0 || channels <= 0 || channels > 8 || shiftRight < 0 || shiftRight > 24) return false;
    d_->outRate = rate;
    d_->outChannels = channels;
    d_->planar = planar;
    d_->shift = shiftRight;
    if (d_->fifo) av_audio_fifo_free(d_->fifo);
    // 8192 frames is only the starting size; the FIFO grows when more is written.
    d_->fifo = av_audio_fifo_alloc(d_->outFormat(), channels, 8192);
    if (!d_->fifo || !d_->makeResampler()) return false;
    return true;
}

int PCMDecoder::rate() const { return d_ ? d_->outRate : 0; }
int PCMDecoder::channels() const { return d_ ? d_->outChannels : 0; }

long PCMDecoder::read(std::int32_t* const* out, long frames) {
    if (!d_ || !d_->swr || frames <= 0) return d_ && d_->swr ? 0 : -1;
    // One call gives at most 1048576 frames, which also keeps the count within an int. Callers
    // must expect fewer frames than they asked for.
    int want = int(std::min<long>(frames, 1 << 20));
    d_->fill(want);
    int have = std::min(want, av_audio_fifo_size(d_->fifo));
    // Frames decoded before a failure are still delivered; -1 comes only once the FIFO is empty.
    if (have <= 0) return d_->failed ? -1 : 0;
    void* dst[8];
    int n = d_->planar ? d_->outChannels : 1;
    for (int c = 0; c < n; ++c) dst[c] = out[c];
    if (av_audio_fifo_read(d_->fifo, dst, have) != have) return -1;
    if (d_->shift) {
        // Interleaved channels share out[0], so 512 stereo frames are 1024 samples to shift. With
        // a shift of 7, half scale 2^30 becomes 2^23, which is 0.5 in 8.24.
        long samples = d_->planar ? have : long(have) * d_->outChannels;
        for (int c = 0; c < n; ++c)
            for (long i = 0; i < samples; ++i) out[c][i] >>= d_->shift;
    }
    d_->position += have;
    return have;
}

bool PCMDecoder::seekToFrame(std::int64_t frame) {
    if (!d_ || !d_->swr || frame < 0) return false;
    AVStream* st = d_->input.context()->streams[d_->stream];
    // Output frames become stream time: frame 48000 at 48000 Hz is 44100 in a 1/44100 time base.
    // The stream's start time is added because its timestamps need not begin at zero.
    std::int64_t ts = av_rescale_q(frame, AVRational{1, d_->outRate}, st->time_base);
    if (st->start_time != AV_NOPTS_VALUE) ts += st->start_time;
    // The target is also the upper limit, so the demuxer lands at or before it; the lead-in can be
    // dropped, but a late landing could not be made up.
    int rc = avformat_seek_file(d_->input.context(), d_->stream, INT64_MIN, ts, ts, 0);
    if (rc < 0) rc = av_seek_frame(d_->input.context(), d_->stream, ts, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) return false;
    // Decoder, FIFO and resampler all still hold sound from the old position, which would
    // otherwise be heard first after the seek.
    avcodec_flush_buffers(d_->codec);
    av_audio_fifo_reset(d_->fifo);
    if (!d_->makeResampler()) return false;
    d_->eof = d_->flushed = d_->failed = false;
    d_->discard = 0;
    // Land on the exact frame: decode from where the demuxer stopped and drop the lead-in.
    for (;;) {
        int rc2 = 0;
        // Finds the first packet of our stream, whose timestamp tells where the demuxer really
        // landed. It must also go to the decoder, as it will not be read again.
        while ((rc2 = av_read_frame(d_->input.context(), d_->packet)) >= 0 && d_->packet->stream_index != d_->stream)
            av_packet_unref(d_->packet);
        if (rc2 < 0) {
            d_->eof = true;
            avcodec_send_packet(d_->codec, nullptr);
            break;
        }
        std::int64_t pts = d_->packet->pts != AV_NOPTS_VALUE ? d_->packet->pts : d_->packet->dts;
        avcodec_send_packet(d_->codec, d_->packet);
        av_packet_unref(d_->packet);
        if (pts == AV_NOPTS_VALUE) break;
        if (st->start_time != AV_NOPTS_VALUE) pts -= st->start_time;
        std::int64_t at = av_rescale_q(pts, st->time_base, AVRational{1, d_->outRate});
        // A target of 48000 with a packet at 47104 leaves 896 frames to drop.
        d_->discard = std::max<std::int64_t>(0, frame - at);
        break;
    }
    d_->position = frame;
    return true;
}

std::int64_t PCMDecoder::tell() const { return d_ ? d_->position : 0; }

} // namespace av
