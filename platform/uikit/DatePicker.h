#pragma once
// A picker of a date, a time, both, or a count-down duration; a person's choice
// sends ValueChanged.
#include <optional>
#include <vector>

#include "foundation/Date.h"
#include "uikit/Control.h"
#include "uikit/PickerWheels.h"

namespace ui {

enum class DatePickerMode { Time, Date, DateAndTime, CountDownTimer };

class DatePicker : public Control {
public:
    explicit DatePicker(const Rect& frame = Rect(0, 0, 320, 216));

    DatePickerMode datePickerMode() const { return mode_; }
    void setDatePickerMode(DatePickerMode m) {
        mode_ = m;
        setNeedsDisplay();
    }
    ns::Date date() const { return date_; }
    void setDate(ns::Date d, bool animated = false);
    const std::optional<ns::Date>& minimumDate() const { return min_; }
    void setMinimumDate(std::optional<ns::Date> d) { min_ = d; }
    const std::optional<ns::Date>& maximumDate() const { return max_; }
    void setMaximumDate(std::optional<ns::Date> d) { max_ = d; }
    // Seconds, kept to whole minutes as the platform's wheels do.
    double countDownDuration() const { return countDown_; }
    void setCountDownDuration(double s);
    int minuteInterval() const { return minuteInterval_; }
    void setMinuteInterval(int m) { minuteInterval_ = m < 1 ? 1 : m; }

    // A person turns the wheels to a date (or, in count-down mode, a duration).
    void chooseDate(ns::Date d);
    void chooseCountDownDuration(double seconds);

    void drawRect(const Rect& rect) override;

    bool beginTrackingWithTouch(Touch& touch, Event* event) override;
    bool continueTrackingWithTouch(Touch& touch, Event* event) override;
    void endTrackingWithTouch(Touch* touch, Event* event) override;
    void cancelTrackingWithEvent(Event* event) override;

private:
    std::vector<PickerWheelColumn> columns() const;
    // The wheels' value with one column turned by some rows, from where the touch began.
    void turn(int column, int rows);
    PickerWheelTouch touch_;
    ns::Date touchStartDate_;
    double touchStartCountDown_ = 0;
    DatePickerMode mode_ = DatePickerMode::DateAndTime;
    ns::Date date_;
    std::optional<ns::Date> min_, max_;
    double countDown_ = 0;
    int minuteInterval_ = 1;
};

} // namespace ui
