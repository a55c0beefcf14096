#include "media/MediaLibrary.h"

#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <taglib/mpegfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/popularimeterframe.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "foundation/Log.h"
#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "media/MediaItemArtwork.h"
#include "media/MetadataItem.h"
#include "media/URLAsset.h"

namespace av {

namespace fs = std::filesystem;

namespace {

std::string lowerExtension(const std::string& path) {
    std::string ext = fs::path(path).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

std::int64_t mtimeOf(const struct stat& st) { return std::int64_t(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec; }

ns::Date dateOfNs(std::int64_t ns) { return ns::Date::fromUnix(double(ns) / 1e9); }

std::string defaultFolder() {
    if (const char* env = std::getenv("TROVANE_MUSIC_LIBRARY")) return env;
    if (const char* home = std::getenv("HOME")) {
        std::error_code ec;
        fs::path music = fs::path(home) / "Music";
        if (fs::is_directory(music, ec)) return music.string();
    }
    return "";
}

// Stars from a popularimeter rating, as the common players map them (1, 64, 128, 196, 255).
int starsFromPopularimeter(int rating) {
    if (rating <= 0) return 0;
    if (rating < 32) return 1;
    if (rating < 96) return 2;
    if (rating < 160) return 3;
    if (rating < 224) return 4;
    return 5;
}

} // namespace

MediaLibrary::MediaLibrary() : folder_(defaultFolder()) {}

MediaLibrary::~MediaLibrary() { stopWatching(); }

ns::Ref<MediaLibrary> MediaLibrary::defaultMediaLibrary() { return ns::Singleton<MediaLibrary>::get(); }

bool MediaLibrary::isAudioExtension(const std::string& e) {
    static const char* const kAudio[] = {"mp3", "m4a", "aac", "wav", "aif", "aiff", "caf", "flac", "ogg", "oga", "opus", "wma"};
    return std::any_of(std::begin(kAudio), std::end(kAudio), [&](const char* a) { return e == a; });
}

bool MediaLibrary::isVideoExtension(const std::string& e) {
    static const char* const kVideo[] = {"mp4", "m4v", "mov"};
    return std::any_of(std::begin(kVideo), std::end(kVideo), [&](const char* v) { return e == v; });
}

std::uint64_t MediaLibrary::persistentIDForRelativePath(const std::string& relative) {
    // FNV-1a; kept below 2^63 so it survives a signed integer.
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : relative) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    h &= 0x7fffffffffffffffULL;
    return h ? h : 1;
}

void MediaLibrary::setFolder(const std::string& folder) {
    if (folder == folder_) return;
    bool watching = inotifyFd_ >= 0;
    stopWatching();
    folder_ = folder;
    bool hadSongs = !entries_.empty();
    entries_.clear();
    byID_.clear();
    scanned_ = false;
    refresh();
    if (lastModified_ && hadSongs) lastModified_ = std::max(*lastModified_, ns::Date::now());
    if (watching) watchFolders();
}

ns::Ref<ns::URL> MediaLibrary::assetURLForPath(const std::string& path) {
    if (!scanned_) refresh();
    for (const auto& [rel, e] : entries_)
        if (e.path == path)
            return ns::URL::URLWithString("ipod-library://item/item." + lowerExtension(path) +
                                          "?id=" + std::to_string(persistentIDForRelativePath(rel)));
    return nullptr;
}

std::string MediaLibrary::pathForAssetURL(const ns::Ref<ns::URL>& url) {
    if (!url || url->scheme() != AssetURLScheme) return "";
    if (!scanned_) refresh();
    std::string query = url->query();
    std::size_t at = query.find("id=");
    if (at == std::string::npos || (at > 0 && query[at - 1] != '&')) return "";
    std::uint64_t id = std::strtoull(query.c_str() + at + 3, nullptr, 10);
    auto it = byID_.find(id);
    if (it == byID_.end()) return "";
    auto e = entries_.find(it->second);
    return e == entries_.end() ? "" : e->second.path;
}

std::optional<ns::Date> MediaLibrary::lastModifiedDate() {
    if (inotifyFd_ < 0 || !scanned_) refresh();
    return lastModified_;
}

std::vector<ns::Ref<MediaItem>> MediaLibrary::items() {
    if (inotifyFd_ < 0 || !scanned_) refresh();
    std::vector<ns::Ref<MediaItem>> out;
    for (const auto& [rel, e] : entries_)
        if (e.item) out.push_back(e.item);
    return out;
}

bool MediaLibrary::reload() {
    bool changed = refresh();
    if (changed && notifyLevel_ > 0)
        ns::NotificationCenter::defaultCenter().post(MediaLibraryDidChangeNotification, ns::Value(self<MediaLibrary>()));
    return changed;
}

bool MediaLibrary::refresh() {
    bool first = !scanned_;
    scanned_ = true;
    std::map<std::string, Entry> next;
    std::int64_t newest = 0;
    struct stat st;
    if (!folder_.empty() && ::stat(folder_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        newest = mtimeOf(st);
        std::error_code ec;
        fs::recursive_directory_iterator it(folder_, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const fs::path& p = it->path();
            std::string name = p.filename().string();
            if (!name.empty() && name[0] == '.') {
                if (it->is_directory(ec)) it.disable_recursion_pending();
                continue;
            }
            if (::stat(p.c_str(), &st) != 0) continue;
            newest = std::max(newest, mtimeOf(st));
            if (!S_ISREG(st.st_mode)) continue;
            std::string ext = lowerExtension(name);
            if (!isAudioExtension(ext) && !isVideoExtension(ext)) continue;
            std::string rel = fs::relative(p, folder_, ec).string();
            if (ec) {
                ec.clear();
                continue;
            }
            Entry e;
            e.path = p.string();
            e.size = std::int64_t(st.st_size);
            e.mtimeNs = mtimeOf(st);
            next.emplace(rel, std::move(e));
        }
    }

    bool changed = next.size() != entries_.size();
    for (auto& [rel, e] : next) {
        auto old = entries_.find(rel);
        if (old != entries_.end() && old->second.size == e.size && old->second.mtimeNs == e.mtimeNs) {
            e.item = old->second.item;
            continue;
        }
        changed = true;
        e.item = readItem(e.path, rel, e.mtimeNs);
    }
    entries_ = std::move(next);
    byID_.clear();
    for (const auto& [rel, e] : entries_) byID_[persistentIDForRelativePath(rel)] = rel;

    if (folder_.empty()) {
        lastModified_.reset();
    } else if (first || !lastModified_) {
        lastModified_ = dateOfNs(newest);
    } else if (changed || newest > newestNs_) {
        ns::Date candidate = dateOfNs(newest);
        if (candidate.timeIntervalSinceReferenceDate() > lastModified_->timeIntervalSinceReferenceDate())
            lastModified_ = candidate;
        else
            lastModified_ = ns::Date::fromReference(std::max(ns::Date::now().timeIntervalSinceReferenceDate(),
                                                              lastModified_->timeIntervalSinceReferenceDate() + 0.001));
        changed = true;
    }
    newestNs_ = newest;
    return changed && !first;
}

ns::Ref<MediaItem> MediaLibrary::readItem(const std::string& path, const std::string& relative, std::int64_t mtimeNs) {
    ++reads_;
    auto asset = URLAsset::assetWithPath(path);
    if (!asset || !asset->isReadable()) {
        ns::log("Music library: skipping unreadable file {}", path);
        return nullptr;
    }
    std::string ext = lowerExtension(path);
    const ns::Value& raw = asset->rawMetadata();
    std::uint64_t id = persistentIDForRelativePath(relative);
    ns::Value p = ns::Value::dict();
    p[MediaItemPropertyPersistentID] = std::int64_t(id);
    p[MediaItemPropertyMediaType] = std::int64_t(isAudioExtension(ext) ? MediaTypeMusic : MediaTypeMovie);
    std::string title = raw["title"].asString();
    if (title.empty()) title = fs::path(path).stem().string();
    p[MediaItemPropertyTitle] = title;
    auto text = [&](const char* property, const char* key) {
        std::string v = raw[key].asString();
        if (!v.empty()) p[property] = v;
    };
    text(MediaItemPropertyAlbumTitle, "album");
    text(MediaItemPropertyArtist, "artist");
    text(MediaItemPropertyAlbumArtist, "album_artist");
    text(MediaItemPropertyGenre, "genre");
    text(MediaItemPropertyComposer, "composer");
    for (const auto& [key, value] : raw.asDict())
        if (key.rfind("lyrics", 0) == 0 && value.isString() && !value.asString().empty()) {
            p[MediaItemPropertyLyrics] = value;
            break;
        }
    if (asset->duration().isValid()) p[MediaItemPropertyPlaybackDuration] = asset->duration().seconds();
    auto pair = [&](const char* key, const char* number, const char* count) {
        std::string v = raw[key].asString();
        if (v.empty()) return;
        char* end = nullptr;
        long n = std::strtol(v.c_str(), &end, 10);
        if (end != v.c_str() && n > 0) p[number] = std::int64_t(n);
        if (end && *end == '/') {
            long c = std::strtol(end + 1, nullptr, 10);
            if (c > 0 && count) p[count] = std::int64_t(c);
        }
    };
    pair("track", MediaItemPropertyAlbumTrackNumber, MediaItemPropertyAlbumTrackCount);
    pair("disc", MediaItemPropertyDiscNumber, nullptr);
    std::string date = raw["date"].asString();
    if (!date.empty()) {
        long year = std::strtol(date.c_str(), nullptr, 10);
        if (year > 0) p[MediaItemPropertyYear] = std::int64_t(year);
        if (auto d = parseMetadataDate(date)) p[MediaItemPropertyReleaseDate] = *d;
    }
    if (!asset->embeddedPicture().empty())
        p[MediaItemPropertyArtwork] = ns::Value(ns::make<MediaItemArtwork>(asset->embeddedPicture()));
    if (ext == "mp3") {
        // Ratings live in the popularimeter frame, which FFmpeg does not read.
        TagLib::MPEG::File file(path.c_str(), false);
        if (file.isValid() && file.hasID3v2Tag()) {
            const auto& frames = file.ID3v2Tag()->frameListMap()["POPM"];
            if (!frames.isEmpty())
                if (auto* popm = dynamic_cast<TagLib::ID3v2::PopularimeterFrame*>(frames.front())) {
                    p[MediaItemPropertyRating] = std::int64_t(starsFromPopularimeter(popm->rating()));
                    p[MediaItemPropertyPlayCount] = std::int64_t(popm->counter());
                }
        }
    }
    auto url = ns::URL::URLWithString("ipod-library://item/item." + ext + "?id=" + std::to_string(id));
    p[MediaItemPropertyAssetURL] = ns::Value(url);
    p[MediaItemPropertyDateAdded] = dateOfNs(mtimeNs);
    return ns::make<MediaItem>(p);
}

void MediaLibrary::beginGeneratingLibraryChangeNotifications() {
    if (notifyLevel_++ > 0) return;
    if (!scanned_) refresh();
    watchFolders();
}

void MediaLibrary::endGeneratingLibraryChangeNotifications() {
    if (notifyLevel_ == 0) return;
    if (--notifyLevel_ == 0) stopWatching();
}

void MediaLibrary::watchFolders() {
    if (folder_.empty()) return;
    if (inotifyFd_ < 0) {
        inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotifyFd_ < 0) {
            ns::log("Music library: cannot watch {}: {}", folder_, std::strerror(errno));
            return;
        }
        loop_ = &ns::RunLoop::main();
        source_ = loop_->addFd(inotifyFd_, EPOLLIN, [this](std::uint32_t) { onWatchEvent(); });
    }
    const std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                               IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
    ::inotify_add_watch(inotifyFd_, folder_.c_str(), mask);
    std::error_code ec;
    fs::recursive_directory_iterator it(folder_, fs::directory_options::skip_permission_denied, ec), end;
    for (; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec)) ::inotify_add_watch(inotifyFd_, it->path().c_str(), mask);
}

void MediaLibrary::stopWatching() {
    if (inotifyFd_ < 0) return;
    if (loop_ && source_) loop_->removeFd(source_);
    ::close(inotifyFd_);
    inotifyFd_ = -1;
    source_ = 0;
    loop_ = nullptr;
}

void MediaLibrary::onWatchEvent() {
    alignas(struct inotify_event) char buf[8192];
    bool newFolder = false;
    while (true) {
        ssize_t n = ::read(inotifyFd_, buf, sizeof buf);
        if (n <= 0) break;
        for (char* p = buf; p < buf + n;) {
            auto* ev = reinterpret_cast<struct inotify_event*>(p);
            if ((ev->mask & IN_ISDIR) && (ev->mask & (IN_CREATE | IN_MOVED_TO))) newFolder = true;
            p += sizeof(struct inotify_event) + ev->len;
        }
    }
    if (newFolder) watchFolders();
    reload();
}

} // namespace av
