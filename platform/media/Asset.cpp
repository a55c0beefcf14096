#include "media/Asset.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
}

#include <cmath>
#include <cstring>

#include "media/FFmpegInput.h"

namespace av {

namespace {

struct KeyMapping {
    const char* ffmpeg;
    const char* code; // four characters (iTunes) or a frame ID (ID3)
    const char* common;
    enum Kind { Text, Integer, Pair } kind;
};

// FFmpeg's names of the iTunes atoms it reads (libavformat/mov.c).
const KeyMapping kiTunesKeys[] = {
    {"title", "\xA9nam", MetadataCommonKeyTitle, KeyMapping::Text},
    {"artist", "\xA9" "ART", MetadataCommonKeyArtist, KeyMapping::Text},
    {"album_artist", "aART", "", KeyMapping::Text},
    {"album", "\xA9" "alb", MetadataCommonKeyAlbumName, KeyMapping::Text},
    {"date", "\xA9" "day", MetadataCommonKeyCreationDate, KeyMapping::Text},
    {"lyrics", "\xA9lyr", "", KeyMapping::Text},
    {"genre", "\xA9gen", MetadataCommonKeyType, KeyMapping::Text},
    {"comment", "\xA9" "cmt", MetadataCommonKeyDescription, KeyMapping::Text},
    {"composer", "\xA9wrt", MetadataCommonKeyCreator, KeyMapping::Text},
    {"encoder", "\xA9too", MetadataCommonKeySoftware, KeyMapping::Text},
    {"copyright", "cprt", MetadataCommonKeyCopyrights, KeyMapping::Text},
    {"grouping", "\xA9grp", "", KeyMapping::Text},
    {"description", "desc", "", KeyMapping::Text},
    {"synopsis", "ldes", "", KeyMapping::Text},
    {"show", "tvsh", "", KeyMapping::Text},
    {"episode_id", "tven", "", KeyMapping::Text},
    {"network", "tvnn", "", KeyMapping::Text},
    {"sort_name", "sonm", "", KeyMapping::Text},
    {"sort_album", "soal", "", KeyMapping::Text},
    {"sort_artist", "soar", "", KeyMapping::Text},
    {"sort_album_artist", "soaa", "", KeyMapping::Text},
    {"sort_composer", "soco", "", KeyMapping::Text},
    {"sort_show", "sosn", "", KeyMapping::Text},
    {"keywords", "keyw", "", KeyMapping::Text},
    {"category", "catg", "", KeyMapping::Text},
    {"track", "trkn", "", KeyMapping::Pair},
    {"disc", "disk", "", KeyMapping::Pair},
    {"compilation", "cpil", "", KeyMapping::Integer},
    {"gapless_playback", "pgap", "", KeyMapping::Integer},
    {"media_type", "stik", "", KeyMapping::Integer},
    {"rating", "rtng", "", KeyMapping::Integer},
    {"hd_video", "hdvd", "", KeyMapping::Integer},
    {"podcast", "pcst", "", KeyMapping::Integer},
    {"season_number", "tvsn", "", KeyMapping::Integer},
    {"episode_sort", "tves", "", KeyMapping::Integer},
};

// FFmpeg's names of the ID3v2 frames it reads (libavformat/id3v2.c).
const KeyMapping kID3Keys[] = {
    {"title", "TIT2", MetadataCommonKeyTitle, KeyMapping::Text},
    {"artist", "TPE1", MetadataCommonKeyArtist, KeyMapping::Text},
    {"album_artist", "TPE2", "", KeyMapping::Text},
    {"performer", "TPE3", "", KeyMapping::Text},
    {"album", "TALB", MetadataCommonKeyAlbumName, KeyMapping::Text},
    {"date", "TDRC", MetadataCommonKeyCreationDate, KeyMapping::Text},
    {"track", "TRCK", "", KeyMapping::Text},
    {"disc", "TPOS", "", KeyMapping::Text},
    {"genre", "TCON", MetadataCommonKeyType, KeyMapping::Text},
    {"composer", "TCOM", MetadataCommonKeyCreator, KeyMapping::Text},
    {"comment", "COMM", MetadataCommonKeyDescription, KeyMapping::Text},
    {"copyright", "TCOP", MetadataCommonKeyCopyrights, KeyMapping::Text},
    {"encoder", "TSSE", MetadataCommonKeySoftware, KeyMapping::Text},
    {"publisher", "TPUB", "", KeyMapping::Text},
    {"lyrics", "USLT", "", KeyMapping::Text},
};

bool isMPEG4(const std::string& format) { return format.find("mp4") != std::string::npos || format.find("mov") != std::string::npos; }

// "3/12" -> 3 and 12; the leading integer only for "3".
std::pair<long, long> numberPair(const std::string& text) {
    char* end = nullptr;
    long first = std::strtol(text.c_str(), &end, 10);
    long second = 0;
    if (end && *end == '/') second = std::strtol(end + 1, nullptr, 10);
    return {first, second};
}

ns::Bytes pairData(long first, long second) {
    // The atom's binary form: reserved 16 bits, number, total, reserved 16 bits.
    auto u16 = [](long v) { return std::uint16_t(v < 0 ? 0 : v > 0xffff ? 0xffff : v); };
    std::uint16_t a = u16(first), b = u16(second);
    return {0, 0, std::uint8_t(a >> 8), std::uint8_t(a), std::uint8_t(b >> 8), std::uint8_t(b), 0, 0};
}

std::uint32_t codeOf(const char* s) {
    std::uint32_t c = 0;
    for (int i = 0; i < 4 && s[i]; ++i) c = (c << 8) | std::uint8_t(s[i]);
    return c;
}

const char* lookupValue(AVDictionary* dict, const char* key, bool prefix) {
    AVDictionaryEntry* e = av_dict_get(dict, key, nullptr, prefix ? AV_DICT_IGNORE_SUFFIX : 0);
    return e ? e->value : nullptr;
}

} // namespace

Asset::Asset(ns::Ref<ns::URL> url, std::string path, bool keepInputForFrame)
    : url_(std::move(url)), path_(std::move(path)), keepInput_(keepInputForFrame) {
    load();
}

Asset::~Asset() = default;

std::unique_ptr<FFmpegInput> Asset::takeOpenedInput() { return std::move(input_); }

void Asset::load() {
    if (path_.empty()) {
        error_ = ns::Error(ns::CocoaErrorDomain, ns::FileReadNoSuchFileError, "The asset names no local file.");
        return;
    }
    ns::Error error;
    auto input = std::make_unique<FFmpegInput>(path_, &error);
    if (!input->isOpen()) {
        error_ = error;
        return;
    }
    AVFormatContext* ctx = input->context();
    formatName_ = ctx->iformat && ctx->iformat->name ? ctx->iformat->name : "";

    double seconds = 0;
    if (ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0) seconds = double(ctx->duration) / AV_TIME_BASE;

    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* st = ctx->streams[i];
        AVCodecParameters* par = st->codecpar;
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) {
            if (picture_.empty() && st->attached_pic.size > 0)
                picture_.assign(st->attached_pic.data, st->attached_pic.data + st->attached_pic.size);
            continue;
        }
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) continue;
        AssetTrack::Facts f;
        f.trackID = st->id > 0 ? st->id : int(i) + 1;
        f.mediaType = par->codec_type == AVMEDIA_TYPE_VIDEO ? MediaTypeVideo : MediaTypeAudio;
        f.estimatedDataRate = double(par->bit_rate);
        f.codec = avcodec_get_name(par->codec_id);
        if (par->codec_type == AVMEDIA_TYPE_AUDIO) f.channels = par->ch_layout.nb_channels;
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0 && st->time_base.den > 0) {
            double d = double(st->duration) * av_q2d(st->time_base);
            f.duration = Time::makeWithSeconds(d, 600);
            if (seconds <= 0) seconds = d;
        }
        if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
            f.naturalSize = {ui::Float(par->width), ui::Float(par->height)};
            std::size_t size = 0;
            const std::uint8_t* matrix = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
            if (matrix && size >= 9 * sizeof(std::int32_t)) {
                // FFmpeg's matrix is the transpose of the file's, so its counter-clockwise
                // angle is the clockwise turn of the picture as shown.
                double angle = av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix));
                if (!std::isnan(angle)) {
                    int cw = int(std::lround(angle / 90.0)) * 90;
                    f.preferredTransform = transformForRotation(cw, f.naturalSize);
                }
            }
        }
        tracks_.push_back(ns::make<AssetTrack>(std::move(f)));
    }
    duration_ = Time::makeWithSeconds(seconds, 1000000);
    readable_ = true;
    if (keepInput_) input_ = std::move(input);

    // The container's tags, and the items of its native format.
    AVDictionaryEntry* e = nullptr;
    while ((e = av_dict_get(ctx->metadata, "", e, AV_DICT_IGNORE_SUFFIX))) raw_[e->key] = std::string(e->value);

    bool mp4 = isMPEG4(formatName_);
    bool id3 = formatName_ == "mp3";
    if (mp4 || id3) metadataFormat_ = mp4 ? MetadataFormatiTunesMetadata : MetadataFormatID3Metadata;
    const KeyMapping* table = mp4 ? kiTunesKeys : kID3Keys;
    std::size_t count = mp4 ? std::size(kiTunesKeys) : std::size(kID3Keys);
    for (std::size_t k = 0; k < count; ++k) {
        const KeyMapping& m = table[k];
        // Lyrics and comments carry a language or description suffix in FFmpeg's names.
        bool prefix = std::strcmp(m.ffmpeg, "lyrics") == 0;
        const char* text = lookupValue(ctx->metadata, m.ffmpeg, prefix);
        if (!text) continue;
        ns::Value value = std::string(text);
        ns::Bytes data;
        if (m.kind == KeyMapping::Integer) {
            value = std::int64_t(std::strtol(text, nullptr, 10));
        } else if (m.kind == KeyMapping::Pair) {
            auto [first, second] = numberPair(text);
            value = std::int64_t(first);
            data = pairData(first, second);
        }
        ns::Value key = mp4 ? ns::Value(std::int64_t(codeOf(m.code))) : ns::Value(std::string(m.code));
        auto item = ns::make<MetadataItem>(key, mp4 ? MetadataKeySpaceiTunes : MetadataKeySpaceID3, m.common,
                                           value, data);
        if (mp4 || id3) formatItems_.push_back(item);
        if (*m.common) commonItems_.push_back(item);
    }
    if (!picture_.empty()) {
        ns::Value key = mp4 ? ns::Value(std::int64_t(fourCC("covr"))) : ns::Value(std::string("APIC"));
        auto item = ns::make<MetadataItem>(key, mp4 ? MetadataKeySpaceiTunes : MetadataKeySpaceID3,
                                           MetadataCommonKeyArtwork, ns::Value(picture_));
        if (mp4 || id3) formatItems_.push_back(item);
        commonItems_.push_back(item);
    }
    if (!mp4 && !id3) {
        // Other containers: only the common items, under the common key space.
        std::vector<ns::Ref<MetadataItem>> common;
        for (const auto& m : kID3Keys) {
            if (!*m.common) continue;
            if (const char* text = lookupValue(ctx->metadata, m.ffmpeg, false))
                common.push_back(ns::make<MetadataItem>(ns::Value(std::string(m.common)), MetadataKeySpaceCommon,
                                                        m.common, ns::Value(std::string(text))));
        }
        if (!picture_.empty())
            common.push_back(ns::make<MetadataItem>(ns::Value(std::string(MetadataCommonKeyArtwork)),
                                                    MetadataKeySpaceCommon, MetadataCommonKeyArtwork,
                                                    ns::Value(picture_)));
        commonItems_ = std::move(common);
    }
}

std::vector<ns::Ref<AssetTrack>> Asset::tracksWithMediaType(const std::string& mediaType) const {
    std::vector<ns::Ref<AssetTrack>> out;
    for (const auto& t : tracks_)
        if (t->mediaType() == mediaType) out.push_back(t);
    return out;
}

std::vector<std::string> Asset::availableMetadataFormats() const {
    if (metadataFormat_.empty()) return {};
    return {metadataFormat_};
}

std::vector<ns::Ref<MetadataItem>> Asset::metadataForFormat(const std::string& format) const {
    if (format.empty() || format != metadataFormat_) return {};
    return formatItems_;
}

std::vector<ns::Ref<MetadataItem>> Asset::commonMetadata() const { return commonItems_; }

} // namespace av
