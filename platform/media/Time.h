#pragma once
// A rational time (what Core Media calls a time): value / timescale seconds, or
// invalid when nothing could be measured.
#include <cmath>
#include <cstdint>
#include <limits>

namespace av {

struct Time {
    std::int64_t value = 0;
    std::int32_t timescale = 0;
    bool valid = false;

    static Time make(std::int64_t value, std::int32_t timescale) { return {value, timescale, timescale > 0}; }
    static Time makeWithSeconds(double seconds, std::int32_t timescale) {
        return make(std::int64_t(std::llround(seconds * timescale)), timescale);
    }
    static Time invalid() { return {}; }
    static Time zero() { return make(0, 1); }

    bool isValid() const { return valid; }
    // NaN for an invalid time.
    double seconds() const {
        return valid ? double(value) / double(timescale) : std::numeric_limits<double>::quiet_NaN();
    }
};

inline double TimeGetSeconds(const Time& t) { return t.seconds(); }

} // namespace av
