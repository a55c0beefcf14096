/*
 * Sorts file names into download categories by their extension, using one process-wide table that
 * maps a lower-case extension to a small dictionary holding its type number. The table is filled
 * on first use, and its playlist entry is set again on each request for the table. Lookups by name
 * and lists by type both go through that request first, then take the shared mutex to read. The
 * string functions build on the lists and only join their results.
 */
#include "downloads/logic/BPDownloadFileTypes.h"

#include <mutex>

#include "downloads/logic/BPDownloadServices.h"
#include "foundation/PathUtilities.h"

namespace {

// A function-local static is built on the first call, so the mutex is ready even for code that
// runs during static initialisation.
std::mutex& tableMutex() {
    static std::mutex m;
    return m;
}

ns::Value::Dictionary& table() {
    static ns::Value::Dictionary t;
    return t;
}

// Puts the separator only between items: "mp3" and "wav" with ", " give "mp3, wav", and an empty
// list gives an empty string.
std::string join(const std::vector<std::string>& items, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += separator;
        out += items[i];
    }
    return out;
}

} // namespace

// Takes the mutex itself, and std::mutex is not recursive: a caller that already holds it would
// deadlock, so the functions below call this before they lock. The result refers to the shared
// table and is not a copy.
const ns::Value::Dictionary& BPDownloadFileTypes::fileTypesForDownloading() {
    std::lock_guard lock(tableMutex());
    auto& t = table();
    if (t.empty()) {
        auto add = [&](BPDownloadFileType type, std::initializer_list<const char*> exts) {
            // The extension is the key, so one listed under two types would keep the type added
            // last.
            for (const char* e : exts) t[e] = ns::Value::dict({{"type", std::int32_t(type)}});
        };
        add(BPDownloadFileTypeVideo, {"mp4", "m4v", "mov", "3gp", "3g2", "flv", "mkv", "f4v", "mpv", "avi",
                                      "divx", "wmv", "dv", "gxf", "mpeg", "mpg", "mpeg4", "m2p", "m2v", "mt2s",
                                      "m2ts", "mts", "mxf", "ogm", "ogv", "vob", "webm", "rm"});
        add(BPDownloadFileTypeImage, {"png", "jpg", "jpeg", "bmp", "gif"});
        add(BPDownloadFileTypeArchive, {"zip", "rar", "gzip", "tar", "cbr", "cbz", "toc"});
        add(BPDownloadFileTypeAudio, {"aiff", "mp3", "wav", "m4a", "m4b", "aac", "ape", "wma", "flac", "ogg"});
        add(BPDownloadFileTypeWebPage, {"htm", "html"});
        add(BPDownloadFileTypeDocument, {"doc", "docx", "pdf", "rtf", "txt", "xls", "xlsx", "pps", "ppsx", "ppt",
                                         "pptx", "pages", "webarchive", "key", "numbers"});
    }
    // Playlists only where the system plays them (asked each time: a test may change it).
    if (BPDownloadServices::shared()->isIOS5AndNewer())
        t["m3u8"] = ns::Value::dict({{"type", std::int32_t(BPDownloadFileTypeVideo)}});
    else
        t.erase("m3u8");
    return t;
}

BPDownloadFileType BPDownloadFileTypes::typeOfFile(const std::optional<std::string>& name) {
    if (!name) return BPDownloadFileTypeNone;
    std::string lowerName = *name;
    // The cast matters for non-ASCII bytes, since std::tolower is undefined for negative values
    // other than EOF.
    for (auto& c : lowerName) c = char(std::tolower(static_cast<unsigned char>(c)));
    std::string key = ns::strings::pathExtension(lowerName);
    // Lets a bare extension be asked for: "Clip.MP4" is looked up as "mp4", and so is plain "MP4",
    // which has no extension of its own.
    if (key.empty()) key = lowerName;
    const auto& t = fileTypesForDownloading();
    std::lock_guard lock(tableMutex());
    auto it = t.find(key);
    if (it == t.end()) return BPDownloadFileTypeNone;
    return BPDownloadFileType(it->second["type"].asInt(0));
}

// Scans the whole table, so the video list includes "m3u8" only while the system check allows it.
std::vector<std::string> BPDownloadFileTypes::fileExtensionsForType(BPDownloadFileType type) {
    const auto& t = fileTypesForDownloading();
    std::lock_guard lock(tableMutex());
    std::vector<std::string> out;
    for (const auto& [ext, entry] : t)
        if (entry["type"].asInt(-1) == type) out.push_back(ext);
    return out;
}

std::vector<std::string> BPDownloadFileTypes::videoFileExtensionsForDownloading() {
    return fileExtensionsForType(BPDownloadFileTypeVideo);
}

std::vector<std::string> BPDownloadFileTypes::audioFileExtensionsForDownloading() {
    return fileExtensionsForType(BPDownloadFileTypeAudio);
}

std::string BPDownloadFileTypes::videoExtensionsString(const std::string& separator) {
    return join(videoFileExtensionsForDownloading(), separator);
}

std::string BPDownloadFileTypes::audioExtensionsString(const std::string& separator) {
    return join(audioFileExtensionsForDownloading(), separator);
}

// Returns one list alone when the other is empty, so that no separator is left dangling at either
// end.
std::string BPDownloadFileTypes::videoAudioExtensionsString(const std::string& separator) {
    std::string video = videoExtensionsString(separator), audio = audioExtensionsString(separator);
    if (video.empty()) return audio;
    if (audio.empty()) return video;
    return video + separator + audio;
}
