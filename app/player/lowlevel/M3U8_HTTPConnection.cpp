#include "player/lowlevel/M3U8_HTTPConnection.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>

#include "foundation/PathUtilities.h"
#include "foundation/ASCII.h"
#include "net/HTTPFileResponse.h"

namespace {

std::string realPath(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

ns::Ref<net::HTTPResponse> M3U8_HTTPConnection::httpResponseForMethod(const std::string& method, const std::string& uri) {
    if (method != "GET" && method != "HEAD") return nullptr;
    // Confined to the segment folder first (no "..", no links leading out).
    std::string path = filePathForURI(uri);
    if (path.empty()) return nullptr;
    if (ns::ascii::lowercased(ns::strings::pathExtension(path)) == "m3u8") {
        std::string above = ns::strings::deletingLastPathComponent(path) + "/../" + ns::strings::lastPathComponent(path);
        // From above the folder only the playlist being played, checked on the resolved path.
        std::string resolved = realPath(above);
        if (!resolved.empty() && !playlistPath_.empty() && resolved == realPath(playlistPath_) && isRegularFile(resolved))
            return ns::make<net::HTTPFileResponse>(resolved);
        // A sub-playlist kept in the segment folder under an ".m3u8" name is served from there.
    }
    if (!isRegularFile(path)) return nullptr;
    return ns::make<net::HTTPFileResponse>(path);
}
