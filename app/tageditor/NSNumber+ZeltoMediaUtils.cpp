/*
 * Turns seconds and byte counts into short display texts, working in single precision.
 */
#include "tageditor/NSNumber+ZeltoMediaUtils.h"

#include <cmath>
#include <cstdio>

namespace ZeltoMediaNumberUtils {

std::string trackDurationString(double value) {
    float f = static_cast<float>(value);
    std::uint32_t s = 0;
    // The limits keep the conversion to an integer in range, and fractions are cut off: 125.9
    // gives 02:05 and 3725 gives 62:05.
    if (!std::isnan(f) && f > 0) s = f >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<std::uint32_t>(f);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02u:%02u", s / 60, s % 60);
    return buf;
}

std::string trackFileSizeString(std::uint64_t n) {
    char buf[48];
    // 1023 stays a bare number, while 1536 gives 1.50 KB.
    if (n < 1024)
        std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(n));
    else if (n < 1048576)
        std::snprintf(buf, sizeof buf, "%.2f KB", static_cast<double>(static_cast<float>(n) * 0x1p-10f));
    else
        std::snprintf(buf, sizeof buf, "%.2f MB", static_cast<double>(static_cast<float>(n) * 0x1p-20f));
    return buf;
}

} // namespace ZeltoMediaNumberUtils
