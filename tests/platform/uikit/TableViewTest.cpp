// Tables ask their data source as the platform does, validate batch updates and
// follow a person's editing: swipe to delete, the delete control, moving rows,
// the section index.
#include <gtest/gtest.h>

#include <map>

#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Image.h"
#include "uikit/Screen.h"
#include "uikit/TableView.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/TableViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;
using ui::IndexPath;
using ui::Rect;
using ui::TableView;
using ui::TableViewCell;
using ui::TableViewCellEditingStyle;

// Sections of named rows; writes down what the table asks.
class Source : public ns::Object, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> headers, index;
    std::vector<std::string> asked;
    std::vector<std::string> events;
    int cellsMade = 0;
    bool deletes = true;

    int numberOfSectionsInTableView(TableView&) override { return int(rows.size()); }
    int numberOfRowsInSection(TableView&, int s) override {
        asked.push_back("rows " + std::to_string(s));
        return int(rows[std::size_t(s)].size());
    }
    ns::Ref<TableViewCell> cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
        asked.push_back("cell " + ip.description());
        auto cell = tv.dequeueReusableCellWithIdentifier("Row");
        if (!cell) {
            cell = ns::make<TableViewCell>(ui::TableViewCellStyle::Subtitle, "Row");
            ++cellsMade;
        }
        cell->textLabel()->setText(rows[std::size_t(ip.section())][std::size_t(ip.row())]);
        cell->detailTextLabel()->setText("in " + std::to_string(ip.section()));
        return cell;
    }
    std::optional<std::string> titleForHeaderInSection(TableView&, int s) override {
        if (std::size_t(s) < headers.size()) return headers[std::size_t(s)];
        return std::nullopt;
    }
    std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return index; }
    bool canEditRowAtIndexPath(TableView&, const IndexPath&) override { return deletes; }
    void commitEditingStyle(TableView& tv, TableViewCellEditingStyle style, const IndexPath& ip) override {
        events.push_back("commit " + ip.description());
        if (style != TableViewCellEditingStyle::Delete) return;
        auto& sec = rows[std::size_t(ip.section())];
        sec.erase(sec.begin() + ip.row());
        tv.deleteRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Fade);
    }
    void moveRowAtIndexPath(TableView&, const IndexPath& from, const IndexPath& to) override {
        events.push_back("move " + from.description() + " " + to.description());
        auto& a = rows[std::size_t(from.section())];
        std::string r = a[std::size_t(from.row())];
        a.erase(a.begin() + from.row());
        auto& b = rows[std::size_t(to.section())];
        b.insert(b.begin() + to.row(), r);
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        events.push_back("select " + ip.description());
    }
    void willBeginEditingRowAtIndexPath(TableView&, const IndexPath& ip) override {
        events.push_back("willBeginEditing " + ip.description());
    }
    void didEndEditingRowAtIndexPath(TableView&, const IndexPath& ip) override {
        events.push_back("didEndEditing " + ip.description());
    }
};

std::vector<std::string> names(const std::string& prefix, int n) {
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(prefix + std::to_string(i));
    return v;
}

// A table filling a window, over a source.
struct Fixture {
    ns::Ref<Source> source = ns::make<Source>();
    ns::Ref<ui::ViewController> vc = ns::make<ui::ViewController>();
    ns::Ref<TableView> table;
    ns::Ref<ui::Window> window;
    explicit Fixture(std::vector<std::vector<std::string>> rows, ui::TableViewStyle style = ui::TableViewStyle::Plain) {
        source->rows = std::move(rows);
        table = ns::make<TableView>(Rect(0, 0, 320, 480), style);
        table->setDataSource(source);
        table->setDelegate(source);
        vc->setView(table);
    }
    void show() { window = t::showWindow(vc); }
    std::vector<std::string> visibleTexts() {
        std::vector<std::string> out;
        for (auto& ip : table->indexPathsForVisibleRows()) out.push_back(table->cellForRowAtIndexPath(ip)->textLabel()->text());
        return out;
    }
};

TEST(TableView, AsksForCountsAndOnlyTheCellsItShows) {
    Fixture f({names("a", 100)});
    f.show();
    // 480 points of 44-point rows: eleven rows are (partly) on the screen.
    EXPECT_EQ(f.source->cellsMade, 11);
    EXPECT_EQ(f.table->visibleCells().size(), 11u);
    EXPECT_EQ(f.table->contentSize().height, 4400);
    EXPECT_EQ(f.table->indexPathForRowAtPoint({10, 100}), (IndexPath{0, 2}));
    EXPECT_EQ(f.table->rectForRowAtIndexPath({0, 3}), Rect(0, 132, 320, 44));

    // Scrolling reuses cells rather than making new ones.
    f.source->asked.clear();
    f.table->scrollToRowAtIndexPath({0, 50}, ui::TableViewScrollPosition::Top, false);
    t::settle();
    EXPECT_EQ(f.table->contentOffset().y, 2200);
    EXPECT_EQ(f.source->cellsMade, 11);
    EXPECT_EQ(f.visibleTexts().front(), "a50");
    for (auto& a : f.source->asked) EXPECT_EQ(a.rfind("cell", 0), 0u) << a;
    EXPECT_FALSE(f.table->cellForRowAtIndexPath({0, 0}));
}

TEST(TableView, HeadersFootersAndGroupedGeometry) {
    Fixture plain({{"x", "y"}, {"z"}});
    plain.source->headers = {"First", "Second"};
    plain.show();
    EXPECT_EQ(plain.table->rectForHeaderInSection(0), Rect(0, 0, 320, 22));
    EXPECT_EQ(plain.table->rectForRowAtIndexPath({1, 0}), Rect(0, 22 + 88 + 22, 320, 44));
    ASSERT_TRUE(plain.table->headerViewForSection(1));
    EXPECT_TRUE(t::findViewWithText("Second"));
    plain.window->setHidden(true);

    Fixture grouped({{"x"}}, ui::TableViewStyle::Grouped);
    grouped.source->headers = {"Title"};
    grouped.show();
    EXPECT_EQ(grouped.table->rectForHeaderInSection(0).size.height, 45);
}

TEST(TableView, TappingARowSelectsIt) {
    Fixture f({names("a", 5)});
    f.show();
    ASSERT_TRUE(t::tapRow("a3"));
    EXPECT_EQ(f.source->events, (std::vector<std::string>{"select {0, 3}"}));
    EXPECT_EQ(f.table->indexPathForSelectedRow(), (IndexPath{0, 3}));
    EXPECT_TRUE(f.table->cellForRowAtIndexPath({0, 3})->isSelected());
    ASSERT_TRUE(t::tapRow(f.table, {0, 1}));
    EXPECT_EQ(f.table->indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 1}}));
    EXPECT_FALSE(f.table->cellForRowAtIndexPath({0, 3})->isSelected());
    f.table->setAllowsSelection(false);
    f.source->events.clear();
    ASSERT_TRUE(t::tapRow("a2"));
    EXPECT_TRUE(f.source->events.empty());
}

TEST(TableView, BatchUpdatesMustMatchTheNewCounts) {
    Fixture f({{"a", "b", "c"}, {"d"}});
    f.show();
    // The source drops a row but the table is told of none.
    f.source->rows[0].pop_back();
    f.table->beginUpdates();
    try {
        f.table->endUpdates();
        FAIL() << "a wrong row count went through";
    } catch (const ui::InconsistencyException& e) {
        EXPECT_NE(std::string(e.what()).find("invalid number of rows in section 0"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("(2) must be equal to the number of rows contained in that section "
                                             "before the update (3)"),
                  std::string::npos);
    }
    // The table kept its old rows.
    EXPECT_EQ(f.visibleTexts(), (std::vector<std::string>{"a", "b", "c", "d"}));

    struct Case {
        const char* name;
        std::function<void(Fixture&)> change;
        bool ok;
        std::vector<std::string> after;
    } cases[] = {
        {"delete a row", [](Fixture& f) {
             f.source->rows[0].erase(f.source->rows[0].begin());
             f.table->deleteRowsAtIndexPaths({{0, 0}});
         }, true, {"b", "c", "d"}},
        {"insert one, say two", [](Fixture& f) {
             f.source->rows[1].push_back("e");
             f.table->insertRowsAtIndexPaths({{1, 1}, {1, 2}});
         }, false, {}},
        {"delete a row that is not there", [](Fixture& f) {
             f.table->deleteRowsAtIndexPaths({{1, 5}});
         }, false, {}},
        {"insert and delete in one batch", [](Fixture& f) {
             f.source->rows[0] = {"x", "a", "c"};
             f.table->beginUpdates();
             f.table->deleteRowsAtIndexPaths({{0, 1}});
             f.table->insertRowsAtIndexPaths({{0, 0}});
             f.table->endUpdates();
         }, true, {"x", "a", "c", "d"}},
        {"a new section", [](Fixture& f) {
             f.source->rows.insert(f.source->rows.begin() + 1, {"n"});
             f.table->insertSections({1});
         }, true, {"a", "b", "c", "n", "d"}},
        {"a section too many", [](Fixture& f) {
             f.source->rows.push_back({"n"});
             f.table->reloadRowsAtIndexPaths({{0, 0}});
         }, false, {}},
        {"move across sections", [](Fixture& f) {
             f.source->rows = {{"b", "c"}, {"a", "d"}};
             f.table->moveRowAtIndexPath({0, 0}, {1, 0});
         }, true, {"b", "c", "a", "d"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture g({{"a", "b", "c"}, {"d"}});
        g.show();
        bool threw = false;
        try {
            c.change(g);
        } catch (const ui::InconsistencyException&) {
            threw = true;
        }
        EXPECT_EQ(!threw, c.ok);
        if (c.ok) {
            EXPECT_EQ(g.visibleTexts(), c.after);
        }
        g.window->setHidden(true);
    }
}

TEST(TableView, SwipeToDeleteAsksAndCommits) {
    Fixture f({names("a", 4)});
    f.show();
    auto cell = f.table->cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(t::swipe(cell, ui::SwipeGestureRecognizerDirectionLeft));
    EXPECT_TRUE(cell->showingDeleteConfirmation());
    EXPECT_EQ(f.table->swipedRow(), (IndexPath{0, 1}));
    ASSERT_TRUE(t::findViewWithText("Delete"));
    // A tap elsewhere only ends the confirmation.
    ASSERT_TRUE(t::tapRow("a3"));
    EXPECT_FALSE(cell->showingDeleteConfirmation());
    EXPECT_EQ(f.source->events, (std::vector<std::string>{"willBeginEditing {0, 1}", "didEndEditing {0, 1}"}));
    f.source->events.clear();

    ASSERT_TRUE(t::swipeToDelete("a1"));
    EXPECT_EQ(f.source->events,
              (std::vector<std::string>{"willBeginEditing {0, 1}", "commit {0, 1}", "didEndEditing {0, 1}"}));
    EXPECT_EQ(f.visibleTexts(), (std::vector<std::string>{"a0", "a2", "a3"}));
    EXPECT_FALSE(f.table->swipedRow());

    // Rows that may not be edited show nothing; a vertical drag scrolls instead.
    f.source->deletes = false;
    EXPECT_FALSE(t::swipeToDelete("a2"));
    Fixture g({names("b", 40)});
    g.show();
    t::drag({160, 400}, {160, 200});
    EXPECT_GT(g.table->contentOffset().y, 100);
    EXPECT_FALSE(g.table->swipedRow());
}

TEST(TableView, EditingShowsControlsAndMovesRows) {
    Fixture f({{"a", "b", "c"}, {"d"}});
    f.show();
    f.table->setEditing(true, true);
    t::settle();
    auto cell = f.table->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(cell->editingControl());
    ASSERT_TRUE(cell->reorderControl());
    // The minus control shows the confirmation; its button commits.
    ASSERT_TRUE(t::tap(cell->editingControl()));
    ASSERT_TRUE(cell->showingDeleteConfirmation());
    ASSERT_TRUE(t::tap(cell->deleteConfirmationButton()));
    EXPECT_EQ(f.source->events, (std::vector<std::string>{"commit {0, 0}"}));
    f.source->events.clear();

    // Drags "b" by its reorder control onto "d".
    auto b = f.table->cellForRowAtIndexPath({0, 0});
    ASSERT_EQ(b->textLabel()->text(), "b");
    auto grip = b->reorderControl();
    auto from = grip->convertPointToView({grip->bounds().midX(), grip->bounds().midY()}, nullptr);
    Rect target = f.table->rectForRowAtIndexPath({1, 0});
    auto to = f.table->convertPointToView({160, target.midY()}, nullptr);
    t::drag(from, to);
    EXPECT_EQ(f.source->events, (std::vector<std::string>{"move {0, 0} {1, 0}"}));
    EXPECT_EQ(f.visibleTexts(), (std::vector<std::string>{"c", "b", "d"}));
    // A swipe does nothing while editing.
    EXPECT_FALSE(t::swipeToDelete("c"));
}

TEST(TableView, TheSectionIndexScrollsToItsSection) {
    std::vector<std::vector<std::string>> rows;
    for (char c = 'A'; c <= 'F'; ++c) rows.push_back(names(std::string(1, c), 5));
    Fixture f(rows);
    f.source->headers = {"A", "B", "C", "D", "E", "F"};
    f.source->index = {"A", "B", "C", "D", "E", "F"};
    f.show();
    auto strip = t::findViewWithLabel("Table index");
    ASSERT_TRUE(strip);
    EXPECT_EQ(f.table->sectionIndexTitles().size(), 6u);
    // The fourth entry of six: a tap at 3.5/6 of the strip's height.
    Rect r = strip->convertRectToView(strip->bounds(), nullptr);
    t::tapAt({r.midX(), r.minY() + r.size.height * 3.5 / 6});
    EXPECT_EQ(f.table->contentOffset().y, f.table->rectForSection(3).origin.y);
    EXPECT_EQ(f.visibleTexts().front(), "D0");
}

TEST(TableView, ReloadDataForgetsTheSelection) {
    Fixture f({names("a", 3)});
    f.show();
    ASSERT_TRUE(t::tapRow("a1"));
    f.source->rows[0] = {"z"};
    f.table->reloadData();
    EXPECT_FALSE(f.table->indexPathForSelectedRow());
    EXPECT_EQ(f.visibleTexts(), (std::vector<std::string>{"z"}));
}

// A list controller with an Edit button in its bar; a row pushes a detail screen.
class List : public ui::TableViewController {
public:
    std::vector<std::string> items{"Alpha", "Beta", "Gamma"};
    void viewDidLoad() override {
        setTitle("List");
        navigationItem()->setRightBarButtonItem(editButtonItem());
    }
    int numberOfRowsInSection(TableView&, int) override { return int(items.size()); }
    ns::Ref<TableViewCell> cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override {
        auto c = tv.dequeueReusableCellWithIdentifier("c");
        if (!c) c = ns::make<TableViewCell>(ui::TableViewCellStyle::Default, "c");
        c->textLabel()->setText(items[std::size_t(ip.row())]);
        return c;
    }
    void didSelectRowAtIndexPath(TableView&, const IndexPath& ip) override {
        auto detail = ns::make<ui::ViewController>();
        detail->setTitle(items[std::size_t(ip.row())]);
        navigationController()->pushViewController(detail, true);
    }
    void commitEditingStyle(TableView& tv, TableViewCellEditingStyle, const IndexPath& ip) override {
        items.erase(items.begin() + ip.row());
        tv.deleteRowsAtIndexPaths({ip});
    }
};

TEST(TableViewController, EditButtonAndSelectionAcrossAPush) {
    auto list = ns::make<List>();
    auto nav = ns::make<ui::NavigationController>(list);
    auto window = t::showWindow(nav);
    // The table runs under the translucent bar, its rows start below it.
    auto table = list->tableView();
    EXPECT_EQ(table->frame(), Rect(0, 0, 320, 480));
    EXPECT_EQ(table->contentInset().top, 64);
    EXPECT_EQ(table->contentOffset().y, -64);
    auto first = table->cellForRowAtIndexPath({0, 0});
    EXPECT_EQ(first->convertRectToView(first->bounds(), nullptr), Rect(0, 64, 320, 44));
    // An opaque bar puts the table below it, without the inset.
    nav->navigationBar()->setTranslucent(false);
    t::settle();
    EXPECT_EQ(table->frame(), Rect(0, 64, 320, 416));
    EXPECT_EQ(table->contentInset().top, 0);
    EXPECT_EQ(table->contentOffset().y, 0);
    EXPECT_EQ(first->convertRectToView(first->bounds(), nullptr), Rect(0, 64, 320, 44));
    ASSERT_TRUE(t::tapRow("Beta"));
    EXPECT_EQ(t::visibleViewController()->title(), "Beta");
    ASSERT_TRUE(t::back());
    EXPECT_FALSE(list->tableView()->indexPathForSelectedRow()) << "the selection clears when the list shows again";

    ASSERT_TRUE(t::tap("Edit"));
    EXPECT_TRUE(list->isEditing());
    EXPECT_TRUE(list->tableView()->isEditing());
    ASSERT_TRUE(t::findViewWithText("Done"));
    ASSERT_TRUE(t::tap(list->tableView()->cellForRowAtIndexPath({0, 0})->editingControl()));
    ASSERT_TRUE(t::tap("Delete"));
    EXPECT_EQ(list->items, (std::vector<std::string>{"Beta", "Gamma"}));
    ASSERT_TRUE(t::tap("Done"));
    EXPECT_FALSE(list->tableView()->isEditing());
    EXPECT_TRUE(t::findViewWithText("Edit"));
}

} // namespace

// Below the last row a plain table goes on with empty rows of its row height: a
// separator at every row bottom and none through the middle of a row.
TEST(TableView, FillerSeparatorsContinueAtTheRowHeight) {
    // Each case: the row height set (44 when none) and where the table is scrolled to.
    struct Case {
        ui::Float rowHeight, offset;
        const char* system;
    };
    for (Case c : {Case{44, 0, "7.1"}, Case{60, 0, "7.1"}, Case{44, 20, "7.1"}, Case{46, 44, "7.1"}, Case{44, 0, "6.1"},
                   Case{60, 20, "6.1"}}) {
        SCOPED_TRACE(testing::Message() << c.rowHeight << " at " << c.offset << " on " << c.system);
        ui::Device::currentDevice()->setSystemVersion(c.system);
        Fixture f({names("r", 3)});
        if (c.rowHeight != 44) f.table->setRowHeight(c.rowHeight);
        f.table->setSeparatorColor(ui::Color::colorWithRed(1, 0, 0));
        f.table->setSeparatorInset({0, 0, 0, 0});
        f.show();
        // Drawn once before the scroll, as a screen is that moves its list on showing.
        ASSERT_TRUE(ui::Screen::mainScreen()->snapshot());
        f.table->setContentOffset({0, c.offset});
        t::settle();
        auto image = ui::Screen::mainScreen()->snapshot();
        ASSERT_TRUE(image);
        // Where the table's content starts on the screen (below the status bar in the older look).
        int top = int(f.table->convertPointToView({0, 0}, nullptr).y);
        // The top row of each separator line down the table, at x 200.
        std::vector<int> lines;
        for (int y = 0; y < int(image->size().height); ++y) {
            auto p = image->pixelAt(200, y);
            if (p.r > 200 && p.g < 120 && p.b < 120 && (lines.empty() || lines.back() != y - 1)) lines.push_back(y);
        }
        ASSERT_GE(lines.size(), 6u);
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_NEAR(lines[i], top + int(c.rowHeight) * int(i + 1) - 1, 1) << "line " << i;
    }
    ui::Device::currentDevice()->setSystemVersion("7.1");
}

namespace {

TEST(TableViewCell, OnTheFlatLookItsOwnSeparatorInsetMovesTheTexts) {
    struct Case {
        const char* system;
        ui::Float insetLeft;
        ui::TableViewCellStyle style;
        ui::Float textX;
    };
    const Case cases[] = {
        {"7.1", 15, ui::TableViewCellStyle::Default, 15},
        {"7.1", 65, ui::TableViewCellStyle::Default, 65},
        {"7.1", 65, ui::TableViewCellStyle::Value1, 65},
        {"7.1", 65, ui::TableViewCellStyle::Subtitle, 65},
        {"7.1", 0, ui::TableViewCellStyle::Value1, 15},
        {"6.1", 65, ui::TableViewCellStyle::Value1, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.system) + " inset " + std::to_string(c.insetLeft));
        ui::Device::currentDevice()->setSystemVersion(c.system);
        auto cell = ns::make<TableViewCell>(c.style, "cell");
        cell->setFrame(Rect(0, 0, 320, 44));
        cell->textLabel()->setText("Title");
        if (cell->detailTextLabel()) cell->detailTextLabel()->setText("Detail");
        cell->layoutIfNeeded();
        cell->setSeparatorInset(ui::EdgeInsets{0, c.insetLeft, 0, 0});
        cell->layoutIfNeeded();
        EXPECT_EQ(cell->textLabel()->frame().x(), c.textX);
        if (c.style == ui::TableViewCellStyle::Subtitle) {
            EXPECT_EQ(cell->detailTextLabel()->frame().x(), c.textX);
        }
    }
    ui::Device::currentDevice()->setSystemVersion("7.1");
}

} // namespace
