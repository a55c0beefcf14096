// The history screen, used as a user would inside a bookmarks navigator.
#include <gtest/gtest.h>

#include "bookmarks/BookmarksDelegate.h"
#include "bookmarks/BrowserCurrentUserID.h"
#include "bookmarks/HistoryData.h"
#include "bookmarks/HistoryFolder.h"
#include "bookmarks/HistoryViewController.h"
#include "foundation/Clock.h"
#include "foundation/FileManager.h"
#include "uikit/ActionSheet.h"
#include "uikit/NavigationController.h"
#include "uikit/TableView.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

class Navigator : public ui::NavigationController, public BookmarksDelegate {
public:
    std::vector<std::string> chosen;
    void didSelectBookmarkWithUrl(const std::string& url) override { chosen.push_back(url); }
};

struct Screen {
    ns::Ref<ui::ViewController> root = ns::make<ui::ViewController>();
    ns::Ref<ui::Window> window = t::showWindow(root);
    ns::Ref<Navigator> nav = ns::make<Navigator>();
    ns::Ref<HistoryViewController> history;
    int searchCleared = 0;

    Screen() {
        history = ns::make<HistoryViewController>();
        nav->pushViewController(history, false);
        nav->setToolbarHidden(false);
        root->presentViewController(nav, false);
        HistoryViewController::setSearchHistoryClearer([this] { ++searchCleared; });
        t::settle();
    }
    ~Screen() { HistoryViewController::setSearchHistoryClearer(nullptr); }
};

void record(std::initializer_list<std::pair<const char*, const char*>> visits) {
    ns::FileManager::defaultManager().createDirectoryAtPath(HistoryData::historyFolder(), true);
    auto data = HistoryData::dataWithID("Admin");
    for (auto& [title, url] : visits) data->addTitle(title, url);
}

class HistoryScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Clock::setVirtual(true);
        setBrowserCurrentUserID("Admin");
    }
};

} // namespace

TEST_F(HistoryScreenTest, ShowsDaysAndOpensTheTappedAddress) {
    record({{"First page", "http://first/"}, {"Second page", "http://second/"}});
    Screen s;
    EXPECT_EQ(s.history->title(), "History");
    auto table = s.history->tableView();
    ASSERT_EQ(table->numberOfSections(), 1);
    EXPECT_EQ(s.history->titleForHeaderInSection(*table, 0), "Today");
    EXPECT_TRUE(s.history->clearButton()->isEnabled());
    auto cell = table->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->reuseIdentifier(), "HistoryCell");

    ASSERT_TRUE(t::tapRow("Second page"));
    t::settle();
    EXPECT_EQ(s.nav->chosen, std::vector<std::string>{"http://second/"});
    EXPECT_EQ(s.root->presentedViewController(), nullptr) << "the navigator closes";
}

TEST_F(HistoryScreenTest, DoneClosesTheNavigator) {
    Screen s;
    EXPECT_FALSE(s.history->clearButton()->isEnabled()) << "nothing to clear";
    ASSERT_TRUE(t::tap("Done"));
    t::settle();
    EXPECT_EQ(s.root->presentedViewController(), nullptr);
}

TEST_F(HistoryScreenTest, ClearAsksThenEmptiesBrowsingAndSearchHistory) {
    record({{"Page", "http://page/"}});
    Screen s;
    ASSERT_TRUE(t::tap("Clear"));
    t::settle();
    auto sheet = ui::ActionSheet::topSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->title(), "Are you sure you want to clear all history?");
    EXPECT_FALSE(s.nav->toolbar()->isUserInteractionEnabled());
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
    EXPECT_TRUE(s.nav->toolbar()->isUserInteractionEnabled());
    EXPECT_EQ(HistoryData::dataWithID("Admin")->count(), 1u);
    EXPECT_EQ(s.searchCleared, 0);

    ASSERT_TRUE(t::tap("Clear"));
    t::settle();
    ASSERT_TRUE(t::tap("Clear History"));
    t::settle();
    EXPECT_EQ(HistoryData::dataWithID("Admin")->count(), 0u);
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(HistoryData::pathForUser("Admin")));
    EXPECT_EQ(s.searchCleared, 1);
    EXPECT_EQ(s.history->tableView()->numberOfSections(), 0);
    EXPECT_FALSE(s.history->clearButton()->isEnabled());
    EXPECT_TRUE(s.nav->toolbar()->isUserInteractionEnabled());
}
