#include "medialibrary/NSString+ZeltoMediaUtils.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>

#include "foundation/Container.h"
#include "foundation/Digest.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "foundation/UUID.h"

namespace {

// The folders a home folder implies, worked out once per home: the comparison
// of a large library asks for them for every file. The container can change
// under tests, so they are found again when the home folder differs.
struct HomeFolders {
    std::string home, root, app;
};

const HomeFolders& homeFolders() {
    thread_local HomeFolders cached;
    std::string home = ns::Container::homeDirectory();
    if (home != cached.home || cached.root.empty()) {
        // <base>/Applications/<UUID>: the root is the home folder's parent.
        cached.root = ns::strings::deletingLastPathComponent(home);
        auto docs = ns::SearchPathForDirectoriesInDomains(ns::DocumentDirectory, ns::UserDomainMask, true);
        std::string d = docs.empty() ? std::string() : docs.front();
        auto pos = d.find("/Documents");
        cached.app = pos == std::string::npos ? d : d.substr(0, pos);
        cached.home = std::move(home);
    }
    return cached;
}

std::string applicationsRoot() { return homeFolders().root; }

bool beginsWith(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

std::string ZeltoMediaUtils::appFolder() { return homeFolders().app; }

std::string ZeltoMediaUtils::pathRelativeToApplication(const std::string& path) {
    std::string root = applicationsRoot() + "/";
    if (root.size() < 2 || !beginsWith(path, root)) return path;
    // Skip the container's identifier folder, whichever container recorded it.
    auto slash = path.find('/', root.size());
    if (slash == std::string::npos) return path;
    return path.substr(slash);
}

std::string ZeltoMediaUtils::absolutePathFromRelativeToApplication(const std::string& path) {
    std::string root = applicationsRoot() + "/";
    if (beginsWith(path, root)) return path;
    return ns::strings::appendingPathComponent(appFolder(), path);
}

std::string ZeltoMediaUtils::MD5(const std::string& text) { return ns::Digest::md5Hex(text); }

std::string ZeltoMediaUtils::uniqueString() { return ns::UUID().UUIDString(); }

std::string ZeltoMediaUtils::normalized(const std::string& text) {
    // ASCII is its own canonical form; most paths are, and they are compared by the thousand.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return text;
    return ns::strings::precomposedStringWithCanonicalMapping(text);
}

bool ZeltoMediaUtils::isSamePath(const std::string& a, const std::string& b) {
    return a == b || normalized(a) == normalized(b);
}

bool ZeltoMediaUtils::isPathInFolder(const std::string& path, const std::string& folder) {
    std::string p = normalized(path), f = normalized(folder);
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    if (p == f) return true;
    return beginsWith(p, f == "/" ? f : f + "/");
}

int ZeltoMediaUtils::mediaUnknownCompare(const std::string& a, const std::string& b) {
    bool ua = a == ZeltoMediaUnknownTitleMarker, ub = b == ZeltoMediaUnknownTitleMarker;
    if (ua && !ub) return ns::OrderedDescending;
    if (!ua && ub) return ns::OrderedAscending;
    return ns::strings::caseInsensitiveCompare(a, b);
}

void ZeltoMediaUtils::registerComparators() {
    static std::once_flag once;
    std::call_once(once, [] {
        ns::SortDescriptor::registerComparator("mediaUnknownCompare:", [](const ns::Value& a, const ns::Value& b) {
            if (a.isString() && b.isString()) return mediaUnknownCompare(a.asString(), b.asString());
            return ns::SortDescriptor::compareAny(a, b, ns::SortDescriptor::Comparator::CaseInsensitiveCompare);
        });
    });
}

bool ZeltoMediaUtils::fileFacts(const std::string& path, ns::Date* modified, std::uint64_t* size) {
    struct statx sx {};
    if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0) return false;
    if (modified) *modified = ns::Date::fromUnix(static_cast<double>(sx.stx_mtime.tv_sec) + sx.stx_mtime.tv_nsec / 1e9);
    if (size) *size = static_cast<std::uint64_t>(static_cast<std::int64_t>(sx.stx_size));
    return true;
}

bool ZeltoMediaUtils::itemFileFacts(const std::string& path, bool m3u8, ns::Date* modified, std::uint64_t* size) {
    if (!fileFacts(path, modified, size)) return false;
    if (m3u8 && size) *size = folderTotal(ns::strings::deletingPathExtension(path));
    return true;
}

std::uint64_t ZeltoMediaUtils::folderTotal(const std::string& folder) {
    auto& fm = ns::FileManager::defaultManager();
    ns::Error error;
    std::uint64_t total = 0;
    // A file that is gone counts as empty.
    for (auto& n : fm.contentsOfDirectoryAtPath(folder, &error))
        total += static_cast<std::uint64_t>(
            fm.attributesOfItemAtPath(ns::strings::appendingPathComponent(folder, n))[ns::FileSize].asInt());
    return total;
}

std::string ZeltoMediaUtils::groupingTitle(const std::optional<std::string>& title) {
    std::string t = title ? ns::strings::trimmingWhitespaceAndNewlines(*title) : std::string();
    return t.empty() ? std::string(ZeltoMediaUnknownTitleMarker) : t;
}
