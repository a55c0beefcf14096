#include "uikit/DatePicker.h"

#include <cmath>

namespace ui {

DatePicker::DatePicker(const Rect& frame) : Control(frame), date_(ns::Date::now()) {}

void DatePicker::setDate(ns::Date d, bool) {
    if (min_ && d < *min_) d = *min_;
    if (max_ && *max_ < d) d = *max_;
    date_ = d;
}

void DatePicker::setCountDownDuration(double s) {
    double step = 60.0 * minuteInterval_;
    s = std::floor(s / step) * step;
    if (s < 60) s = 60;
    if (s > 86340) s = 86340;
    countDown_ = s;
}

void DatePicker::chooseDate(ns::Date d) {
    setDate(d);
    sendActionsForControlEvents(ControlEventValueChanged);
}

void DatePicker::chooseCountDownDuration(double seconds) {
    setCountDownDuration(seconds);
    sendActionsForControlEvents(ControlEventValueChanged);
}

} // namespace ui
