#include "net/URLPath.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <vector>

#include "foundation/PercentEscapes.h"

namespace net {

namespace {

// realpath of path, or of its nearest existing ancestor with the rest appended.
// A name that exists but cannot be resolved (a dangling link) gives nothing.
std::optional<std::string> canonical(std::string path) {
    std::string rest;
    for (;;) {
        char buf[PATH_MAX];
        if (::realpath(path.c_str(), buf)) {
            std::string out = buf;
            if (!rest.empty()) out += (out == "/" ? "" : "/") + rest;
            return out;
        }
        if (errno != ENOENT) return std::nullopt;
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) return std::nullopt;
        std::size_t slash = path.rfind('/');
        if (slash == std::string::npos || path == "/") return std::nullopt;
        std::string last = path.substr(slash + 1);
        rest = rest.empty() ? last : last + "/" + rest;
        path = slash == 0 ? "/" : path.substr(0, slash);
    }
}

bool isUnder(const std::string& path, const std::string& root) {
    if (root == "/") return true;
    return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                            path[root.size()] == '/');
}

} // namespace

std::string percentDecode(const std::string& s, bool plusIsSpace) { return ns::strings::percentDecode(s, plusIsSpace); }

std::string percentEncodePath(const std::string& path) { return ns::strings::percentEncodeKeeping(path, "-_.~/"); }

std::optional<std::string> resolvePathUnderRoot(const std::string& root, const std::string& uriPath) {
    if (root.empty()) return std::nullopt;
    std::string raw = uriPath.substr(0, uriPath.find_first_of("?#"));
    std::string decoded = percentDecode(raw);
    if (decoded.find('\0') != std::string::npos) return std::nullopt;

    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= decoded.size()) {
        std::size_t slash = decoded.find('/', pos);
        if (slash == std::string::npos) slash = decoded.size();
        std::string seg = decoded.substr(pos, slash - pos);
        pos = slash + 1;
        if (seg.empty() || seg == ".") continue;
        if (seg == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(seg);
    }

    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::string joined = base;
    for (const auto& p : parts) joined += (joined == "/" ? "" : "/") + p;

    // Symbolic links must not lead out of the root.
    auto realRoot = canonical(base);
    auto realPath = canonical(joined);
    if (!realRoot || !realPath || !isUnder(*realPath, *realRoot)) return std::nullopt;
    return joined;
}

} // namespace net
