#pragma once
// The tab store's text files: UTF-16 with a byte-order mark.
#include <optional>
#include <string>

namespace td {
// The file's text as UTF-8; none when it cannot be read. A file without a mark is taken as little-endian.
std::optional<std::string> readUTF16File(const std::string& path);
// Writes text as UTF-16 (little-endian) with a byte-order mark, not atomically.
bool writeUTF16File(const std::string& path, const std::string& text);
} // namespace td
