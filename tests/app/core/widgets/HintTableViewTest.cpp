// The hint table: the balloon a long press shows over a row, following the
// finger, scrolling by itself past the edges, and going at the next touch,
// scroll, reload or rotation.
#include <gtest/gtest.h>

#include <set>

#include "core/widgets/ZQHintTableView.h"
#include "foundation/Clock.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/Event.h"
#include "uikit/Label.h"
#include "uikit/PopupBalloonView.h"
#include "uikit/Touch.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;
using ui::IndexPath;
using ui::Point;
using ui::Rect;

constexpr ui::Float kRow = 44;

// Named rows and the hint texts for them; writes down what the table asks.
class Rows : public ns::Object,
             public ui::TableViewDataSource,
             public ui::TableViewDelegate,
             public ZQHintTableViewDelegate {
public:
    int count = 20;
    std::set<int> refused;
    bool titles = true;
    std::string subtitle;
    std::vector<int> filled;
    std::vector<std::string> selections; // "row:balloon shown"

    int numberOfRowsInSection(ui::TableView&, int) override { return count; }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tv, const IndexPath& ip) override {
        auto cell = tv.dequeueReusableCellWithIdentifier("Row");
        if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Row");
        cell->textLabel()->setText(name(ip.row()));
        return cell;
    }
    void didSelectRowAtIndexPath(ui::TableView& tv, const IndexPath& ip) override {
        auto& hint = static_cast<ZQHintTableView&>(tv);
        selections.push_back(std::to_string(ip.row()) + ":" + (hint.isPopupShown() ? "shown" : "none"));
    }
    bool needsPopupForCellAtIndexPath(ZQHintTableView&, const IndexPath& ip) override {
        return !refused.count(ip.row());
    }
    void fillTitle(ZQHintTableView&, std::string& title, std::string& sub, const IndexPath& ip) override {
        filled.push_back(ip.row());
        if (titles) title += name(ip.row());
        sub += subtitle;
    }
    static std::string name(int row) { return "Row " + std::to_string(row); }
};

// A delegate that leaves out the fill message.
struct AsksOnly : ns::Object, ZQHintTableViewDelegate {
    bool needsPopupForCellAtIndexPath(ZQHintTableView&, const IndexPath&) override { return true; }
};

// One finger on the table, sent as real touch events through the application:
// put down at a point of the table, moved, lifted.
class Finger {
public:
    Finger(const ns::Ref<ZQHintTableView>& table, Point p) : table_(table) {
        touch_->setWindow(table->window());
        touch_->setWindowLocation(table->convertPointToView(p, nullptr));
        send(ui::TouchPhase::Began);
    }
    void moveTo(Point p) {
        touch_->moveTo(table_->convertPointToView(p, nullptr));
        send(ui::TouchPhase::Moved);
    }
    void lift() { send(ui::TouchPhase::Ended); }

private:
    void send(ui::TouchPhase phase) {
        touch_->setPhase(phase);
        touch_->setTimestamp(ns::Clock::monotonic());
        auto e = ns::make<ui::Event>(ui::EventType::Touches, ui::EventSubtype::None, ns::Clock::monotonic());
        e->setTouches({touch_});
        ui::Application::sharedApplication()->sendEvent(e.get());
    }
    ns::Ref<ZQHintTableView> table_;
    ns::Ref<ui::Touch> touch_ = ns::make<ui::Touch>();
};

// A 300-point table at the top of a full-screen controller, so that a finger
// can go below it.
struct Screen {
    ns::Ref<Rows> rows = ns::make<Rows>();
    ns::Ref<ui::ViewController> vc = ns::make<ui::ViewController>();
    ns::Ref<ZQHintTableView> table = ns::make<ZQHintTableView>(Rect(0, 0, 320, 300));
    ns::Ref<ui::Window> window;

    explicit Screen(int count = 20) {
        ns::Clock::setVirtual(true);
        rows->count = count;
        auto root = ns::make<ui::View>(Rect(0, 0, 320, 480));
        root->addSubview(table);
        vc->setView(root);
        table->setDataSource(rows);
        table->setDelegate(rows);
        table->setPopupDelegate(rows);
        window = t::showWindow(vc);
        t::settle();
    }
    // The middle of a row, in the table.
    Point rowPoint(int row, ui::Float x = 100) const { return {x, row * kRow + kRow / 2}; }
    // A finger held on a row until the long press is recognized.
    std::unique_ptr<Finger> press(int row, ui::Float x = 100) {
        auto f = std::make_unique<Finger>(table, rowPoint(row, x));
        t::wait(0.6);
        return f;
    }
    std::string balloonText() const { return table->popup() ? table->popup()->text() : ""; }
    std::vector<int> selectedCells() {
        std::vector<int> out;
        for (auto& ip : table->indexPathsForVisibleRows())
            if (table->cellForRowAtIndexPath(ip)->isSelected()) out.push_back(ip.row());
        return out;
    }
};

TEST(ZQHintTableView, LongPressShowsTheDelegatesTextsOverThePressedRow) {
    struct Case {
        bool title;
        std::string subtitle, shown;
    };
    const Case cases[] = {
        {true, "", "Row 3"},
        {false, "12 songs", "12 songs"},
        {true, "12 songs", "Row 3\n12 songs"},
        {false, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        Screen s;
        s.rows->titles = c.title;
        s.rows->subtitle = c.subtitle;
        auto finger = s.press(3, 120);
        EXPECT_EQ(s.table->isPopupShown(), !c.shown.empty());
        EXPECT_EQ(s.balloonText(), c.shown);
        if (c.shown.empty()) continue;
        auto balloon = s.table->popup();
        EXPECT_EQ(balloon->superview(), s.table);
        EXPECT_EQ(balloon->fontSize(), 14);
        // Pointing at the top edge of the pressed row, under the finger.
        EXPECT_EQ(balloon->pointedAt(), (Point{120, 3 * kRow}));
        EXPECT_EQ(t::findViewWithText(c.shown), std::static_pointer_cast<ui::View>(balloon->textLabel()));
        EXPECT_TRUE(s.selectedCells().empty());
        EXPECT_FALSE(s.table->popupWasHided());
    }
}

TEST(ZQHintTableView, TheBalloonFollowsTheFingerFromRowToRow) {
    Screen s;
    auto finger = s.press(2);
    auto first = s.table->popup();
    ASSERT_TRUE(first);

    finger->moveTo(s.rowPoint(3, 150));
    EXPECT_EQ(s.balloonText(), "Row 3");
    EXPECT_NE(s.table->popup(), first);
    EXPECT_EQ(first->superview(), nullptr);
    EXPECT_EQ(s.table->popup()->pointedAt(), (Point{150, 3 * kRow}));
    EXPECT_EQ(s.selectedCells(), std::vector<int>{3});

    // Within the same row the balloon stays and only moves with the finger.
    auto third = s.table->popup();
    finger->moveTo({200, 3 * kRow + 40});
    EXPECT_EQ(s.table->popup(), third);
    EXPECT_EQ(third->pointedAt(), (Point{200, 3 * kRow}));

    finger->moveTo(s.rowPoint(1));
    EXPECT_EQ(s.balloonText(), "Row 1");
    EXPECT_EQ(s.selectedCells(), std::vector<int>{1});
    // The balloon stays in front of the cells.
    EXPECT_EQ(s.table->subviews().back(), s.table->popup());
    EXPECT_EQ(s.table->contentOffset().y, 0);
}

TEST(ZQHintTableView, NoBalloonWhereTheDelegateGivesNone) {
    {
        SCOPED_TRACE("a refused row");
        Screen s;
        s.rows->refused = {4};
        auto finger = s.press(4);
        EXPECT_FALSE(s.table->isPopupShown());
        EXPECT_TRUE(s.rows->filled.empty());
    }
    {
        SCOPED_TRACE("moved onto a refused row");
        Screen s;
        s.rows->refused = {4};
        auto finger = s.press(3);
        finger->moveTo(s.rowPoint(4));
        EXPECT_FALSE(s.table->isPopupShown());
        EXPECT_TRUE(s.selectedCells().empty());
    }
    {
        SCOPED_TRACE("dragged off every row");
        Screen s(3);
        auto finger = s.press(1);
        finger->moveTo({100, 3 * kRow + 20});
        EXPECT_FALSE(s.table->isPopupShown());
        EXPECT_TRUE(s.selectedCells().empty());
    }
    {
        SCOPED_TRACE("a press below the rows");
        Screen s(3);
        Finger finger(s.table, {100, 250});
        t::wait(0.6);
        EXPECT_FALSE(s.table->isPopupShown());
    }
    {
        SCOPED_TRACE("no popup delegate");
        Screen s;
        s.table->setPopupDelegate(ns::Weak<ZQHintTableViewDelegate>());
        auto finger = s.press(2);
        EXPECT_FALSE(s.table->isPopupShown());
    }
    {
        SCOPED_TRACE("a delegate without the fill message");
        Screen s;
        auto half = ns::make<AsksOnly>();
        s.table->setPopupDelegate(half);
        auto finger = s.press(2);
        EXPECT_FALSE(s.table->isPopupShown());
    }
}

TEST(ZQHintTableView, PastTheBottomEdgeItScrollsAndTheBalloonFollowsTheRowsComingIn) {
    Screen s(100);
    auto finger = s.press(2);
    s.rows->filled.clear();
    // 50 points below the bottom edge, over row 7 (not yet on the screen).
    finger->moveTo({100, 350});
    EXPECT_EQ(s.balloonText(), "Row 7");
    EXPECT_EQ(s.table->popup()->pointedAt(), (Point{100, 300})); // the bottom edge
    EXPECT_EQ(s.table->autoScrollSpeed(), 50);
    EXPECT_EQ(s.table->indexPathForHintCell(), (IndexPath{0, 6}));
    EXPECT_EQ(s.table->contentOffset().y, 0); // the first step waits for the next turn

    t::settle();
    EXPECT_EQ(s.table->contentOffset().y, 15);
    t::wait(0.03);
    EXPECT_EQ(s.table->contentOffset().y, 30);
    t::wait(0.06);
    EXPECT_EQ(s.table->contentOffset().y, 60);
    // Row 8 reached the bottom edge (at 360): it has the balloon, at its top edge.
    EXPECT_EQ(s.balloonText(), "Row 8");
    EXPECT_EQ(s.table->popup()->pointedAt(), (Point{100, 8 * kRow}));
    EXPECT_EQ(s.table->indexPathForSelectedRow(), (IndexPath{0, 8}));
    EXPECT_EQ(s.selectedCells(), std::vector<int>{8});

    // On to the end of the content, every row in turn, then no further.
    ASSERT_TRUE(t::runUntil([&] { return s.table->contentOffset().y == 100 * kRow - 300; }, 30));
    t::wait(1);
    EXPECT_EQ(s.table->contentOffset().y, 100 * kRow - 300);
    std::vector<int> expected{7, 7, 8};
    for (int r = 9; r < 100; ++r) expected.push_back(r);
    EXPECT_EQ(s.rows->filled, expected);
    EXPECT_EQ(s.balloonText(), "Row 99");
    EXPECT_EQ(s.selectedCells(), std::vector<int>{99});
    EXPECT_EQ(s.table->subviews().back(), s.table->popup());
    // The speed is kept: scrolling starts again only after the finger came back in.
    EXPECT_EQ(s.table->autoScrollSpeed(), 50);

    finger->lift();
    EXPECT_TRUE(s.table->isPopupShown());
    EXPECT_EQ(s.table->autoScrollSpeed(), 0);
}

TEST(ZQHintTableView, BackInsideTheScrollingStopsAndAboveTheTopItScrollsUp) {
    Screen s(100);
    auto finger = s.press(2);
    finger->moveTo({100, 350});
    t::wait(0.3);
    ui::Float stopped = s.table->contentOffset().y;
    ASSERT_GT(stopped, 100);

    // Back in the visible area: the balloon follows the row under the finger again.
    finger->moveTo({100, stopped + 150});
    EXPECT_EQ(s.table->autoScrollSpeed(), 0);
    t::wait(1);
    EXPECT_EQ(s.table->contentOffset().y, stopped);
    int under = int((stopped + 150) / kRow);
    EXPECT_EQ(s.balloonText(), Rows::name(under));

    // 40 points above the top: 12 points a step, up to the start of the content.
    finger->moveTo({100, stopped - 40});
    EXPECT_EQ(s.table->autoScrollSpeed(), -40);
    t::settle();
    EXPECT_EQ(s.table->contentOffset().y, stopped - 12);
    ASSERT_TRUE(t::runUntil([&] { return s.table->contentOffset().y == 0; }, 30));
    EXPECT_EQ(s.balloonText(), "Row 0");
    t::wait(1);
    EXPECT_EQ(s.table->contentOffset().y, 0);
}

TEST(ZQHintTableView, NoAutomaticScrollingBeforeSystemSix) {
    ui::Device::currentDevice()->setSystemVersion("5.1");
    Screen s(100);
    auto finger = s.press(2);
    finger->moveTo({100, 350});
    EXPECT_EQ(s.balloonText(), "Row 7");
    t::wait(1);
    EXPECT_EQ(s.table->contentOffset().y, 0);
    ui::Device::currentDevice()->setSystemVersion("7.1");
}

TEST(ZQHintTableView, TheBalloonStaysAfterTheLiftAndTheNextTouchTakesItAway) {
    Screen s;
    auto finger = s.press(2);
    finger->lift();
    t::settle();
    EXPECT_TRUE(s.table->isPopupShown());
    EXPECT_EQ(s.table->touchCount(), 0);
    // The lift itself was a tap on the row; its handler saw the balloon up.
    EXPECT_EQ(s.rows->selections, std::vector<std::string>{"2:shown"});

    // The balloon is gone before the next tap is handled.
    ASSERT_TRUE(t::tapRow(s.table, {0, 5}));
    EXPECT_FALSE(s.table->isPopupShown());
    EXPECT_EQ(s.rows->selections.back(), "5:none");
    EXPECT_EQ(s.table->touchCount(), 0);
}

TEST(ZQHintTableView, AScrollReloadOrRotationTakesTheBalloonAway) {
    struct Case {
        const char* what;
        std::function<void(ZQHintTableView&)> act;
        bool rowStillShown; // the selected row's cell is on the screen afterwards
    };
    const Case cases[] = {
        {"scroll to a row",
         [](ZQHintTableView& tv) { tv.scrollToRowAtIndexPath({0, 15}, ui::TableViewScrollPosition::Top, false); },
         false},
        {"scroll a rect into view", [](ZQHintTableView& tv) { tv.scrollRectToVisible(Rect(0, 600, 320, 44), false); },
         false},
        {"scroll to the selected row",
         [](ZQHintTableView& tv) {
             tv.scrollToNearestSelectedRowAtScrollPosition(ui::TableViewScrollPosition::Middle, false);
         },
         true},
        {"scroll through the table's base",
         [](ZQHintTableView& tv) {
             static_cast<ui::TableView&>(tv).scrollToRowAtIndexPath({0, 15}, ui::TableViewScrollPosition::Top, false);
         },
         false},
        {"reload", [](ZQHintTableView& tv) { tv.reloadData(); }, true},
        {"reload through the table's base", [](ZQHintTableView& tv) { static_cast<ui::TableView&>(tv).reloadData(); },
         true},
        {"rotation", [](ZQHintTableView&) { t::rotate(ui::InterfaceOrientation::LandscapeLeft); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Screen s;
        auto finger = s.press(1);
        finger->moveTo(s.rowPoint(2)); // the move selects row 2's cell
        finger->lift();
        ASSERT_TRUE(s.table->isPopupShown());
        s.table->selectRowAtIndexPath(IndexPath{0, 2}, false, ui::TableViewScrollPosition::None);
        auto balloon = s.table->popup();
        c.act(*s.table);
        EXPECT_FALSE(s.table->isPopupShown());
        EXPECT_EQ(balloon->superview(), nullptr);
        if (c.rowStillShown) {
            EXPECT_EQ(s.table->indexPathForSelectedRow(), std::nullopt);
        }
    }
}

TEST(ZQHintTableView, AReloadOfSectionsGivesBackATouchSoTheFingerStillCounts) {
    Screen s;
    auto finger = s.press(1);
    EXPECT_EQ(s.table->touchCount(), 1);
    s.table->reloadSections({0});
    EXPECT_EQ(s.table->touchCount(), 0);
    s.table->reloadSections({0});
    EXPECT_EQ(s.table->touchCount(), 0);
    // The moves of that finger are still followed.
    finger->moveTo(s.rowPoint(4));
    EXPECT_EQ(s.balloonText(), "Row 4");
    finger->lift();
    EXPECT_EQ(s.table->touchCount(), -1);
}

TEST(ZQHintTableView, ADelegateThatWentAwayGivesNoBalloon) {
    Screen s;
    auto delegate = ns::make<Rows>();
    s.table->setPopupDelegate(delegate);
    auto finger = s.press(1);
    ASSERT_TRUE(s.table->isPopupShown());
    delegate.reset(); // the table does not keep it
    EXPECT_EQ(s.table->popupDelegate(), nullptr);
    finger->moveTo(s.rowPoint(3));
    EXPECT_FALSE(s.table->isPopupShown());
    finger->lift();
    auto again = s.press(2);
    EXPECT_FALSE(s.table->isPopupShown());
    again->lift();
}

TEST(ZQHintTableView, TapsAndFingerScrollsWorkAsInAnyTable) {
    Screen s(100);
    ASSERT_TRUE(t::tapRow(s.table, {0, 3}));
    EXPECT_EQ(s.rows->selections, std::vector<std::string>{"3:none"});
    EXPECT_EQ(s.table->indexPathForSelectedRow(), (IndexPath{0, 3}));
    EXPECT_FALSE(s.table->isPopupShown());

    // A finger that scrolls the table is no tap: the selection stays.
    Point from = s.table->convertPointToView(Point{100, 250}, nullptr);
    t::drag(from, {from.x, from.y - 150});
    EXPECT_GT(s.table->contentOffset().y, 0);
    EXPECT_EQ(s.table->indexPathForSelectedRow(), (IndexPath{0, 3}));
    EXPECT_EQ(s.table->touchCount(), 0);
    EXPECT_FALSE(s.table->isPopupShown());
}

} // namespace
