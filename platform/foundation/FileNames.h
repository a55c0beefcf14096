#pragma once
// Names for new files: one safe path component made from outside text, and the
// first free path beside a taken one. Every subsystem that stores files names them here.
#include <cstddef>
#include <string>
#include <string_view>

namespace ns {

// The longest name safeFileName gives, in bytes: room for " (n)" and ".plist" within 255.
inline constexpr std::size_t kMaxSafeFileNameBytes = 200;

// One path component from any text: malformed UTF-8 repaired, '/', '\\' and control
// characters made '_', outer blanks trimmed, "." and ".." replaced, cut to
// kMaxSafeFileNameBytes without splitting a character (the extension kept); empty
// text gives fallback.
std::string safeFileName(std::string_view name, std::string_view fallback = "download");

// path itself when nothing (not even a dangling link) is there, else the first free
// "name (n).ext" beside it, n counting from 1.
std::string freeFilePath(const std::string& path);
// The same for folders: "path (n)", the whole last component kept.
std::string freeFolderPath(const std::string& path);

} // namespace ns
