#pragma once
// The user's country for the site policy: the SIM carrier's, else the locale's.
// Also an IP-geolocation lookup and the matching of region rules against it.
#include <optional>
#include <string>

#include "foundation/Value.h"

// User default: the last geolocation answer {"CC", "RC", "RN"}.
inline constexpr const char* G_L_K_I_P = "G_L_K_I_P";

class BPGeoChecker {
public:
    // Upper case; nil when neither the carrier nor the locale gives one.
    static std::optional<std::string> currentCountry();
    static std::optional<std::string> currentSIMCardCountry();
    static std::optional<std::string> currentLocaleCountry();
    static bool simIsPresent();
    // The region part of the system time zone's name, upper case ("EUROPE").
    static std::optional<std::string> currentTimeZoneCountry();
    // Any rule's first word equals the current country.
    static bool currentCountryMatchesFor(const ns::Value& rules);
    // One lookup at a time; the answer is stored under G_L_K_I_P.
    static void updateGL();
    static ns::Value currentGL();
    // Rules such as "US[CA, NY]" against the stored lookup.
    static bool currentGeoMatchesFor(const ns::Value& rules);
};
