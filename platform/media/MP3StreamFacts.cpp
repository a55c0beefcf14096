#include "media/MP3StreamFacts.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/Strings.h"

namespace av {

namespace {

// What the demuxer compares to take two headers for frames of one stream:
// version, layer, sampling rate, channel mode and the low flags.
constexpr std::uint32_t kSameStreamMask = 0xFFFE0CCF;
// The demuxer's clock for MPEG audio (every sampling rate divides it), and that
// of an attached picture's stream.
constexpr std::int64_t kAudioTimeBase = 14112000;
constexpr std::int64_t kPictureTimeBase = 90000;
constexpr std::int64_t kMicroseconds = 1000000;
// Finding the stream's format reads 50 frames past the header (frames carry no
// timestamps) and parses to the end of the block it read them in; the walk
// looks well beyond that.
constexpr int kFramesRead = 50;
constexpr int kFramesWalked = 64;
constexpr std::uint64_t kBytesWalkedBeyond = 4096;
// The most of a file's end that is looked through for bytes that could pass for a frame.
constexpr std::uint64_t kLongestTail = 65536;

struct Header {
    std::uint32_t word = 0;
    std::size_t size = 0;
    int sampleRate = 0;
    int bitRate = 0;
    bool lowSamplingFrequency = false; // MPEG-2 and 2.5: half the samples per frame
    bool mono = false;
};

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// The header the four bytes are, when they are one of MPEG audio Layer III
// (other layers, free format and reserved values are not).
std::optional<Header> parseHeader(const std::uint8_t* h) {
    if (!h || h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return std::nullopt;
    int version = (h[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5, 1: reserved
    int layer = (h[1] >> 1) & 3;   // 1: Layer III
    int rateIndex = h[2] >> 4, freqIndex = (h[2] >> 2) & 3;
    if (version == 1 || layer != 1 || rateIndex == 0 || rateIndex == 15 || freqIndex == 3) return std::nullopt;
    static const int kbps1[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kbps2[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
    static const int hz[3] = {44100, 48000, 32000};
    Header out;
    out.word = be32(h);
    out.lowSamplingFrequency = version != 3;
    out.bitRate = (version == 3 ? kbps1 : kbps2)[rateIndex] * 1000;
    out.sampleRate = hz[freqIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    out.mono = (h[3] >> 6) == 3;
    int padding = (h[2] >> 1) & 1;
    out.size = std::size_t((version == 3 ? 144 : 72) * out.bitRate / out.sampleRate + padding);
    return out;
}

// a * b / c rounded to the nearest, as the demuxer's rescaling does (all positive).
std::int64_t rescale(std::int64_t a, std::int64_t b, std::int64_t c) {
    using U = unsigned __int128;
    U r = (U(std::uint64_t(a)) * U(std::uint64_t(b)) + U(std::uint64_t(c) / 2)) / U(std::uint64_t(c));
    return r > U(INT64_MAX) ? -1 : std::int64_t(r);
}

// The file's bytes through one buffer, read a block at a time as the walk goes on.
class Window {
public:
    Window(const ReadAtFunction& readAt, std::uint64_t size) : readAt_(readAt), size_(size) {}

    // The n bytes at the offset, or null where the file has fewer.
    const std::uint8_t* at(std::uint64_t offset, std::size_t n) {
        if (offset > size_ || n > size_ - offset) return nullptr;
        if (offset < start_ || offset + n > start_ + buffer_.size()) {
            std::size_t want = std::size_t(std::min<std::uint64_t>(std::max<std::size_t>(n, kBlock), size_ - offset));
            buffer_.resize(want);
            buffer_.resize(readAt_(offset, buffer_.data(), want));
            start_ = offset;
            if (buffer_.size() < n) return nullptr;
        }
        return buffer_.data() + (offset - start_);
    }

private:
    static constexpr std::size_t kBlock = 16384;
    const ReadAtFunction& readAt_;
    std::uint64_t size_;
    std::uint64_t start_ = 0;
    std::vector<std::uint8_t> buffer_;
};

// True when nothing from the offset to the end of the file could be taken for a
// frame header by a search for one (no 0xFF byte before a byte of three high bits).
bool tailHoldsNoSync(Window& file, std::uint64_t offset, std::uint64_t size) {
    if (offset >= size) return true;
    if (size - offset > kLongestTail) return false;
    const std::uint8_t* p = file.at(offset, std::size_t(size - offset));
    if (!p) return false;
    for (std::size_t i = 0; i + 1 < size - offset; ++i)
        if (p[i] == 0xFF && (p[i + 1] & 0xE0) == 0xE0) return false;
    return true;
}

} // namespace

std::size_t layer3FrameSize(const std::uint8_t* h) {
    auto header = parseHeader(h);
    return header ? header->size : 0;
}

std::optional<MP3StreamFacts> readMP3StreamFacts(const std::string& path, std::uint64_t fileSize,
                                                 const ReadAtFunction& readAt, int pictures) {
    if (ns::strings::lowercase(ns::strings::pathExtension(path)) != "mp3") return std::nullopt;
    Window file(readAt, fileSize);
    const std::uint8_t* b = file.at(0, 10);
    if (!b) return std::nullopt;

    // One ID3v2 tag in front, skipped by the size in its header (its footer counts
    // only in version 4); the frames must follow it at once.
    std::uint64_t base = 0;
    bool tagged = std::memcmp(b, "ID3", 3) == 0;
    if (tagged) {
        int version = b[3];
        bool footer = b[5] & 0x10;
        if (b[4] == 0xFF || ((b[6] | b[7] | b[8] | b[9]) & 0x80) || version < 2 || version > 4 ||
            (footer && version != 4))
            return std::nullopt;
        base = 10 + ((std::uint64_t(b[6]) << 21) | (std::uint64_t(b[7]) << 14) | (std::uint64_t(b[8]) << 7) | b[9]) +
               (footer ? 10 : 0);
    }

    // The first two frames, as the open's choice of demuxer wants them.
    auto first = parseHeader(file.at(base, 4));
    if (!first) return std::nullopt;
    auto second = parseHeader(file.at(base + first->size, 4));
    if (!second || ((second->word >> 16) & 0xFF) != ((first->word >> 16) & 0xFF) ||
        (second->word & 0x0C00) != (first->word & 0x0C00))
        return std::nullopt;

    // A Xing or Info frame (at the place the version and channels give), or a VBRI one.
    std::uint32_t frames = 0, bytes = 0;
    bool infoTag = false, xingTag = false;
    std::uint64_t xingAt = base + 4 + (first->lowSamplingFrequency ? (first->mono ? 9 : 17) : (first->mono ? 17 : 32));
    if (const std::uint8_t* x = file.at(xingAt, 4); x && (std::memcmp(x, "Xing", 4) == 0 || std::memcmp(x, "Info", 4) == 0)) {
        xingTag = true;
        infoTag = x[0] == 'I';
        const std::uint8_t* f = file.at(xingAt + 4, 4);
        if (!f) return std::nullopt;
        std::uint32_t flags = be32(f);
        std::uint64_t at = xingAt + 8;
        if (flags & 1) {
            const std::uint8_t* p = file.at(at, 4);
            if (!p) return std::nullopt;
            frames = be32(p);
            at += 4;
        }
        if (flags & 2) {
            const std::uint8_t* p = file.at(at, 4);
            if (!p) return std::nullopt;
            bytes = be32(p);
        }
        // A size that disagrees with the file's by more than a sixteenth makes the
        // demuxer doubt the count (a joined or growing file).
        std::uint64_t rest = fileSize >= base + 4 ? fileSize - base - 4 : 0;
        if (rest && bytes) {
            std::uint64_t low = std::min<std::uint64_t>(rest, bytes), high = std::max<std::uint64_t>(rest, bytes);
            if (high - low > low >> 4) return std::nullopt;
        }
    }
    if (const std::uint8_t* v = file.at(base + 36, 6); v && std::memcmp(v, "VBRI", 4) == 0 && v[4] == 0 && v[5] == 1) {
        if (xingTag) return std::nullopt;
        const std::uint8_t* p = file.at(base + 46, 8);
        if (!p) return std::nullopt;
        bytes = be32(p);
        frames = be32(p + 4);
    }
    bool lengthTag = frames || bytes;
    // A size without a count: the length would come from the rate, after the tag frame (rare).
    if (lengthTag && !frames) return std::nullopt;

    // The audio starts after the tag frame, with two frames of one stream.
    std::uint64_t dataStart = lengthTag ? base + first->size : base;
    auto lead = parseHeader(file.at(dataStart, 4));
    if (!lead) return std::nullopt;
    auto next = parseHeader(file.at(dataStart + lead->size, 4));
    if (!next || (next->word & kSameStreamMask) != (lead->word & kSameStreamMask)) return std::nullopt;

    // Unless a variable-rate tag names the rate, the stream's rate is the mean of
    // the frames read to learn the format: the walk asks all of those to agree.
    bool rateFromTag = frames && bytes && !infoTag;
    std::uint64_t pos = dataStart, endOfRead = 0;
    for (int count = 0;;) {
        if (count >= kFramesWalked && pos >= endOfRead + kBytesWalkedBeyond) break;
        if (pos >= fileSize) break;
        auto frame = parseHeader(file.at(pos, 4));
        if (!frame || (frame->word & kSameStreamMask) != (lead->word & kSameStreamMask)) {
            // Within reach of the read: whatever follows must hold nothing the
            // parser could take for a frame of another rate.
            if (!tailHoldsNoSync(file, pos, fileSize)) return std::nullopt;
            break;
        }
        if (!rateFromTag && frame->bitRate != lead->bitRate) return std::nullopt;
        pos += frame->size;
        if (++count == kFramesRead) endOfRead = pos;
    }

    std::int64_t rate = lead->bitRate;
    std::int64_t microseconds = 0;
    if (frames) {
        std::int64_t samplesPerFrame = first->lowSamplingFrequency ? 576 : 1152;
        if (rateFromTag) rate = rescale(bytes, 8 * std::int64_t(first->sampleRate), std::int64_t(frames) * samplesPerFrame);
        std::int64_t ticks = std::int64_t(frames) * samplesPerFrame * (kAudioTimeBase / first->sampleRate);
        microseconds = rescale(ticks, kMicroseconds, kAudioTimeBase);
    } else {
        // The length follows from the size after the header and the rate; a picture's
        // stream gets one too, on its coarser clock, and the longer of them stands.
        if (tagged && pictures == kPicturesUnknown) return std::nullopt;
        auto length = [&](std::int64_t timeBase) {
            std::int64_t ticks = rescale(std::int64_t(fileSize - dataStart), 8 * timeBase, rate);
            return ticks < 0 ? -1 : rescale(ticks, kMicroseconds, timeBase);
        };
        microseconds = length(kAudioTimeBase);
        if (tagged && pictures > 0) microseconds = std::max(microseconds, length(kPictureTimeBase));
    }
    if (microseconds <= 0 || rate <= 0 || rate >= 4294967295LL) return std::nullopt;
    MP3StreamFacts facts;
    facts.duration = Time::makeWithSeconds(double(microseconds) / double(kMicroseconds), 1000000);
    facts.bitRate = std::uint32_t(rate);
    return facts;
}

} // namespace av
