#include "foundation/Date.h"

#include <cmath>
#include <ctime>

#include "foundation/Clock.h"

namespace ns {

Date Date::now() { return fromUnix(Clock::now()); }
Date Date::sinceNow(double seconds) { return now().byAdding(seconds); }
double Date::timeIntervalSinceNow() const { return t_ - now().t_; }

std::string Date::description() const {
    std::time_t t = static_cast<std::time_t>(std::floor(timeIntervalSince1970()));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return buf;
}

} // namespace ns
