#pragma once
// Large files of varied content, written in blocks, for transfers that must
// arrive byte for byte.
#include <cstdint>
#include <string>

namespace support {

// Writes size bytes from a xorshift sequence started at seed; returns their SHA-1 in hex.
std::string writePatternFile(const std::string& path, std::int64_t size, std::uint64_t seed = 0x9E3779B97F4A7C15ull);

} // namespace support
