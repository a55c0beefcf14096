#include "medialibrary/ZeltoMediaTagWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/popularimeterframe.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <regex>
#include <set>
#include <signal.h>
#include <vector>

#include "medialibrary/ZeltoMediaTagReader.h"

namespace {

namespace fs = std::filesystem;
using TagLib::ID3v2::Frame;

ns::Error writeError(const std::string& path, const std::string& why, std::int64_t code = ns::FileWriteUnknownError) {
    return ns::Error(ns::CocoaErrorDomain, code,
                     ns::Value::dict({{ns::LocalizedDescriptionKey, why}, {ns::FilePathErrorKey, path}}));
}

TagLib::String utf8(const std::string& s) { return TagLib::String(s, TagLib::String::UTF8); }

std::vector<Frame*> framesWithID(TagLib::ID3v2::Tag& tag, const char* id) {
    std::vector<Frame*> out;
    const auto& map = tag.frameListMap();
    auto it = map.find(TagLib::ByteVector(id, 4));
    if (it != map.end())
        for (Frame* f : it->second) out.push_back(f);
    return out;
}

void removeAll(TagLib::ID3v2::Tag& tag, const char* id) {
    for (Frame* f : framesWithID(tag, id)) tag.removeFrame(f, true);
}

long long leadingInteger(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    long long v = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 0xffffffffLL; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

// Keeps the frames of a number field when the first of them already says the
// number (a full date or "3/12" is more than the library holds).
bool keepsNumber(TagLib::ID3v2::Tag& tag, const char* id, std::uint32_t value) {
    auto frames = framesWithID(tag, id);
    if (frames.empty() || value == 0) return false;
    return leadingInteger(frames.front()->toString().to8Bit(true)) == (long long)value;
}

// The pictures the reader would take as artwork.
bool takeableAsArtwork(const Frame* frame) {
    auto* apic = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (!apic) return false;
    int type = int(apic->type());
    if (type < 0 || type > 20 || !((ZeltoMediaTagReader::AcceptedPictureTypes >> type) & 1)) return false;
    return frame->size() < ZeltoMediaTagReader::MaxPictureSize;
}

void setTextFrame(TagLib::ID3v2::Tag& tag, const char* id, const std::string& text) {
    removeAll(tag, id);
    if (text.empty()) return;
    auto* frame = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(id, 4), TagLib::String::UTF8);
    frame->setText(utf8(text));
    tag.addFrame(frame);
}

TagLib::String latin1String(const std::string& text) {
    TagLib::String s = utf8(text);
    std::string bytes;
    bytes.reserve(s.size());
    for (auto it = s.begin(); it != s.end(); ++it) bytes.push_back(unsigned(*it) > 0xFF ? '?' : char(unsigned(*it)));
    return TagLib::String(bytes, TagLib::String::Latin1);
}

bool copyFile(const std::string& from, const std::string& to, mode_t mode, ns::Error* error) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        if (error) *error = ns::Error::posix(errno, from);
        return false;
    }
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode & 07777);
    if (out < 0) {
        if (error) *error = ns::Error::posix(errno, to);
        ::close(in);
        return false;
    }
    std::vector<char> buf(1 << 16);
    bool ok = true;
    while (ok) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = ns::Error::posix(errno, from);
            ok = false;
            break;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buf.data() + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w < 0) {
                if (error) *error = ns::Error::posix(errno, to);
                ok = false;
                break;
            }
            done += w;
        }
    }
    ::fchmod(out, mode & 07777);
    if (::close(out) != 0 && ok) {
        if (error) *error = ns::Error::posix(errno, to);
        ok = false;
    }
    ::close(in);
    return ok;
}

bool syncFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::mutex inFlightMutex;
std::set<std::string> inFlight; // working copies this process is writing now

std::string temporaryPathBeside(const fs::path& target) {
    static std::mt19937_64 rng{std::random_device{}()};
    static std::mutex m;
    std::lock_guard lock(m);
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", (unsigned long long)rng());
    // Hidden and without a media extension, so no scan takes a left-over copy for
    // media; the writer's process id tells a sweep whether anyone still writes it.
    return (target.parent_path() /
            ("." + target.filename().string() + "." + std::to_string(::getpid()) + "-" + suffix + ".tagwrite"))
        .string();
}

// Registers a working copy for as long as it is being written.
struct InFlight {
    std::string path;
    explicit InFlight(std::string p) : path(std::move(p)) {
        std::lock_guard lock(inFlightMutex);
        inFlight.insert(path);
    }
    ~InFlight() {
        std::lock_guard lock(inFlightMutex);
        inFlight.erase(path);
    }
};

void applyID3v2(TagLib::ID3v2::Tag& tag, const ZeltoMediaTags& t, unsigned fields) {
    using W = ZeltoMediaTagWriter;
    const std::uint32_t year = t.year.value_or(0), track = t.track.value_or(0);
    const bool keepYear = (fields & W::Year) && keepsNumber(tag, "TDRC", year);
    const bool keepTrack = (fields & W::Track) && keepsNumber(tag, "TRCK", track);

    if (fields & W::Title) removeAll(tag, "TIT2");
    if (fields & W::Singer) removeAll(tag, "TPE1");
    if (fields & W::Artist) removeAll(tag, "TPE2");
    if (fields & W::Album) removeAll(tag, "TALB");
    if (fields & W::Popularity) removeAll(tag, "POPM");
    if ((fields & W::Year) && !keepYear) removeAll(tag, "TDRC");
    if ((fields & W::Track) && !keepTrack) removeAll(tag, "TRCK");
    if (fields & W::Lyrics) removeAll(tag, "USLT");
    if (fields & W::Artwork)
        for (Frame* f : framesWithID(tag, "APIC"))
            if (takeableAsArtwork(f)) tag.removeFrame(f, true);

    if (fields & W::Title) setTextFrame(tag, "TIT2", t.title.value_or(""));
    if (fields & W::Singer) setTextFrame(tag, "TPE1", t.singer.value_or(""));
    if (fields & W::Artist) setTextFrame(tag, "TPE2", t.artist.value_or(""));
    if (fields & W::Popularity) {
        auto* popm = new TagLib::ID3v2::PopularimeterFrame;
        popm->setEmail("");
        popm->setCounter(t.counter.value_or(0));
        float r = std::clamp(t.rating.value_or(0.0f), 0.0f, 1.0f);
        popm->setRating(int(r * 255.0f));
        tag.addFrame(popm);
    }
    if (fields & W::Album) setTextFrame(tag, "TALB", t.album.value_or(""));
    if ((fields & W::Year) && !keepYear && year) setTextFrame(tag, "TDRC", std::to_string(year));
    if ((fields & W::Track) && !keepTrack && track) setTextFrame(tag, "TRCK", std::to_string(track));
    if ((fields & W::Lyrics) && t.lyrics) {
        auto* uslt = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
        uslt->setLanguage(TagLib::ByteVector(3, '\0'));
        uslt->setDescription("");
        uslt->setText(utf8(*t.lyrics));
        tag.addFrame(uslt);
    }
    if ((fields & W::Artwork) && t.artwork && !t.artwork->empty()) {
        auto* apic = new TagLib::ID3v2::AttachedPictureFrame;
        apic->setTextEncoding(TagLib::String::UTF8);
        apic->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
        apic->setMimeType(ZeltoMediaTagWriter::mimeTypeForImageData(*t.artwork));
        apic->setDescription("");
        apic->setPicture(TagLib::ByteVector(reinterpret_cast<const char*>(t.artwork->data()),
                                            static_cast<unsigned>(t.artwork->size())));
        tag.addFrame(apic);
    }
}

void applyID3v1(TagLib::ID3v1::Tag& tag, const ZeltoMediaTags& t, unsigned fields) {
    using W = ZeltoMediaTagWriter;
    if (fields & W::Title) tag.setTitle(latin1String(t.title.value_or("")));
    if (fields & W::Singer) tag.setArtist(latin1String(t.singer.value_or("")));
    if (fields & W::Album) tag.setAlbum(latin1String(t.album.value_or("")));
    if (fields & W::Year) tag.setYear(t.year.value_or(0));
    if (fields & W::Track) tag.setTrack(t.track.value_or(0));
}

} // namespace

std::string ZeltoMediaTagWriter::mimeTypeForImageData(const ns::Bytes& d) {
    auto starts = [&](std::initializer_list<std::uint8_t> sig, std::size_t at = 0) {
        if (d.size() < at + sig.size()) return false;
        return std::equal(sig.begin(), sig.end(), d.begin() + std::ptrdiff_t(at));
    };
    if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return "image/png";
    if (starts({0xFF, 0xD8, 0xFF})) return "image/jpeg";
    if (starts({'G', 'I', 'F', '8'})) return "image/gif";
    if (starts({'R', 'I', 'F', 'F'}) && starts({'W', 'E', 'B', 'P'}, 8)) return "image/webp";
    if (starts({'B', 'M'})) return "image/bmp";
    return "image/png";
}

std::string ZeltoMediaTagWriter::latin1Text(const std::string& text) { return latin1String(text).to8Bit(true); }

bool ZeltoMediaTagWriter::isStaleWorkingCopy(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    static const std::regex pattern(R"(^\..+\.(?:(\d{1,9})-)?[0-9a-f]{16}\.tagwrite$)");
    std::smatch m;
    if (!std::regex_match(name, m, pattern)) return false;
    // Copies named without a writer come from before writers were named: nobody writes them.
    if (!m[1].matched) return true;
    pid_t pid = static_cast<pid_t>(std::stol(m[1].str()));
    if (pid == ::getpid()) {
        std::lock_guard lock(inFlightMutex);
        return !inFlight.count(path);
    }
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool ZeltoMediaTagWriter::writeTagsToFile(const std::string& path, const ZeltoMediaTags& tags, unsigned fields,
                                          ns::Error* error) {
    std::error_code ec;
    fs::path target = fs::canonical(path, ec);
    if (ec) {
        if (error) *error = ns::Error::posix(ec.value(), path);
        return false;
    }
    std::string ext = target.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext != ".mp3") {
        if (error) *error = writeError(path, "Tags are written into MP3 files only.", ns::FileWriteInvalidFileNameError);
        return false;
    }
    struct stat st;
    if (::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = ns::Error::posix(errno ? errno : EISDIR, path);
        return false;
    }

    static std::once_flag utf8Default;
    std::call_once(utf8Default,
                   [] { TagLib::ID3v2::FrameFactory::instance()->setDefaultTextEncoding(TagLib::String::UTF8); });

    std::string temp = temporaryPathBeside(target);
    InFlight writing(temp);
    if (!copyFile(target.string(), temp, st.st_mode, error)) {
        ::unlink(temp.c_str());
        return false;
    }
    bool saved = false;
    {
        TagLib::MPEG::File file(temp.c_str(), false);
        if (file.isValid()) {
            applyID3v2(*file.ID3v2Tag(true), tags, fields);
            applyID3v1(*file.ID3v1Tag(true), tags, fields);
            saved = file.save(TagLib::MPEG::File::ID3v1 | TagLib::MPEG::File::ID3v2, TagLib::File::StripNone,
                              TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate);
        }
    }
    if (!saved) {
        ::unlink(temp.c_str());
        if (error) *error = writeError(path, "The tags could not be saved.");
        return false;
    }
    if (!syncFile(temp) || ::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        if (error) *error = ns::Error::posix(err ? err : EIO, path);
        return false;
    }
    // The rename itself reaches the disk with its folder.
    int dirFd = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}
