#include "uikit/DatePicker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/Calendar.h"
#include "foundation/DateFormatter.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Event.h"

namespace ui {

DatePicker::DatePicker(const Rect& frame) : Control(frame), date_(ns::Date::now()) { setOpaque(false); }

void DatePicker::setDate(ns::Date d, bool) {
    if (min_ && d < *min_) d = *min_;
    if (max_ && *max_ < d) d = *max_;
    date_ = d;
    setNeedsDisplay();
}

void DatePicker::setCountDownDuration(double s) {
    double step = 60.0 * minuteInterval_;
    s = std::floor(s / step) * step;
    if (s < 60) s = 60;
    if (s > 86340) s = 86340;
    countDown_ = s;
    setNeedsDisplay();
}

void DatePicker::chooseDate(ns::Date d) {
    setDate(d);
    sendActionsForControlEvents(ControlEventValueChanged);
}

void DatePicker::chooseCountDownDuration(double seconds) {
    setCountDownDuration(seconds);
    sendActionsForControlEvents(ControlEventValueChanged);
}

namespace {
int wrap(int v, int n) { return ((v % n) + n) % n; }
std::string twoDigits(int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return b;
}
} // namespace

std::vector<PickerWheelColumn> DatePicker::columns() const {
    static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                          "July",    "August",   "September", "October", "November", "December"};
    auto fmt = ns::make<ns::DateFormatter>();
    auto field = [&](const char* pattern, ns::Date d) {
        fmt->setDateFormat(pattern);
        return fmt->stringFromDate(d);
    };
    auto number = [&](const char* pattern) { return std::atoi(field(pattern, date_).c_str()); };
    Float w = bounds().size.width;
    std::vector<PickerWheelColumn> cols;
    auto hourColumns = [&](Float hw, Float mw, Float aw) {
        int h = number("h"), m = number("m");
        bool pm = field("a", date_) == "PM";
        int step = std::max(1, minuteInterval_);
        cols.push_back({hw, [h](int d) { return std::to_string(wrap(h - 1 + d, 12) + 1); }, TextAlignment::Right, ""});
        cols.push_back({mw, [m, step](int d) { return twoDigits(wrap(m / step * step + d * step, 60)); },
                        TextAlignment::Left, ""});
        cols.push_back({aw, [pm](int d) {
                            if (d == 0) return std::string(pm ? "PM" : "AM");
                            if (d == 1 && !pm) return std::string("PM");
                            if (d == -1 && pm) return std::string("AM");
                            return std::string();
                        },
                        TextAlignment::Left, ""});
    };
    switch (mode_) {
    case DatePickerMode::Date: {
        int month = number("M") - 1, day = number("d"), year = number("y");
        cols.push_back({w * 0.46f, [month](int d) { return std::string(kMonths[wrap(month + d, 12)]); },
                        TextAlignment::Left, ""});
        cols.push_back({w * 0.18f, [day](int d) { return std::to_string(wrap(day - 1 + d, 31) + 1); },
                        TextAlignment::Right, ""});
        cols.push_back({w * 0.28f, [year](int d) { return std::to_string(year + d); }, TextAlignment::Left, ""});
        break;
    }
    case DatePickerMode::Time: hourColumns(w * 0.3f, w * 0.28f, w * 0.3f); break;
    case DatePickerMode::DateAndTime: {
        std::string today = field("yyyyMMdd", ns::Date::now());
        ns::Date at = date_;
        // Drawn after this returns: the column keeps its own formatter.
        cols.push_back({w * 0.44f, [fmt, at, today](int d) {
                            ns::Date day = ns::Date::fromReference(at.timeIntervalSinceReferenceDate() + 86400.0 * d);
                            fmt->setDateFormat("yyyyMMdd");
                            if (fmt->stringFromDate(day) == today) return std::string("Today");
                            fmt->setDateFormat("EEE MMM d");
                            return fmt->stringFromDate(day);
                        },
                        TextAlignment::Right, ""});
        hourColumns(w * 0.16f, w * 0.16f, w * 0.17f);
        break;
    }
    case DatePickerMode::CountDownTimer: {
        int hours = int(countDown_ / 3600), minutes = int(std::fmod(countDown_, 3600) / 60);
        int step = std::max(1, minuteInterval_);
        cols.push_back({w * 0.45f, [hours](int d) { return hours + d < 0 || hours + d > 23 ? std::string() : std::to_string(hours + d); },
                        TextAlignment::Left, hours == 1 ? "hour" : "hours"});
        cols.push_back({w * 0.45f, [minutes, step](int d) { return std::to_string(wrap(minutes + d * step, 60)); },
                        TextAlignment::Left, "min"});
        break;
    }
    }
    return cols;
}

void DatePicker::drawRect(const Rect&) {
    auto ctx = currentContext();
    if (!ctx) return;
    PickerWheels::draw(*ctx, bounds(), columns(), true);
}

void DatePicker::turn(int column, int rows) {
    if (mode_ == DatePickerMode::CountDownTimer) {
        int hours = int(touchStartCountDown_ / 3600), minutes = int(std::fmod(touchStartCountDown_, 3600) / 60);
        int step = std::max(1, minuteInterval_);
        if (column == 0) hours = std::clamp(hours + rows, 0, 23);
        else minutes = wrap(minutes + rows * step, 60);
        setCountDownDuration(hours * 3600.0 + minutes * 60.0);
        return;
    }
    auto calendar = ns::Calendar::currentCalendar();
    auto parts = calendar.components(ns::CalendarUnitYear | ns::CalendarUnitMonth | ns::CalendarUnitDay |
                                         ns::CalendarUnitHour | ns::CalendarUnitMinute | ns::CalendarUnitSecond,
                                     touchStartDate_);
    // The columns that show the time of day, when this mode has them.
    int timeColumn = mode_ == DatePickerMode::Time ? 0 : mode_ == DatePickerMode::DateAndTime ? 1 : -1;
    std::optional<ns::Date> to;
    if (mode_ == DatePickerMode::Date) {
        ns::DateComponents first = parts;
        first.setDay(1);
        if (column == 0) first.setMonth(wrap(int(parts.month()) - 1 + rows, 12) + 1);
        else if (column == 2) first.setYear(parts.year() + rows);
        auto month = calendar.dateFromComponents(first);
        if (!month) return;
        // A day the month lacks falls back to its last, as the wheel turns there.
        auto days = calendar.rangeOfUnit(ns::CalendarUnitDay, ns::CalendarUnitMonth, *month);
        int last = int(days.length);
        int day = column == 1 ? wrap(int(parts.day()) - 1 + rows, 31) + 1 : int(parts.day());
        first.setDay(std::min(day, last));
        to = calendar.dateFromComponents(first);
    } else if (column < timeColumn) {
        to = calendar.dateByAddingDays(rows, touchStartDate_);
    } else {
        int hour = int(parts.hour()), minute = int(parts.minute());
        bool pm = hour >= 12;
        int step = std::max(1, minuteInterval_);
        switch (column - timeColumn) {
        case 0: hour = wrap(hour % 12 + rows, 12) + (pm ? 12 : 0); break;
        case 1: minute = wrap(minute / step * step + rows * step, 60); break;
        default:
            if (rows > 0 && !pm) hour += 12;
            if (rows < 0 && pm) hour -= 12;
            break;
        }
        parts.setHour(hour);
        parts.setMinute(minute);
        to = calendar.dateFromComponents(parts);
    }
    if (to) setDate(*to);
}

bool DatePicker::beginTrackingWithTouch(Touch& t, Event*) {
    std::vector<Float> widths;
    for (auto& c : columns()) widths.push_back(c.width);
    touch_.begin(bounds(), widths, t.locationInView(this));
    touchStartDate_ = date_;
    touchStartCountDown_ = countDown_;
    return touch_.column() >= 0;
}

bool DatePicker::continueTrackingWithTouch(Touch& t, Event*) {
    turn(touch_.column(), touch_.move(t.locationInView(this)));
    return true;
}

void DatePicker::endTrackingWithTouch(Touch* t, Event*) {
    if (t && touch_.column() >= 0) turn(touch_.column(), touch_.end(t->locationInView(this)));
    // Sent once, when the wheels come to rest on a new value.
    bool changed = mode_ == DatePickerMode::CountDownTimer ? countDown_ != touchStartCountDown_
                                                            : date_.timeIntervalSinceReferenceDate() !=
                                                                  touchStartDate_.timeIntervalSinceReferenceDate();
    if (changed) sendActionsForControlEvents(ControlEventValueChanged);
}

void DatePicker::cancelTrackingWithEvent(Event*) {
    if (mode_ == DatePickerMode::CountDownTimer) setCountDownDuration(touchStartCountDown_);
    else setDate(touchStartDate_);
}

} // namespace ui
