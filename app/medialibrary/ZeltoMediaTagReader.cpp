#include "medialibrary/ZeltoMediaTagReader.h"

#include <taglib/attachedpictureframe.h>
#include <taglib/generalencapsulatedobjectframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tiostream.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "foundation/Assert.h"
#include "foundation/Calendar.h"
#include "foundation/Log.h"
#include "foundation/Strings.h"
#include "foundation/TimeZone.h"
#include "foundation/URL.h"
#include "media/URLAsset.h"
#include "medialibrary/ZeltoMediaEngine.h"

namespace {

using TagLib::ID3v2::Frame;

// A read-only stream over one descriptor for TagLib and the frame reader: the
// size taken once, and each small read served from one of two blocks (the
// file's head and its tail, where the tags and the first frames are), so a
// small file is read by one call.
class ReadOnlyFileStream : public TagLib::IOStream {
public:
    explicit ReadOnlyFileStream(const std::string& path) : name_(path) {
        // Without waiting for a writer, should the name be a pipe's.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st {};
        if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) size_ = std::uint64_t(st.st_size);
    }
    ~ReadOnlyFileStream() override {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadOnlyFileStream(const ReadOnlyFileStream&) = delete;
    ReadOnlyFileStream& operator=(const ReadOnlyFileStream&) = delete;

    // Up to n bytes at the offset into out; the count read.
    std::size_t readAt(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
        if (fd_ < 0 || offset >= size_ || n == 0) return 0;
        n = std::size_t(std::min<std::uint64_t>(n, size_ - offset));
        for (const auto& b : blocks_)
            if (offset >= b.start && offset + n <= b.start + b.data.size()) {
                std::memcpy(out, b.data.data() + (offset - b.start), n);
                return n;
            }
        if (n >= kBlock) return readFully(offset, out, n);
        // A block that reaches the end of the file where the read is near it.
        Block& b = blocks_[nextBlock_];
        nextBlock_ ^= 1;
        b.start = offset + kBlock > size_ ? (size_ > kBlock ? size_ - kBlock : 0) : offset;
        b.data.resize(std::size_t(std::min<std::uint64_t>(kBlock, size_ - b.start)));
        b.data.resize(readFully(b.start, b.data.data(), b.data.size()));
        std::uint64_t end = b.start + b.data.size();
        if (offset >= end) return 0;
        n = std::size_t(std::min<std::uint64_t>(n, end - offset));
        std::memcpy(out, b.data.data() + (offset - b.start), n);
        return n;
    }

    TagLib::FileName name() const override { return name_.c_str(); }
    TagLib::ByteVector readBlock(unsigned long length) override {
        if (position_ < 0 || std::uint64_t(position_) >= size_ || length == 0) return {};
        auto n = std::size_t(std::min<std::uint64_t>(length, size_ - std::uint64_t(position_)));
        TagLib::ByteVector v(static_cast<unsigned int>(n), '\0');
        std::size_t got = readAt(std::uint64_t(position_), reinterpret_cast<std::uint8_t*>(v.data()), n);
        v.resize(static_cast<unsigned int>(got));
        position_ += long(got);
        return v;
    }
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return fd_ >= 0; }
    void seek(long offset, Position p) override {
        long base = p == Beginning ? 0 : p == Current ? position_ : long(size_);
        if (base + offset >= 0) position_ = base + offset;
    }
    long tell() const override { return position_; }
    long length() override { return long(size_); }
    void truncate(long) override {}

private:
    static constexpr std::size_t kBlock = 16384;
    struct Block {
        std::uint64_t start = 0;
        std::vector<std::uint8_t> data;
    };

    std::size_t readFully(std::uint64_t offset, std::uint8_t* out, std::size_t n) {
        std::size_t done = 0;
        while (done < n) {
            ssize_t r = ::pread(fd_, out + done, n - done, off_t(offset + done));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            done += std::size_t(r);
        }
        return done;
    }

    std::string name_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    long position_ = 0;
    std::array<Block, 2> blocks_;
    int nextBlock_ = 0;
};

std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool probablyCP1251(const TagLib::String& s) {
    std::size_t collected = 0;
    std::size_t counts[4] = {0, 0, 0, 0};
    for (auto it = s.begin(); it != s.end() && collected < 1024; ++it) {
        unsigned c = unsigned(*it);
        if (c < 0x80 || c > 0xFF) continue;
        ++collected;
        switch (c) {
        case 0xE0: ++counts[0]; break; // а
        case 0xE5: ++counts[1]; break; // е
        case 0xE8: ++counts[2]; break; // и
        case 0xEE: ++counts[3]; break; // о
        default: break;
        }
    }
    if (collected == 0) return false;
    float sum = 0;
    for (std::size_t n : counts)
        if (n) sum += float(n) / float(collected) * 100.0f;
    return sum > 20.0f;
}

struct ConverterDeleter {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

std::string decodeCP1251(const std::string& bytes) {
    thread_local std::unique_ptr<UConverter, ConverterDeleter> converter = [] {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* c = ucnv_open("windows-1251", &status);
        if (U_FAILURE(status)) return std::unique_ptr<UConverter, ConverterDeleter>();
        ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        return std::unique_ptr<UConverter, ConverterDeleter>(c);
    }();
    if (!converter || bytes.empty()) return "";
    ucnv_reset(converter.get());
    std::u16string utf16(bytes.size() * 2 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(utf16.data()), int32_t(utf16.size()),
                              bytes.data(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status)) return "";
    std::string out(std::size_t(n) * 3 + 1, '\0');
    int32_t len = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), int32_t(out.size()), &len, reinterpret_cast<const UChar*>(utf16.data()), n, &status);
    if (U_FAILURE(status)) return "";
    out.resize(std::size_t(len));
    return out;
}

std::string fromTagString(const TagLib::String& s, bool cp1251) {
    if (!cp1251) return s.to8Bit(true);
    std::string bytes;
    bytes.reserve(s.size());
    for (auto it = s.begin(); it != s.end(); ++it) {
        unsigned c = unsigned(*it);
        if (c > 0xFF) return ""; // not Latin-1 text
        bytes.push_back(char(c));
    }
    return decodeCP1251(bytes);
}

// The leading integer of a text, as the platform's intValue reads it.
long long leadingInteger(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        v = v * 10 + (s[i] - '0');
        if (v > 0xffffffffLL) break;
    }
    return negative ? -v : v;
}

std::uint32_t asUnsigned(long long v) { return std::uint32_t(v); }

// A frame ID as one number (0 for an ID that is not four bytes long), so that a
// frame is told by one comparison rather than a string compare per known ID.
constexpr std::uint32_t code(const char (&id)[5]) {
    return (std::uint32_t(std::uint8_t(id[0])) << 24) | (std::uint32_t(std::uint8_t(id[1])) << 16) |
           (std::uint32_t(std::uint8_t(id[2])) << 8) | std::uint32_t(std::uint8_t(id[3]));
}

std::uint32_t frameCode(const Frame* frame) {
    const TagLib::ByteVector id = frame->frameID();
    if (id.size() != 4) return 0;
    const auto* d = reinterpret_cast<const std::uint8_t*>(id.data());
    return (std::uint32_t(d[0]) << 24) | (std::uint32_t(d[1]) << 16) | (std::uint32_t(d[2]) << 8) | std::uint32_t(d[3]);
}

bool isCandidate(std::uint32_t id) {
    switch (id) {
    case code("TALB"): case code("TIT2"): case code("TIT3"): case code("TOPE"):
    case code("TPE1"): case code("TPE2"): case code("TPE3"): case code("TPE4"): return true;
    default: return false;
    }
}

bool declaredLatin1(const Frame* frame) {
    auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame);
    if (text) return text->textEncoding() == TagLib::String::Latin1;
    if (auto* lyrics = dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame))
        return lyrics->textEncoding() == TagLib::String::Latin1;
    return true;
}

ns::Bytes bytesOf(const TagLib::ByteVector& v) { return ns::Bytes(v.data(), v.data() + v.size()); }

void readID3v2(TagLib::ID3v2::Tag& tag, ZeltoMediaTags& tags) {
    const auto& frames = tag.frameList();

    // Pass 1: the longest candidate text decides whether the tag's Latin-1 is really
    // Windows-1251. Each frame's ID and candidate text are kept for pass 2.
    bool cp1251 = false;
    std::size_t longest = 0;
    std::vector<std::uint32_t> ids;
    std::vector<TagLib::String> texts;
    ids.reserve(frames.size());
    texts.reserve(frames.size());
    for (const Frame* frame : frames) {
        ids.push_back(frameCode(frame));
        texts.emplace_back();
        if (!isCandidate(ids.back())) continue;
        texts.back() = frame->toString();
        const TagLib::String& text = texts.back();
        if (text.size() > longest) {
            longest = text.size();
            cp1251 = probablyCP1251(text);
        }
    }
    // A frame declared as Unicode cannot hold mis-declared code-page bytes.
    auto text = [&](const Frame* frame, const TagLib::String& s) {
        return fromTagString(s, cp1251 && declaredLatin1(frame));
    };

    enum class Source { None, TPE1, TPE3, TPE4, Other };
    Source singerSource = Source::None;
    enum class Picture { None, APIC, GEOB };
    Picture pictureSource = Picture::None;
    int pictureType = 0;

    std::size_t at = 0;
    for (const Frame* frame : frames) {
        const std::uint32_t id = ids[at];
        const TagLib::String& candidate = texts[at];
        ++at;
        if (id == code("APIC")) {
            auto* apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
            if (!apic) continue;
            int type = int(apic->type());
            if (type < 0 || type > 20 || !((ZeltoMediaTagReader::AcceptedPictureTypes >> type) & 1)) continue;
            if (frame->size() >= ZeltoMediaTagReader::MaxPictureSize) continue; // the size in the frame header
            bool take = !tags.artwork ||
                        (pictureSource == Picture::APIC && (pictureType == 0 || type < pictureType));
            if (take) {
                tags.artwork = bytesOf(apic->picture());
                pictureSource = Picture::APIC;
                pictureType = type;
            }
        } else if (id == code("GEOB")) {
            auto* geob = dynamic_cast<const TagLib::ID3v2::GeneralEncapsulatedObjectFrame*>(frame);
            if (!geob || tags.artwork) continue;
            TagLib::String mime = geob->mimeType();
            if (mime != "image/png" && mime != "image/jpeg") continue;
            if (geob->object().size() >= ZeltoMediaTagReader::MaxPictureSize) continue;
            tags.artwork = bytesOf(geob->object());
            pictureSource = Picture::GEOB;
        } else if (id == code("POPM")) {
            auto* popm = dynamic_cast<const TagLib::ID3v2::PopularimeterFrame*>(frame);
            if (!popm || tags.rating) continue;
            tags.rating = std::min(1.0f, float(popm->rating()) / 255.0f);
            tags.counter = std::uint32_t(popm->counter());
        } else if (id == code("TALB")) {
            if (!tags.album) tags.album = text(frame, candidate);
        } else if (id == code("TDRC")) {
            if (!tags.year) tags.year = asUnsigned(leadingInteger(frame->toString().to8Bit(true)));
        } else if (id == code("TIT2")) {
            if (!tags.title) tags.title = text(frame, candidate);
        } else if (id == code("TOPE")) {
            if (!tags.singer) {
                tags.singer = text(frame, candidate);
                singerSource = Source::Other;
            }
        } else if (id == code("TPE1") || id == code("TPE3") || id == code("TPE4")) {
            Source source = id == code("TPE1") ? Source::TPE1 : id == code("TPE3") ? Source::TPE3 : Source::TPE4;
            bool take = false;
            if (!tags.singer)
                take = true;
            else if (singerSource == Source::TPE1)
                take = false;
            else if (source == Source::TPE1)
                take = true;
            else if (source == Source::TPE3 && singerSource == Source::TPE4)
                take = true;
            if (take) {
                tags.singer = text(frame, candidate);
                singerSource = source;
            }
        } else if (id == code("TPE2")) {
            tags.artist = text(frame, candidate);
        } else if (id == code("TRCK")) {
            if (!tags.track) tags.track = asUnsigned(leadingInteger(frame->toString().to8Bit(true)));
        } else if (id == code("USLT")) {
            auto* uslt = dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame);
            if (uslt && !tags.lyrics) tags.lyrics = text(frame, uslt->text());
        }
    }
}

// The tag's pictures that the demuxer shows as streams of their own, or unknown
// for a picture frame it may see otherwise.
int streamPictures(TagLib::ID3v2::Tag& tag) {
    int count = 0;
    for (const Frame* frame : tag.frameList()) {
        if (frameCode(frame) != code("APIC")) continue;
        auto* apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
        if (!apic || apic->picture().isEmpty()) return av::kPicturesUnknown;
        std::string mime = ns::strings::lowercase(apic->mimeType().to8Bit(true));
        if (mime != "image/jpeg" && mime != "image/jpg" && mime != "image/png") return av::kPicturesUnknown;
        ++count;
    }
    return count;
}

void readID3v1(TagLib::ID3v1::Tag& tag, ZeltoMediaTags& tags) {
    TagLib::String title = tag.title(), artist = tag.artist(), album = tag.album();
    bool cp1251 = probablyCP1251(title) || probablyCP1251(artist) || probablyCP1251(album);
    tags.title = fromTagString(title, cp1251);
    tags.artist = fromTagString(artist, cp1251);
    tags.singer = tags.artist;
    tags.album = fromTagString(album, cp1251);
    tags.year = tag.year();
    tags.track = tag.track();
}

ns::Bytes pictureOf(const ns::Value& v) {
    if (v.isData()) return v.asData();
    if (v.isDict() && v["data"].isData()) return v["data"].asData();
    return {};
}

void readITunes(const std::string& path, ns::Ref<av::Asset> asset, ZeltoMediaTags& tags) {
    if (!asset) asset = av::URLAsset::assetWithPath(path);
    if (!asset) return;
    // The file's dates carry no zone; they are read as UTC, so the year is taken in UTC.
    auto yearOf = [](const ns::Date& d) {
        ns::Calendar calendar;
        calendar.setTimeZone(ns::TimeZone::UTC());
        return std::uint32_t(calendar.components(ns::CalendarUnitYear, d).year());
    };
    auto takePicture = [&](const ns::Bytes& data) {
        // The same cap as for ID3 pictures: large covers are not copied out of the file.
        if (!data.empty() && data.size() < ZeltoMediaTagReader::MaxPictureSize) tags.artwork = data;
    };
    for (const auto& item : asset->metadataForFormat(av::MetadataFormatiTunesMetadata)) {
        if (item->keySpace() == av::MetadataKeySpaceiTunes && item->key().isInteger()) {
            std::uint32_t key = std::uint32_t(item->key().asInt());
            if (key == av::fourCC("\xA9" "day")) {
                if (!tags.year)
                    if (auto d = item->dateValue()) tags.year = yearOf(*d);
            } else if (key == av::fourCC("trkn")) {
                if (auto n = item->numberValue()) {
                    tags.track = std::uint32_t(*n);
                } else {
                    ns::Bytes data = item->dataValue();
                    if (data.size() == 8)
                        tags.track = (std::uint32_t(data[0]) << 24) | (std::uint32_t(data[1]) << 16) |
                                     (std::uint32_t(data[2]) << 8) | std::uint32_t(data[3]);
                }
            } else if (key == av::fourCC("\xA9lyr")) {
                tags.lyrics = item->stringValue();
            } else if (key == av::fourCC("aART")) {
                tags.artist = item->stringValue();
            } else if (key == av::fourCC("covr")) {
                takePicture(item->dataValue());
            }
        }
        const std::string& common = item->commonKey();
        if (common == av::MetadataCommonKeyTitle && item->value().isString()) {
            tags.title = item->stringValue();
        } else if (common == av::MetadataCommonKeyAlbumName && item->value().isString()) {
            tags.album = item->stringValue();
        } else if (common == av::MetadataCommonKeyArtist && item->value().isString()) {
            tags.singer = item->stringValue();
        } else if (common == av::MetadataCommonKeyCreationDate) {
            if (auto d = item->dateValue()) tags.year = yearOf(*d);
        } else if (common == av::MetadataCommonKeyArtwork) {
            takePicture(pictureOf(item->value()));
        }
    }
}

void trim(std::optional<std::string>& s) {
    if (!s) return;
    const auto& set = ZeltoMediaTagReader::tagTrimCharacterSet();
    // Most texts start and end in a kept ASCII character: nothing to cut, nothing to copy.
    auto kept = [&](char c) { return std::uint8_t(c) < 0x80 && !set.characterIsMember(std::uint8_t(c)); };
    if (!s->empty() && kept(s->front()) && kept(s->back())) return;
    *s = ns::strings::trimming(*s, set);
}

} // namespace

bool ZeltoMediaTagReader::isProbablyCP1251(const std::string& text) {
    return probablyCP1251(TagLib::String(text, TagLib::String::UTF8));
}

std::string ZeltoMediaTagReader::textFromTagString(const std::string& text, bool cp1251) {
    return fromTagString(TagLib::String(text, TagLib::String::UTF8), cp1251);
}

const ns::CharacterSet& ZeltoMediaTagReader::tagTrimCharacterSet() {
    static const ns::CharacterSet set = [] {
        ns::CharacterSet s = ns::CharacterSet::whitespaceAndNewlineCharacterSet();
        s.formUnionWithCharacterSet(ns::CharacterSet::illegalCharacterSet());
        s.formUnionWithCharacterSet(ns::CharacterSet::controlCharacterSet());
        return s;
    }();
    return set;
}

ZeltoMediaTags ZeltoMediaTagReader::readTagsFromFile(const std::string& path, const ns::Ref<av::Asset>& asset,
                                                     std::optional<av::MP3StreamFacts>* streamFacts) {
    ZeltoMediaTags tags;
    if (streamFacts) streamFacts->reset();
    ReadOnlyFileStream stream(path);
    if (stream.isOpen()) {
        int pictures = av::kPicturesUnknown;
        {
            // Nothing but the tags: TagLib parses no audio frames.
            TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
            if (file.isValid()) {
                if (file.hasID3v2Tag()) {
                    readID3v2(*file.ID3v2Tag(), tags);
                    pictures = streamPictures(*file.ID3v2Tag());
                } else if (file.hasID3v1Tag()) {
                    readID3v1(*file.ID3v1Tag(), tags);
                }
            }
        }
        if (streamFacts && stream.length() > 0) {
            auto readAt = [&stream](std::uint64_t offset, std::uint8_t* out, std::size_t n) {
                return stream.readAt(offset, out, n);
            };
            *streamFacts = av::readMP3StreamFacts(path, std::uint64_t(stream.length()), readAt, pictures);
        }
    }
    if (!tags.title && lowerExtension(path) == "m4a") readITunes(path, asset, tags);
    trim(tags.title);
    trim(tags.singer);
    trim(tags.artist);
    trim(tags.album);
    trim(tags.lyrics);
    return tags;
}

ns::Value ZeltoMediaTagReader::tagsForPath(const std::string& path) {
    ZeltoMediaEngine::assertEngineThread();
    if (lowerExtension(path) != "mp3") return ns::Value();
    std::optional<av::MP3StreamFacts> facts;
    ZeltoMediaTags tags = readTagsFromFile(path, nullptr, &facts);
    double duration = 0;
    if (facts) {
        duration = facts->duration.seconds();
    } else {
        auto asset = av::URLAsset::assetWithPath(path);
        duration = asset && asset->duration().isValid() ? asset->duration().seconds() : 0;
    }
    std::string title = tags.title.value_or("");
    if (title.empty()) title = std::filesystem::path(path).stem().string();
    std::string artist = tags.singer && !tags.singer->empty() ? *tags.singer : tags.artist.value_or("");
    return ns::Value::dict({{TitleTag, title},
                            {AlbumTag, tags.album.value_or("")},
                            {ArtistTag, artist},
                            {DurationTag, duration}});
}
