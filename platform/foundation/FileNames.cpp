#include "foundation/FileNames.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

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

namespace {
// "name (n).ext" beside path; path itself for n == 0.
std::string candidate(const std::string& path, int n) {
    if (n == 0) return path;
    std::string name = strings::lastPathComponent(path);
    std::string ext = strings::pathExtension(name);
    std::string base = strings::deletingPathExtension(name);
    return strings::appendingPathComponent(strings::deletingLastPathComponent(path),
                                           base + " (" + std::to_string(n) + ")" + (ext.empty() ? "" : "." + ext));
}
} // namespace

std::string freeFilePath(const std::string& path) {
    for (int n = 0;; ++n)
        if (std::string p = candidate(path, n); !taken(p)) return p;
}

std::optional<std::string> moveToFreeFilePath(const std::string& from, const std::string& path) {
    for (int n = 0; n < 10000; ++n) {
        std::string p = candidate(path, n);
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, p.c_str(), RENAME_NOREPLACE) == 0) return p;
        if (errno != EEXIST) return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

std::string freeFolderPath(const std::string& path) {
    if (!taken(path)) return path;
    for (int n = 1;; ++n) {
        std::string p = path + " (" + std::to_string(n) + ")";
        if (!taken(p)) return p;
    }
}

} // namespace ns
