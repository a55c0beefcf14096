#include "foundation/FileNames.h"

#include <sys/stat.h>

#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"

namespace ns {
namespace {

// Cuts s to at most n bytes without splitting a UTF-8 sequence.
std::string cutUTF8(const std::string& s, std::size_t n) {
    if (s.size() <= n) return s;
    std::size_t end = n;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

// A dangling link takes its name too.
bool taken(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

std::string safeFileName(std::string_view name, std::string_view fallback) {
    std::string s = strings::sanitizedUTF8(name);
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) out += (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) ? '_' : char(c);
    // Leading and trailing blanks make names that look alike.
    while (!out.empty() && out.front() == ' ') out.erase(0, 1);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.empty()) out = fallback.empty() ? std::string("_") : safeFileName(fallback, "_");
    if (out == "." || out == "..") out = std::string(out.size(), '_');
    if (out.size() > kMaxSafeFileNameBytes) {
        std::string ext = strings::pathExtension(out);
        if (!ext.empty() && ext.size() < 32) {
            std::string base = strings::deletingPathExtension(out);
            out = cutUTF8(base, kMaxSafeFileNameBytes - ext.size() - 1) + "." + ext;
        } else {
            out = cutUTF8(out, kMaxSafeFileNameBytes);
        }
    }
    return out;
}

std::string freeFilePath(const std::string& path) {
    if (!taken(path)) return path;
    std::string folder = strings::deletingLastPathComponent(path);
    std::string name = strings::lastPathComponent(path);
    std::string ext = strings::pathExtension(name);
    std::string base = strings::deletingPathExtension(name);
    for (int n = 1;; ++n) {
        std::string candidate = base + " (" + std::to_string(n) + ")" + (ext.empty() ? "" : "." + ext);
        std::string p = strings::appendingPathComponent(folder, candidate);
        if (!taken(p)) return p;
    }
}

std::string freeFolderPath(const std::string& path) {
    if (!taken(path)) return path;
    for (int n = 1;; ++n) {
        std::string p = path + " (" + std::to_string(n) + ")";
        if (!taken(p)) return p;
    }
}

} // namespace ns
