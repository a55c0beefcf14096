#pragma once
// A time zone by its database name ("Europe/Berlin") or a fixed offset from GMT.
// The default time zone is the local one (TZ, else /etc/localtime) unless set;
// tests set it with TimeZone::setDefault("Europe/Berlin"), and a reset of all
// singletons restores the local one.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Date.h"

namespace ns {

class TimeZone {
public:
    // nullopt for a name the time-zone database does not know.
    static std::optional<TimeZone> timeZoneWithName(const std::string& name);
    // Also "GMT", "UTC", "PST" and the like.
    static std::optional<TimeZone> timeZoneWithAbbreviation(const std::string& abbreviation);
    // A zone without daylight-saving time; its name is "GMT+0200" and the like.
    static TimeZone timeZoneForSecondsFromGMT(int seconds);
    static TimeZone UTC();

    // The zone of the machine: TZ, else /etc/localtime, else UTC.
    static TimeZone localTimeZone();
    static TimeZone systemTimeZone() { return localTimeZone(); }
    // The zone dates are shown in unless a formatter or calendar says otherwise.
    static TimeZone defaultTimeZone();
    // False (and no change) for an unknown name.
    static bool setDefault(const std::string& name);
    static void setDefaultTimeZone(const TimeZone& zone);
    static void resetDefault();

    static std::vector<std::string> knownTimeZoneNames();

    const std::string& name() const;
    int secondsFromGMT(Date date) const;
    int secondsFromGMT() const { return secondsFromGMT(Date::now()); }
    bool isDaylightSavingTime(Date date) const;
    double daylightSavingTimeOffset(Date date) const;
    // "CET", "CEST", "GMT+2" (short, of the zone's region).
    std::string abbreviation(Date date) const;

    bool operator==(const TimeZone& other) const;

    struct Impl;
    const Impl& impl() const { return *impl_; }

private:
    explicit TimeZone(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

} // namespace ns
