#pragma once
// The editor's read-only texts of a length in seconds and a size in bytes.
#include <cstdint>
#include <string>

namespace ZeltoMediaNumberUtils {
// "%02d:%02d" minutes and seconds, minutes unbounded; negatives and NaN give 00:00.
std::string trackDurationString(double seconds);
// Bytes below 1024 bare, then "%.2f KB", from 1 MiB on "%.2f MB".
std::string trackFileSizeString(std::uint64_t bytes);
} // namespace ZeltoMediaNumberUtils
