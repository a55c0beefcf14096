// Turning the picker's and the date picker's wheels with a finger.
#include <gtest/gtest.h>

#include "foundation/Calendar.h"
#include "foundation/Clock.h"
#include "uikit/DatePicker.h"
#include "uikit/PickerView.h"
#include "uikit/PickerWheels.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;
using ui::Point;
using ui::Rect;

// Two wheels of ten rows, "row 0" .. "row 9".
class Wheels : public ui::PickerViewDataSource, public ui::PickerViewDelegate {
public:
    int numberOfComponentsInPickerView(ui::PickerView&) override { return 2; }
    int numberOfRowsInComponent(ui::PickerView&, int) override { return 10; }
    std::string titleForRow(ui::PickerView&, int row, int) override { return "row " + std::to_string(row); }
    void didSelectRow(ui::PickerView&, int row, int component) override { heard.push_back({row, component}); }
    std::vector<std::pair<int, int>> heard;
};

class PickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Clock::setVirtual(true);
        root = ns::make<ui::ViewController>();
        window = t::showWindow(root);
    }
    // A window point in a view: x across its width (0..1), y rows below its middle.
    Point at(const ns::Ref<ui::View>& v, ui::Float x, ui::Float rows) {
        Rect b = v->bounds();
        return v->convertPoint(Point(b.size.width * x, b.midY() + rows * ui::PickerWheels::rowHeight()), nullptr);
    }
    // A drag that moves the finger up by some rows (a wheel turns to later rows).
    void dragUp(const ns::Ref<ui::View>& v, ui::Float x, ui::Float rows) {
        t::drag(at(v, x, 0), at(v, x, -rows));
    }
    ns::Ref<ui::ViewController> root;
    ns::Ref<ui::Window> window;
};

} // namespace

TEST_F(PickerTest, ADragOrATapTurnsTheWheelUnderTheFingerAndTheDelegateHearsWhereItStops) {
    auto wheels = ns::make<Wheels>();
    auto picker = ns::make<ui::PickerView>(Rect(0, 100, 320, 216));
    picker->setDataSource(ns::Ref<ui::PickerViewDataSource>(wheels));
    picker->setDelegate(ns::Ref<ui::PickerViewDelegate>(wheels));
    root->view()->addSubview(picker);
    picker->selectRow(4, 0, false);
    t::settle();

    dragUp(picker, 0.25, 2);
    EXPECT_EQ(picker->selectedRowInComponent(0), 6);
    EXPECT_EQ(picker->selectedRowInComponent(1), 0);
    dragUp(picker, 0.75, 3);
    EXPECT_EQ(picker->selectedRowInComponent(1), 3);
    // A pull down past the first row stops there.
    t::drag(at(picker, 0.25, -2.5), at(picker, 0.25, 2.5));
    EXPECT_EQ(picker->selectedRowInComponent(0), 1);
    t::drag(at(picker, 0.25, -2.5), at(picker, 0.25, 2.5));
    EXPECT_EQ(picker->selectedRowInComponent(0), 0);
    // Tapping the row below the chosen one turns to it; tapping the chosen one tells nobody.
    t::tapAt(at(picker, 0.75, 1));
    EXPECT_EQ(picker->selectedRowInComponent(1), 4);
    t::tapAt(at(picker, 0.75, 0));
    EXPECT_EQ(wheels->heard, (std::vector<std::pair<int, int>>{{6, 0}, {3, 1}, {1, 0}, {0, 0}, {4, 1}}));
}

TEST_F(PickerTest, TheCountDownWheelsTurnHoursAndMinutesAndSendOneChangePerTouch) {
    auto picker = ns::make<ui::DatePicker>(Rect(0, 100, 320, 216));
    picker->setDatePickerMode(ui::DatePickerMode::CountDownTimer);
    picker->setCountDownDuration(3600 + 58 * 60);
    int changes = 0;
    picker->addTarget(nullptr, [&](ns::Object*) { ++changes; }, ui::ControlEventValueChanged);
    root->view()->addSubview(picker);
    t::settle();

    dragUp(picker, 0.3, 2); // hours
    EXPECT_EQ(picker->countDownDuration(), 3 * 3600 + 58 * 60);
    EXPECT_EQ(changes, 1);
    dragUp(picker, 0.7, 4); // minutes wrap within the hour
    EXPECT_EQ(picker->countDownDuration(), 3 * 3600 + 2 * 60);
    t::tapAt(at(picker, 0.7, -1));
    EXPECT_EQ(picker->countDownDuration(), 3 * 3600 + 1 * 60);
    EXPECT_EQ(changes, 3);
    t::tapAt(at(picker, 0.7, 0));
    EXPECT_EQ(changes, 3);
}

TEST_F(PickerTest, TheDateAndTimeWheelsTurnOneFieldAndKeepTheDateValid) {
    auto calendar = ns::Calendar::currentCalendar();
    auto date = [&](int y, int mo, int d, int h, int mi) {
        ns::DateComponents c;
        c.setYear(y);
        c.setMonth(mo);
        c.setDay(d);
        c.setHour(h);
        c.setMinute(mi);
        return *calendar.dateFromComponents(c);
    };
    struct Case {
        const char* what;
        ui::DatePickerMode mode;
        ui::Float x;
        ui::Float rows;
        ns::Date from, to;
    };
    const Case cases[] = {
        {"a month on from the 31st ends on February's last day", ui::DatePickerMode::Date, 0.2, 1,
         date(2025, 1, 31, 9, 30), date(2025, 2, 28, 9, 30)},
        {"the month wheel goes round without changing the year", ui::DatePickerMode::Date, 0.2, 2,
         date(2025, 12, 5, 9, 30), date(2025, 2, 5, 9, 30)},
        {"the day wheel goes round within its month", ui::DatePickerMode::Date, 0.55, 2,
         date(2025, 3, 30, 9, 30), date(2025, 3, 1, 9, 30)},
        {"the year wheel", ui::DatePickerMode::Date, 0.85, -3, date(2024, 2, 29, 9, 30), date(2021, 2, 28, 9, 30)},
        {"the hour wheel stays in the morning", ui::DatePickerMode::Time, 0.15, 4, date(2025, 6, 1, 10, 15),
         date(2025, 6, 1, 2, 15)},
        {"the minute wheel", ui::DatePickerMode::Time, 0.45, -5, date(2025, 6, 1, 10, 15), date(2025, 6, 1, 10, 10)},
        {"AM turns to PM", ui::DatePickerMode::Time, 0.8, 1, date(2025, 6, 1, 10, 15), date(2025, 6, 1, 22, 15)},
        {"the day column of date and time moves whole days", ui::DatePickerMode::DateAndTime, 0.2, 3,
         date(2025, 6, 29, 23, 5), date(2025, 7, 2, 23, 5)},
        {"date and time's own hour wheel", ui::DatePickerMode::DateAndTime, 0.55, 1, date(2025, 6, 29, 23, 5),
         date(2025, 6, 29, 12, 5)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto picker = ns::make<ui::DatePicker>(Rect(0, 100, 320, 216));
        picker->setDatePickerMode(c.mode);
        picker->setDate(c.from);
        int changes = 0;
        picker->addTarget(nullptr, [&](ns::Object*) { ++changes; }, ui::ControlEventValueChanged);
        root->view()->addSubview(picker);
        t::settle();
        dragUp(picker, c.x, c.rows);
        EXPECT_EQ(picker->date().timeIntervalSinceReferenceDate(), c.to.timeIntervalSinceReferenceDate());
        EXPECT_EQ(changes, 1);
        picker->removeFromSuperview();
    }
}
