#include "uikit/DatePicker.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "foundation/DateFormatter.h"
#include "uikit/GraphicsContext.h"
#include "uikit/PickerWheels.h"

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

void DatePicker::drawRect(const Rect&) {
    auto ctx = currentContext();
    if (!ctx) return;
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
        cols.push_back({w * 0.44f, [&, at, today](int d) {
                            ns::Date day = ns::Date::fromReference(at.timeIntervalSinceReferenceDate() + 86400.0 * d);
                            return field("yyyyMMdd", day) == today ? std::string("Today") : field("EEE MMM d", day);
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
    PickerWheels::draw(*ctx, bounds(), cols, true);
}

} // namespace ui
