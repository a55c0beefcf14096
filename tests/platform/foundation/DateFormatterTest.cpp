#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/Calendar.h"
#include "foundation/DateFormatter.h"
#include "foundation/Singletons.h"
#include "foundation/Strings.h"

using ns::Date;
using ns::DateFormatter;
using ns::DateFormatterStyle;
using ns::TimeZone;

namespace {

// 2014-09-13 22:30:00 UTC.
const Date kLateEvening = Date::fromUnix(1410647400);

TimeZone zone(const char* name) {
    auto z = TimeZone::timeZoneWithName(name);
    EXPECT_TRUE(z.has_value()) << name;
    return z.value_or(TimeZone::UTC());
}

// Restores an environment variable when the test ends.
class EnvGuard {
public:
    explicit EnvGuard(const char* name) : name_(name) {
        if (const char* v = std::getenv(name)) old_ = v;
    }
    ~EnvGuard() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

TEST(DateFormatter, DayPatternInTwoTimeZones) {
    struct Case {
        const char* zone;
        const char* shown;
        double parsedUnix;  // "2014-09-13" read back, midnight in that zone
    } cases[] = {
        {"UTC", "2014-09-13", 1410566400},
        {"Asia/Tokyo", "2014-09-14", 1410566400 - 9 * 3600},
        {"Europe/Berlin", "2014-09-14", 1410566400 - 2 * 3600},
        {"America/Los_Angeles", "2014-09-13", 1410566400 + 7 * 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        DateFormatter f;
        f.setDateFormat("yyyy-MM-dd");
        f.setTimeZone(zone(c.zone));
        EXPECT_EQ(f.stringFromDate(kLateEvening), c.shown);
        auto parsed = f.dateFromString("2014-09-13");
        ASSERT_TRUE(parsed.has_value());
        EXPECT_DOUBLE_EQ(parsed->timeIntervalSince1970(), c.parsedUnix);
    }
}

TEST(DateFormatter, PatternsRoundTripAndRejectBadText) {
    DateFormatter f;
    f.setDateFormat("dd.MM.yyyy HH:mm");
    f.setTimeZone(zone("Europe/Berlin"));
    EXPECT_EQ(f.stringFromDate(kLateEvening), "14.09.2014 00:30");
    auto back = f.dateFromString("14.09.2014 00:30");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, kLateEvening);

    // Hour of the half day, without the marker, as favicon file names use it.
    DateFormatter icon;
    icon.setDateFormat("dd-MM-yyyy-hh-mm-ss");
    icon.setTimeZone(zone("UTC"));
    EXPECT_EQ(icon.stringFromDate(kLateEvening), "13-09-2014-10-30-00");

    const char* bad[] = {"", "garbage", "14.09.2014", "14.09.2014 00:30 trailing", "32.13.2014 00:30", "14/09/2014 00:30"};
    for (const char* text : bad) EXPECT_EQ(f.dateFromString(text), std::nullopt) << text;
    EXPECT_FALSE(f.dateFromString("4.9.2014 7:05"));  // strict: two digits where the pattern says so
    f.setLenient(true);
    EXPECT_TRUE(f.dateFromString("4.9.2014 7:05"));
    EXPECT_TRUE(f.dateFromString("32.12.2014 00:30"));  // rolls over to January

    DateFormatter names;
    names.setDateFormat("EEEE d MMMM");
    names.setTimeZone(zone("UTC"));
    names.setLocale(ns::Locale("de_DE"));
    EXPECT_EQ(names.stringFromDate(kLateEvening), "Samstag 13 September");
}

TEST(DateFormatter, StylesFollowTheLocale) {
    DateFormatter f;
    f.setTimeZone(zone("UTC"));
    f.setLocale(ns::Locale("en_US"));
    f.setDateStyle(DateFormatterStyle::Medium);
    EXPECT_EQ(f.stringFromDate(kLateEvening), "Sep 13, 2014");
    f.setDateStyle(DateFormatterStyle::Short);
    EXPECT_EQ(f.stringFromDate(kLateEvening), "9/13/14");
    f.setTimeStyle(DateFormatterStyle::Short);
    std::string both = f.stringFromDate(kLateEvening);
    EXPECT_TRUE(ns::strings::contains(both, "9/13/14")) << both;
    EXPECT_TRUE(ns::strings::contains(both, "10:30")) << both;
    EXPECT_TRUE(ns::strings::contains(both, "PM")) << both;
    f.setLocale(ns::Locale("de_DE"));
    f.setTimeStyle(DateFormatterStyle::None);
    f.setDateStyle(DateFormatterStyle::Medium);
    EXPECT_EQ(f.stringFromDate(kLateEvening), "13.09.2014");
    EXPECT_EQ(f.dateFormat(), "dd.MM.y");
    f.setDateStyle(DateFormatterStyle::None);
    EXPECT_EQ(f.stringFromDate(kLateEvening), "");
    // A pattern set later wins over the styles.
    f.setDateStyle(DateFormatterStyle::Long);
    f.setDateFormat("yyyy");
    EXPECT_EQ(f.stringFromDate(kLateEvening), "2014");
    EXPECT_EQ(DateFormatter::dateFormatFromTemplate("yMMMd", ns::Locale("en_US")), "MMM d, y");
}

TEST(DateFormatter, DefaultsComeFromCurrentLocaleAndZone) {
    ASSERT_TRUE(TimeZone::setDefault("Asia/Tokyo"));
    EXPECT_FALSE(TimeZone::setDefault("Mars/Olympus_Mons"));
    ns::Locale::setCurrentLocale("de_DE");
    DateFormatter f;
    EXPECT_EQ(f.timeZone().name(), "Asia/Tokyo");
    EXPECT_EQ(f.locale().localeIdentifier(), "de_DE");
    f.setDateFormat("yyyy-MM-dd");
    EXPECT_EQ(f.stringFromDate(kLateEvening), "2014-09-14");
    EXPECT_EQ(DateFormatter::localizedStringFromDate(kLateEvening, DateFormatterStyle::Medium, DateFormatterStyle::None),
              "14.09.2014");

    // A singleton reset (between test cases) restores the machine's settings.
    ns::Singletons::resetAll();
    EXPECT_EQ(TimeZone::defaultTimeZone().name(), TimeZone::localTimeZone().name());
    EXPECT_EQ(ns::Locale::currentLocale().localeIdentifier(), "en_US");
}

TEST(DateFormatter, HTTPDates) {
    const Date d = Date::fromUnix(784111777);  // Sun, 06 Nov 1994 08:49:37 GMT
    EXPECT_EQ(DateFormatter::httpDateString(d), "Sun, 06 Nov 1994 08:49:37 GMT");
    const char* forms[] = {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
                           "Sun, 06-Nov-1994 08:49:37 GMT"};
    for (const char* text : forms) EXPECT_EQ(DateFormatter::dateFromHTTPDateString(text), std::optional<Date>(d)) << text;
    EXPECT_EQ(DateFormatter::dateFromHTTPDateString("yesterday"), std::nullopt);
    EXPECT_EQ(DateFormatter::dateFromHTTPDateString(""), std::nullopt);
}

TEST(TimeZone, NamesOffsetsAndLocalZone) {
    EXPECT_EQ(TimeZone::timeZoneWithName("Nowhere/Special"), std::nullopt);
    TimeZone berlin = zone("Europe/Berlin");
    EXPECT_EQ(berlin.secondsFromGMT(kLateEvening), 7200);
    EXPECT_TRUE(berlin.isDaylightSavingTime(kLateEvening));
    EXPECT_EQ(berlin.secondsFromGMT(Date::fromUnix(1388534400)), 3600);  // January
    EXPECT_DOUBLE_EQ(berlin.daylightSavingTimeOffset(kLateEvening), 3600);
    EXPECT_FALSE(berlin.abbreviation(kLateEvening).empty());

    TimeZone india = TimeZone::timeZoneForSecondsFromGMT(19800);
    EXPECT_EQ(india.name(), "GMT+0530");
    EXPECT_EQ(india.secondsFromGMT(kLateEvening), 19800);
    EXPECT_EQ(TimeZone::timeZoneForSecondsFromGMT(-3600).name(), "GMT-0100");
    EXPECT_EQ(TimeZone::timeZoneForSecondsFromGMT(0).name(), "GMT");
    EXPECT_EQ(TimeZone::timeZoneWithAbbreviation("PST")->name(), "America/Los_Angeles");
    EXPECT_EQ(TimeZone::UTC().secondsFromGMT(kLateEvening), 0);
    EXPECT_GT(TimeZone::knownTimeZoneNames().size(), 300u);

    EnvGuard guard("TZ");
    setenv("TZ", ":Asia/Kolkata", 1);
    EXPECT_EQ(TimeZone::localTimeZone().name(), "Asia/Kolkata");
    setenv("TZ", "/usr/share/zoneinfo/America/New_York", 1);
    EXPECT_EQ(TimeZone::localTimeZone().name(), "America/New_York");
    EXPECT_EQ(TimeZone::defaultTimeZone().name(), "America/New_York");
}

TEST(Calendar, ComponentsOfADateInAZone) {
    ns::Calendar cal;
    cal.setTimeZone(zone("Europe/Berlin"));
    unsigned all = ns::CalendarUnitYear | ns::CalendarUnitMonth | ns::CalendarUnitDay | ns::CalendarUnitHour |
                   ns::CalendarUnitMinute | ns::CalendarUnitSecond | ns::CalendarUnitWeekday;
    ns::DateComponents c = cal.components(all, kLateEvening);
    EXPECT_EQ(c.year(), 2014);
    EXPECT_EQ(c.month(), 9);
    EXPECT_EQ(c.day(), 14);
    EXPECT_EQ(c.hour(), 0);
    EXPECT_EQ(c.minute(), 30);
    EXPECT_EQ(c.second(), 0);
    EXPECT_EQ(c.weekday(), 1);  // Sunday
    EXPECT_EQ(c.era(), ns::DateComponentUndefined);

    cal.setTimeZone(zone("UTC"));
    EXPECT_EQ(cal.components(ns::CalendarUnitWeekday | ns::CalendarUnitDay, kLateEvening).weekday(), 7);

    ns::DateComponents parts;
    parts.setYear(2014);
    parts.setMonth(9);
    parts.setDay(13);
    parts.setHour(22);
    parts.setMinute(30);
    EXPECT_EQ(cal.dateFromComponents(parts), std::optional<Date>(kLateEvening));
    parts.setMonth(13);  // rolls over into the next year
    EXPECT_EQ(cal.components(ns::CalendarUnitYear | ns::CalendarUnitMonth, *cal.dateFromComponents(parts)).month(), 1);
    parts.setYear(static_cast<std::int64_t>(1) << 40);
    EXPECT_EQ(cal.dateFromComponents(parts), std::nullopt);

    EXPECT_EQ(cal.rangeOfUnit(ns::CalendarUnitDay, ns::CalendarUnitMonth, Date::fromUnix(1456790400 - 86400)),
              ns::Range(1, 29));  // February 2016
}

TEST(Calendar, ArithmeticAcrossDaylightSaving) {
    ns::Calendar cal;
    cal.setTimeZone(zone("Europe/Berlin"));
    // Noon on 29 March 2014; clocks go forward that night.
    ns::DateComponents noon;
    noon.setYear(2014);
    noon.setMonth(3);
    noon.setDay(29);
    noon.setHour(12);
    Date saturday = *cal.dateFromComponents(noon);
    Date sunday = cal.dateByAddingDays(1, saturday);
    EXPECT_DOUBLE_EQ(sunday.timeIntervalSince(saturday), 23 * 3600);
    EXPECT_EQ(cal.components(ns::CalendarUnitHour, sunday).hour(), 12);
    EXPECT_EQ(cal.daysBetween(saturday, sunday), 1);
    EXPECT_EQ(cal.daysBetween(sunday, saturday), -1);
    EXPECT_DOUBLE_EQ(cal.startOfDayForDate(sunday).timeIntervalSince1970(), 1396134000);  // 00:00 CET
    EXPECT_TRUE(cal.isDateInSameDayAsDate(sunday, cal.startOfDayForDate(sunday)));
    EXPECT_FALSE(cal.isDateInSameDayAsDate(saturday, sunday));

    ns::DateComponents oneMonth;
    oneMonth.setMonth(1);
    noon.setMonth(1);
    noon.setDay(31);
    Date endOfFebruary = *cal.dateByAddingComponents(oneMonth, *cal.dateFromComponents(noon));
    EXPECT_EQ(cal.components(ns::CalendarUnitMonth | ns::CalendarUnitDay, endOfFebruary).day(), 28);

    ns::DateComponents diff = cal.components(ns::CalendarUnitDay | ns::CalendarUnitHour, saturday, sunday.byAdding(5400));
    EXPECT_EQ(diff.day(), 1);
    EXPECT_EQ(diff.hour(), 1);
    EXPECT_TRUE(cal.isDateInToday(Date::now()));
}
