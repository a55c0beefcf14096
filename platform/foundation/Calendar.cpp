#include "foundation/Calendar.h"

#include <unicode/gregocal.h>

#include <cmath>
#include <memory>

#include "foundation/TimeZoneImpl.h"

namespace ns {

namespace {

int firstWeekdayOf(const Locale& locale) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar cal(icu::Locale(locale.localeIdentifier().c_str()), status);
    if (U_FAILURE(status)) return 1;
    UCalendarDaysOfWeek d = cal.getFirstDayOfWeek(status);
    return U_FAILURE(status) ? 1 : static_cast<int>(d);
}

bool defined(std::int64_t v) { return v != DateComponentUndefined; }

bool fitsInt32(std::int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }

UDate toUDate(Date d) { return d.timeIntervalSince1970() * 1000.0; }
Date fromUDate(UDate d) { return Date::fromUnix(d / 1000.0); }

} // namespace

namespace {

// A fresh ICU calendar for one computation; they are not shareable between threads.
std::unique_ptr<icu::GregorianCalendar> makeCalendar(const TimeZone& zone, const Locale& locale, int firstWeekday) {
    UErrorCode status = U_ZERO_ERROR;
    auto cal = std::make_unique<icu::GregorianCalendar>(zone.impl().clone().release(),
                                                        icu::Locale(locale.localeIdentifier().c_str()), status);
    if (U_FAILURE(status)) return nullptr;
    if (firstWeekday >= 1 && firstWeekday <= 7) cal->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(firstWeekday));
    return cal;
}

std::int64_t julianDay(icu::Calendar& cal, Date d) {
    UErrorCode status = U_ZERO_ERROR;
    cal.setTime(toUDate(d), status);
    std::int64_t jd = cal.get(UCAL_JULIAN_DAY, status);
    return U_FAILURE(status) ? 0 : jd;
}

} // namespace

Calendar::Calendar()
    : timeZone_(TimeZone::defaultTimeZone()), locale_(Locale::currentLocale()), firstWeekday_(firstWeekdayOf(locale_)) {}

void Calendar::setLocale(const Locale& locale) {
    locale_ = locale;
    firstWeekday_ = firstWeekdayOf(locale);
}

DateComponents Calendar::components(unsigned units, Date date) const {
    DateComponents c;
    auto cal = makeCalendar(timeZone_, locale_, firstWeekday_);
    if (!cal) return c;
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toUDate(date), status);
    auto get = [&](UCalendarDateFields f) -> std::int64_t {
        UErrorCode s = U_ZERO_ERROR;
        std::int32_t v = cal->get(f, s);
        return U_FAILURE(s) ? DateComponentUndefined : v;
    };
    if (units & CalendarUnitEra) c.setEra(get(UCAL_ERA));
    if (units & CalendarUnitYear) c.setYear(get(UCAL_YEAR));
    if (units & CalendarUnitMonth) c.setMonth(get(UCAL_MONTH) + 1);
    if (units & CalendarUnitDay) c.setDay(get(UCAL_DATE));
    if (units & CalendarUnitHour) c.setHour(get(UCAL_HOUR_OF_DAY));
    if (units & CalendarUnitMinute) c.setMinute(get(UCAL_MINUTE));
    if (units & CalendarUnitSecond) c.setSecond(get(UCAL_SECOND));
    if (units & CalendarUnitNanosecond) {
        double t = date.timeIntervalSinceReferenceDate();
        c.setNanosecond(static_cast<std::int64_t>(std::llround((t - std::floor(t)) * 1e9)) % 1000000000);
    }
    if (units & CalendarUnitWeekday) c.setWeekday(get(UCAL_DAY_OF_WEEK));
    if (units & CalendarUnitWeekdayOrdinal) c.setWeekdayOrdinal(get(UCAL_DAY_OF_WEEK_IN_MONTH));
    if (units & CalendarUnitQuarter) c.setQuarter(get(UCAL_MONTH) / 3 + 1);
    if (units & CalendarUnitWeekOfMonth) c.setWeekOfMonth(get(UCAL_WEEK_OF_MONTH));
    if (units & CalendarUnitWeekOfYear) c.setWeekOfYear(get(UCAL_WEEK_OF_YEAR));
    if (units & CalendarUnitYearForWeekOfYear) c.setYearForWeekOfYear(get(UCAL_YEAR_WOY));
    return c;
}

DateComponents Calendar::components(unsigned units, Date from, Date to) const {
    DateComponents c;
    auto cal = makeCalendar(timeZone_, locale_, firstWeekday_);
    if (!cal) return c;
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toUDate(from), status);
    const UDate target = toUDate(to);
    // Largest unit first; each difference is taken and the calendar moved on by it.
    struct Step {
        unsigned unit;
        UCalendarDateFields field;
        void (DateComponents::*set)(std::int64_t);
    } steps[] = {
        {CalendarUnitYear, UCAL_YEAR, &DateComponents::setYear},
        {CalendarUnitMonth, UCAL_MONTH, &DateComponents::setMonth},
        {CalendarUnitWeekOfYear, UCAL_WEEK_OF_YEAR, &DateComponents::setWeekOfYear},
        {CalendarUnitDay, UCAL_DATE, &DateComponents::setDay},
        {CalendarUnitHour, UCAL_HOUR_OF_DAY, &DateComponents::setHour},
        {CalendarUnitMinute, UCAL_MINUTE, &DateComponents::setMinute},
        {CalendarUnitSecond, UCAL_SECOND, &DateComponents::setSecond},
    };
    for (const Step& s : steps) {
        if (!(units & s.unit)) continue;
        UErrorCode st = U_ZERO_ERROR;
        std::int32_t diff = cal->fieldDifference(target, s.field, st);
        (c.*s.set)(U_FAILURE(st) ? 0 : diff);
    }
    if (units & CalendarUnitNanosecond) {
        UErrorCode st = U_ZERO_ERROR;
        UDate now = cal->getTime(st);
        c.setNanosecond(static_cast<std::int64_t>(std::llround((target - now) * 1e6)));
    }
    return c;
}

std::optional<Date> Calendar::dateFromComponents(const DateComponents& c) const {
    auto cal = makeCalendar(timeZone_, locale_, firstWeekday_);
    if (!cal) return std::nullopt;
    const std::int64_t fields[] = {c.era(),        c.year(),    c.month(),          c.day(),        c.hour(),
                                   c.minute(),     c.second(),  c.weekday(),        c.weekdayOrdinal(),
                                   c.weekOfYear(), c.yearForWeekOfYear(), c.weekOfMonth()};
    for (std::int64_t f : fields)
        if (defined(f) && !fitsInt32(f)) return std::nullopt;
    cal->clear();
    cal->setLenient(true);
    if (defined(c.era())) cal->set(UCAL_ERA, static_cast<std::int32_t>(c.era()));
    const bool byWeek = defined(c.yearForWeekOfYear()) && defined(c.weekOfYear()) && !defined(c.month());
    if (byWeek) {
        cal->set(UCAL_YEAR_WOY, static_cast<std::int32_t>(c.yearForWeekOfYear()));
        cal->set(UCAL_WEEK_OF_YEAR, static_cast<std::int32_t>(c.weekOfYear()));
        cal->set(UCAL_DAY_OF_WEEK, static_cast<std::int32_t>(defined(c.weekday()) ? c.weekday() : firstWeekday_));
    } else {
        cal->set(UCAL_YEAR, static_cast<std::int32_t>(defined(c.year()) ? c.year() : 1));
        cal->set(UCAL_MONTH, static_cast<std::int32_t>((defined(c.month()) ? c.month() : 1) - 1));
        if (!defined(c.day()) && defined(c.weekday()) && defined(c.weekdayOrdinal())) {
            cal->set(UCAL_DAY_OF_WEEK, static_cast<std::int32_t>(c.weekday()));
            cal->set(UCAL_DAY_OF_WEEK_IN_MONTH, static_cast<std::int32_t>(c.weekdayOrdinal()));
        } else {
            cal->set(UCAL_DATE, static_cast<std::int32_t>(defined(c.day()) ? c.day() : 1));
        }
    }
    cal->set(UCAL_HOUR_OF_DAY, static_cast<std::int32_t>(defined(c.hour()) ? c.hour() : 0));
    cal->set(UCAL_MINUTE, static_cast<std::int32_t>(defined(c.minute()) ? c.minute() : 0));
    cal->set(UCAL_SECOND, static_cast<std::int32_t>(defined(c.second()) ? c.second() : 0));
    cal->set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    UDate ms = cal->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    Date d = fromUDate(ms);
    if (defined(c.nanosecond())) d = d.byAdding(static_cast<double>(c.nanosecond()) / 1e9);
    return d;
}

std::optional<Date> Calendar::dateByAddingComponents(const DateComponents& c, Date date) const {
    auto cal = makeCalendar(timeZone_, locale_, firstWeekday_);
    if (!cal) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    // Sub-millisecond parts ride along unchanged.
    const double t = date.timeIntervalSince1970() * 1000.0;
    const double wholeMs = std::floor(t);
    cal->setTime(wholeMs, status);
    struct Add {
        std::int64_t amount;
        UCalendarDateFields field;
    } adds[] = {
        {c.year(), UCAL_YEAR},
        {c.month(), UCAL_MONTH},
        {c.weekOfYear(), UCAL_WEEK_OF_YEAR},
        {c.weekOfMonth(), UCAL_WEEK_OF_MONTH},
        {c.day(), UCAL_DATE},
        {c.weekday(), UCAL_DATE},
        {c.hour(), UCAL_HOUR_OF_DAY},
        {c.minute(), UCAL_MINUTE},
        {c.second(), UCAL_SECOND},
    };
    for (const Add& a : adds) {
        if (!defined(a.amount) || a.amount == 0) continue;
        if (!fitsInt32(a.amount)) return std::nullopt;
        cal->add(a.field, static_cast<std::int32_t>(a.amount), status);
        if (U_FAILURE(status)) return std::nullopt;
    }
    UDate ms = cal->getTime(status);
    if (U_FAILURE(status)) return std::nullopt;
    Date d = fromUDate(ms + (t - wholeMs));
    if (defined(c.nanosecond())) d = d.byAdding(static_cast<double>(c.nanosecond()) / 1e9);
    return d;
}

Date Calendar::dateByAddingDays(std::int64_t days, Date date) const {
    DateComponents c;
    c.setDay(days);
    return dateByAddingComponents(c, date).value_or(date.byAdding(static_cast<double>(days) * 86400.0));
}

Date Calendar::startOfDayForDate(Date date) const {
    auto cal = makeCalendar(timeZone_, locale_, firstWeekday_);
    if (!cal) return date;
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toUDate(date), status);
    cal->set(UCAL_HOUR_OF_DAY, 0);
    cal->set(UCAL_MINUTE, 0);
    cal->set(UCAL_SECOND, 0);
    cal->set(UCAL_MILLISECOND, 0);
    UDate ms = cal->getTime(status);
    return U_FAILURE(status) ? date : fromUDate(ms);
}

std::int64_t Calendar::daysBetween(Date from, Date to) const {
    auto cal = makeCalendar(timeZone_, locale_, firstWeekday_);
    if (!cal) return static_cast<std::int64_t>(std::floor(to.timeIntervalSince(from) / 86400.0));
    return julianDay(*cal, to) - julianDay(*cal, from);
}

bool Calendar::isDateInSameDayAsDate(Date a, Date b) const { return daysBetween(a, b) == 0; }

bool Calendar::isDateInToday(Date date) const { return isDateInSameDayAsDate(date, Date::now()); }

Range Calendar::rangeOfUnit(CalendarUnit smaller, CalendarUnit larger, Date date) const {
    auto cal = makeCalendar(timeZone_, locale_, firstWeekday_);
    if (!cal) return Range::notFound();
    UErrorCode status = U_ZERO_ERROR;
    cal->setTime(toUDate(date), status);
    if (smaller == CalendarUnitDay && larger == CalendarUnitMonth) {
        std::int32_t max = cal->getActualMaximum(UCAL_DATE, status);
        return U_FAILURE(status) ? Range::notFound() : Range(1, static_cast<std::size_t>(max));
    }
    if (smaller == CalendarUnitDay && larger == CalendarUnitYear) {
        std::int32_t max = cal->getActualMaximum(UCAL_DAY_OF_YEAR, status);
        return U_FAILURE(status) ? Range::notFound() : Range(1, static_cast<std::size_t>(max));
    }
    if (smaller == CalendarUnitMonth && larger == CalendarUnitYear) return Range(1, 12);
    if (smaller == CalendarUnitHour && larger == CalendarUnitDay) return Range(0, 24);
    if (smaller == CalendarUnitMinute && larger == CalendarUnitHour) return Range(0, 60);
    if (smaller == CalendarUnitSecond && larger == CalendarUnitMinute) return Range(0, 60);
    if (smaller == CalendarUnitWeekday && (larger == CalendarUnitWeekOfYear || larger == CalendarUnitWeekOfMonth))
        return Range(1, 7);
    return Range::notFound();
}

} // namespace ns
