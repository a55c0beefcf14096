#include "foundation/TimeZone.h"

#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>

#include "foundation/ICUTextPrivate.h"
#include "foundation/Singletons.h"
#include "foundation/TimeZoneImpl.h"

namespace ns {

namespace {

// A zone ICU knows, or null.
std::unique_ptr<icu::TimeZone> openZone(const std::string& name) {
    if (name.empty()) return nullptr;
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::createTimeZone(toICU(name)));
    if (!tz || *tz == icu::TimeZone::getUnknown()) return nullptr;
    return tz;
}

std::shared_ptr<const TimeZone::Impl> makeImpl(std::string name, std::unique_ptr<icu::TimeZone> zone) {
    auto impl = std::make_shared<TimeZone::Impl>();
    impl->name = std::move(name);
    impl->zone = std::move(zone);
    return impl;
}

// The database name inside a path to a zoneinfo file.
std::string nameFromZoneinfoPath(const std::string& path) {
    std::size_t at = path.find("zoneinfo/");
    if (at == std::string::npos) return std::string();
    std::string name = path.substr(at + 9);
    for (const char* prefix : {"posix/", "right/"})
        if (name.rfind(prefix, 0) == 0) name = name.substr(std::string(prefix).size());
    return name;
}

std::string detectLocalName() {
    if (const char* tz = std::getenv("TZ"); tz && *tz) {
        std::string name = tz;
        if (name.front() == ':') name.erase(0, 1);
        if (name.front() == '/') {
            std::string fromPath = nameFromZoneinfoPath(name);
            if (!fromPath.empty()) name = fromPath;
        }
        if (openZone(name)) return name;
        // A POSIX rule such as "CET-1CEST": let ICU map it.
        std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
        if (host && *host != icu::TimeZone::getUnknown()) {
            icu::UnicodeString id;
            return fromICU(host->getID(id));
        }
    }
    char buffer[PATH_MAX];
    ssize_t n = readlink("/etc/localtime", buffer, sizeof buffer - 1);
    if (n > 0) {
        buffer[n] = 0;
        std::string name = nameFromZoneinfoPath(buffer);
        if (openZone(name)) return name;
    }
    std::ifstream file("/etc/timezone");
    std::string line;
    if (file && std::getline(file, line)) {
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        if (openZone(line)) return line;
    }
    return "UTC";
}

struct Defaults {
    std::mutex mutex;
    std::string localTZEnv;
    bool localKnown = false;
    std::shared_ptr<const TimeZone::Impl> local;
    std::shared_ptr<const TimeZone::Impl> override;
    bool resetRegistered = false;
};

Defaults& defaults() {
    static Defaults d;
    return d;
}

std::string offsetName(int seconds) {
    if (seconds == 0) return "GMT";
    int a = seconds < 0 ? -seconds : seconds;
    char buf[32];
    std::snprintf(buf, sizeof buf, "GMT%c%02d%02d", seconds < 0 ? '-' : '+', a / 3600, (a / 60) % 60);
    return buf;
}

} // namespace

void TimeZone::Impl::offsets(Date date, std::int32_t& raw, std::int32_t& dst) const {
    std::lock_guard l(mutex);
    UErrorCode status = U_ZERO_ERROR;
    raw = 0;
    dst = 0;
    zone->getOffset(date.timeIntervalSince1970() * 1000.0, false, raw, dst, status);
    if (U_FAILURE(status)) raw = dst = 0;
}

std::unique_ptr<icu::TimeZone> TimeZone::Impl::clone() const {
    std::lock_guard l(mutex);
    return std::unique_ptr<icu::TimeZone>(zone->clone());
}

std::optional<TimeZone> TimeZone::timeZoneWithName(const std::string& name) {
    auto zone = openZone(name);
    if (!zone) return std::nullopt;
    return TimeZone(makeImpl(name, std::move(zone)));
}

std::optional<TimeZone> TimeZone::timeZoneWithAbbreviation(const std::string& abbreviation) {
    static const std::map<std::string, std::string> table = {
        {"GMT", "GMT"}, {"UTC", "UTC"},
        {"BST", "Europe/London"}, {"WET", "Europe/Lisbon"}, {"WEST", "Europe/Lisbon"},
        {"CET", "Europe/Paris"}, {"CEST", "Europe/Paris"}, {"EET", "Europe/Istanbul"}, {"EEST", "Europe/Istanbul"},
        {"MSK", "Europe/Moscow"}, {"MSD", "Europe/Moscow"},
        {"EST", "America/New_York"}, {"EDT", "America/New_York"}, {"CST", "America/Chicago"},
        {"CDT", "America/Chicago"}, {"MST", "America/Denver"}, {"MDT", "America/Denver"},
        {"PST", "America/Los_Angeles"}, {"PDT", "America/Los_Angeles"}, {"AKST", "America/Juneau"},
        {"AKDT", "America/Juneau"}, {"HST", "Pacific/Honolulu"},
        {"JST", "Asia/Tokyo"}, {"KST", "Asia/Seoul"}, {"HKT", "Asia/Hong_Kong"}, {"SGT", "Asia/Singapore"},
        {"IST", "Asia/Kolkata"}, {"PKT", "Asia/Karachi"}, {"ICT", "Asia/Bangkok"}, {"WIT", "Asia/Jakarta"},
        {"NZST", "Pacific/Auckland"}, {"NZDT", "Pacific/Auckland"},
    };
    auto it = table.find(abbreviation);
    if (it == table.end()) return std::nullopt;
    return timeZoneWithName(it->second);
}

TimeZone TimeZone::timeZoneForSecondsFromGMT(int seconds) {
    std::string name = offsetName(seconds);
    auto zone = std::make_unique<icu::SimpleTimeZone>(seconds * 1000, toICU(name));
    return TimeZone(makeImpl(name, std::move(zone)));
}

TimeZone TimeZone::UTC() {
    static const TimeZone utc = *timeZoneWithName("UTC");
    return utc;
}

TimeZone TimeZone::localTimeZone() {
    Defaults& d = defaults();
    const char* env = std::getenv("TZ");
    std::string tzEnv = env ? env : "";
    {
        std::lock_guard l(d.mutex);
        if (d.localKnown && d.localTZEnv == tzEnv) return TimeZone(d.local);
    }
    std::string name = detectLocalName();
    auto zone = openZone(name);
    std::shared_ptr<const Impl> impl = zone ? makeImpl(name, std::move(zone)) : UTC().impl_;
    std::lock_guard l(d.mutex);
    d.local = impl;
    d.localTZEnv = tzEnv;
    d.localKnown = true;
    return TimeZone(impl);
}

TimeZone TimeZone::defaultTimeZone() {
    Defaults& d = defaults();
    {
        std::lock_guard l(d.mutex);
        if (d.override) return TimeZone(d.override);
    }
    return localTimeZone();
}

bool TimeZone::setDefault(const std::string& name) {
    auto zone = timeZoneWithName(name);
    if (!zone) return false;
    setDefaultTimeZone(*zone);
    return true;
}

void TimeZone::setDefaultTimeZone(const TimeZone& zone) {
    Defaults& d = defaults();
    bool registerReset = false;
    {
        std::lock_guard l(d.mutex);
        d.override = zone.impl_;
        registerReset = !d.resetRegistered;
        d.resetRegistered = true;
    }
    if (registerReset) Singletons::registerReset([] { resetDefault(); });
}

void TimeZone::resetDefault() {
    Defaults& d = defaults();
    std::lock_guard l(d.mutex);
    d.override.reset();
}

std::vector<std::string> TimeZone::knownTimeZoneNames() {
    std::vector<std::string> names;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::StringEnumeration> e(
        icu::TimeZone::createTimeZoneIDEnumeration(UCAL_ZONE_TYPE_CANONICAL_LOCATION, nullptr, nullptr, status));
    if (U_FAILURE(status) || !e) return names;
    while (const icu::UnicodeString* id = e->snext(status)) {
        if (U_FAILURE(status)) break;
        names.push_back(fromICU(*id));
    }
    return names;
}

const std::string& TimeZone::name() const { return impl_->name; }

int TimeZone::secondsFromGMT(Date date) const {
    std::int32_t raw, dst;
    impl_->offsets(date, raw, dst);
    return (raw + dst) / 1000;
}

bool TimeZone::isDaylightSavingTime(Date date) const {
    std::int32_t raw, dst;
    impl_->offsets(date, raw, dst);
    return dst != 0;
}

double TimeZone::daylightSavingTimeOffset(Date date) const {
    std::int32_t raw, dst;
    impl_->offsets(date, raw, dst);
    return dst / 1000.0;
}

std::string TimeZone::abbreviation(Date date) const {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString("z"), icu::Locale("en_US"), status);
    if (U_FAILURE(status)) return offsetName(secondsFromGMT(date));
    format.adoptTimeZone(impl_->clone().release());
    icu::UnicodeString out;
    format.format(date.timeIntervalSince1970() * 1000.0, out);
    return fromICU(out);
}

bool TimeZone::operator==(const TimeZone& other) const { return impl_ == other.impl_ || impl_->name == other.impl_->name; }

} // namespace ns
