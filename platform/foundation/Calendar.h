#pragma once
// Calendar arithmetic of the Gregorian calendar (the platform's NSCalendar and
// NSDateComponents): the fields of a date in a time zone and back, adding
// components, start of day, days between dates.
#include <cstdint>
#include <limits>
#include <optional>

#include "foundation/Date.h"
#include "foundation/Locale.h"
#include "foundation/Range.h"
#include "foundation/TimeZone.h"

namespace ns {

// The platform's NSCalendarUnit values.
enum CalendarUnit : unsigned {
    CalendarUnitEra = 1u << 1,
    CalendarUnitYear = 1u << 2,
    CalendarUnitMonth = 1u << 3,
    CalendarUnitDay = 1u << 4,
    CalendarUnitHour = 1u << 5,
    CalendarUnitMinute = 1u << 6,
    CalendarUnitSecond = 1u << 7,
    CalendarUnitWeekday = 1u << 9,
    CalendarUnitWeekdayOrdinal = 1u << 10,
    CalendarUnitQuarter = 1u << 11,
    CalendarUnitWeekOfMonth = 1u << 12,
    CalendarUnitWeekOfYear = 1u << 13,
    CalendarUnitYearForWeekOfYear = 1u << 14,
    CalendarUnitNanosecond = 1u << 15,
};

// A field that was not asked for or not set.
inline constexpr std::int64_t DateComponentUndefined = std::numeric_limits<std::int64_t>::max();

class DateComponents {
public:
    using Field = std::int64_t;

    Field era() const { return era_; }
    void setEra(Field v) { era_ = v; }
    Field year() const { return year_; }
    void setYear(Field v) { year_ = v; }
    // 1 to 12.
    Field month() const { return month_; }
    void setMonth(Field v) { month_ = v; }
    Field day() const { return day_; }
    void setDay(Field v) { day_ = v; }
    Field hour() const { return hour_; }
    void setHour(Field v) { hour_ = v; }
    Field minute() const { return minute_; }
    void setMinute(Field v) { minute_ = v; }
    Field second() const { return second_; }
    void setSecond(Field v) { second_ = v; }
    Field nanosecond() const { return nanosecond_; }
    void setNanosecond(Field v) { nanosecond_ = v; }
    // 1 is Sunday, 7 Saturday.
    Field weekday() const { return weekday_; }
    void setWeekday(Field v) { weekday_ = v; }
    Field weekdayOrdinal() const { return weekdayOrdinal_; }
    void setWeekdayOrdinal(Field v) { weekdayOrdinal_ = v; }
    Field quarter() const { return quarter_; }
    void setQuarter(Field v) { quarter_ = v; }
    Field weekOfMonth() const { return weekOfMonth_; }
    void setWeekOfMonth(Field v) { weekOfMonth_ = v; }
    Field weekOfYear() const { return weekOfYear_; }
    void setWeekOfYear(Field v) { weekOfYear_ = v; }
    Field yearForWeekOfYear() const { return yearForWeekOfYear_; }
    void setYearForWeekOfYear(Field v) { yearForWeekOfYear_ = v; }

    bool operator==(const DateComponents&) const = default;

private:
    Field era_ = DateComponentUndefined, year_ = DateComponentUndefined, month_ = DateComponentUndefined,
          day_ = DateComponentUndefined, hour_ = DateComponentUndefined, minute_ = DateComponentUndefined,
          second_ = DateComponentUndefined, nanosecond_ = DateComponentUndefined,
          weekday_ = DateComponentUndefined, weekdayOrdinal_ = DateComponentUndefined,
          quarter_ = DateComponentUndefined, weekOfMonth_ = DateComponentUndefined,
          weekOfYear_ = DateComponentUndefined, yearForWeekOfYear_ = DateComponentUndefined;
};

class Calendar {
public:
    // Gregorian, in the default time zone and the current locale.
    Calendar();
    static Calendar currentCalendar() { return Calendar(); }

    const TimeZone& timeZone() const { return timeZone_; }
    void setTimeZone(const TimeZone& zone) { timeZone_ = zone; }
    const Locale& locale() const { return locale_; }
    void setLocale(const Locale& locale);
    // 1 is Sunday; the locale's first day of the week unless set.
    int firstWeekday() const { return firstWeekday_; }
    void setFirstWeekday(int weekday) { firstWeekday_ = weekday; }

    DateComponents components(unsigned units, Date date) const;
    // The difference from one date to another in the given units ("2 days, 3 hours").
    DateComponents components(unsigned units, Date from, Date to) const;
    // Undefined fields take their smallest value (year 1, day 1, hour 0 ...);
    // fields out of range roll over (month 13 is January of the next year).
    // nullopt when the fields make no date the calendar can hold.
    std::optional<Date> dateFromComponents(const DateComponents& components) const;
    // Adds each defined field (negative to go back); the wall-clock time stays
    // across daylight-saving changes, and Jan 31 + 1 month is Feb 28/29.
    std::optional<Date> dateByAddingComponents(const DateComponents& components, Date date) const;
    Date dateByAddingDays(std::int64_t days, Date date) const;

    Date startOfDayForDate(Date date) const;
    // Calendar days from one date's day to the other's (negative when to is earlier).
    std::int64_t daysBetween(Date from, Date to) const;
    bool isDateInSameDayAsDate(Date a, Date b) const;
    bool isDateInToday(Date date) const;
    // The range of a smaller unit in a larger one: days of a month {1, 28..31}.
    Range rangeOfUnit(CalendarUnit smaller, CalendarUnit larger, Date date) const;

private:
    TimeZone timeZone_;
    Locale locale_;
    int firstWeekday_;
};

} // namespace ns
