// The folder screen lists a real Documents tree from the library: the eight
// sort orders with folders first, letter sections of long lists, the sort
// sheet, and a search that reaches every folder below.
#include <gtest/gtest.h>

#include "FolderScreenSupport.h"
#include "foundation/Notification.h"
#include "foundation/UserDefaults.h"
#include "uikit/ActionSheet.h"
#include "uikit/SearchBar.h"
#include "uikit/TableViewCell.h"
#include "uikit/Application.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;
using namespace folderscreen;
using Names = std::vector<std::string>;

void makeSortFixture() {
    ZeltoMediaFolder::rootFolder()->createWithName("b folder");
    ZeltoMediaFolder::rootFolder()->createWithName("A folder");
    makeItem({"file10.mp3", ZeltoMediaItem::kAudio, 30, 3});
    makeItem({"file2.mp3", ZeltoMediaItem::kAudio, 10, 5});
    makeItem({"B.avi", ZeltoMediaItem::kVideo, 20, 1});
    makeItem({"a.mp4", ZeltoMediaItem::kVideo, 40, 2});
}

struct SortCase {
    int sortType;
    Names files;
};

class SortOrders : public ::testing::TestWithParam<SortCase> {};

TEST_P(SortOrders, FoldersComeFirstByNameThenFilesInTheChosenOrder) {
    ZeltoMediaEngine::sharedEngine();
    makeSortFixture();
    ns::UserDefaults::standardUserDefaults()->setInteger(GetParam().sortType, FILEMANAGER_SORTTYPE);
    Tab tab;
    Names expected{"A folder", "b folder"};
    expected.insert(expected.end(), GetParam().files.begin(), GetParam().files.end());
    EXPECT_EQ(tab.rows(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    EightOrders, SortOrders,
    ::testing::Values(SortCase{0, {"a.mp4", "B.avi", "file2.mp3", "file10.mp3"}},
                      SortCase{1, {"file10.mp3", "file2.mp3", "B.avi", "a.mp4"}},
                      SortCase{2, {"B.avi", "file2.mp3", "file10.mp3", "a.mp4"}},
                      SortCase{3, {"a.mp4", "file10.mp3", "file2.mp3", "B.avi"}},
                      SortCase{4, {"file2.mp3", "B.avi", "file10.mp3", "a.mp4"}},
                      SortCase{5, {"a.mp4", "file10.mp3", "B.avi", "file2.mp3"}},
                      SortCase{6, {"B.avi", "a.mp4", "file10.mp3", "file2.mp3"}},
                      SortCase{7, {"file2.mp3", "file10.mp3", "a.mp4", "B.avi"}}),
    [](const auto& info) { return "Type" + std::to_string(info.param.sortType); });

TEST(FolderListing, SortSheetMarksTheColumnTogglesItAndEveryScreenFollows) {
    ZeltoMediaEngine::sharedEngine();
    makeSortFixture();
    makeItem({"b folder/inner.mp3"});
    makeItem({"b folder/zz.mp3", ZeltoMediaItem::kAudio, 1});
    Tab tab;
    ASSERT_TRUE(t::tapRow("b folder"));
    auto inner = tab.top();
    EXPECT_EQ(tab.rows(), (Names{"inner.mp3", "zz.mp3"}));

    ASSERT_TRUE(t::tap("Sort"));
    EXPECT_EQ(Tab::sheetButtons(), (Names{"Name \u2191", "Type", "Size", "Date", "Cancel"}));
    EXPECT_EQ(ui::ActionSheet::topSheet()->destructiveButtonIndex(), 0);
    ASSERT_TRUE(t::tap("Name \u2191"));
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults()->integerForKey(FILEMANAGER_SORTTYPE), 1);
    EXPECT_EQ(tab.rows(), (Names{"zz.mp3", "inner.mp3"}));

    ASSERT_TRUE(t::tap("Sort"));
    EXPECT_EQ(Tab::sheetButtons().front(), "Name \u2193");
    ASSERT_TRUE(t::tap("Size"));
    EXPECT_EQ(inner->sortType(), 4);
    EXPECT_EQ(tab.rows(), (Names{"zz.mp3", "inner.mp3"}));
    // The screen below re-sorted as well.
    ASSERT_TRUE(t::back());
    EXPECT_EQ(tab.rows(), (Names{"A folder", "b folder", "file2.mp3", "B.avi", "file10.mp3", "a.mp4"}));
}

TEST(FolderListing, LongListsUnderNameSortingGetLetterSections) {
    ZeltoMediaEngine::sharedEngine();
    ZeltoMediaFolder::rootFolder()->createWithName("Zeta");
    Names files{"apple.mp3", "Avocado.mp3", "banana.mp3", "cherry.mp3", "date.mp3", "elder.mp3", "fig.mp3",
                "grape.mp3", "honeydew.mp3", "kiwi.mp3", "lemon.mp3", "mango.mp3", "nectar.mp3", "olive.mp3",
                "peach.mp3", "quince.mp3", "1.mp3", "\u00e9lan.mp3"};
    for (auto& f : files) makeItem({f});
    Tab tab;
    // 19 rows: one plain section.
    EXPECT_EQ(tab.headers(), (Names{""}));
    EXPECT_FALSE(tab.top()->isSectioned());

    makeItem({"raisin.mp3"});
    ns::NotificationCenter::defaultCenter().post(FILEMANAGER_FORCE_RELOAD_ITEMS);
    auto keys = tab.top()->nameSortedSectionKeys();
    ASSERT_GE(keys.size(), 4u);
    EXPECT_EQ(keys[0], ui::TableViewIndexSearch);
    EXPECT_EQ(keys[1], MDFolderViewController::kFolderSectionKey);
    EXPECT_EQ(keys.back(), "#");
    Names headers = tab.headers();
    EXPECT_EQ(headers[0], "");
    EXPECT_EQ(headers[1], "") << "the folder section has no title";
    EXPECT_EQ(headers[2], "A");
    EXPECT_EQ(headers.back(), "#");
    Names rows = tab.rows();
    EXPECT_EQ(rows.front(), "Zeta");
    EXPECT_EQ(Names(rows.end() - 2, rows.end()), (Names{"1.mp3", "\u00e9lan.mp3"}));

    // Descending names: the letters run backwards, the folder and "#" stay in place.
    ns::UserDefaults::standardUserDefaults()->setInteger(1, FILEMANAGER_SORTTYPE);
    ns::NotificationCenter::defaultCenter().post(FILEMANAGER_SORTTYPE_CHANGED);
    headers = tab.headers();
    EXPECT_EQ(headers[2], "R");
    EXPECT_EQ(headers.back(), "#");

    // Size sorting shows the same rows without sections.
    ns::UserDefaults::standardUserDefaults()->setInteger(4, FILEMANAGER_SORTTYPE);
    ns::NotificationCenter::defaultCenter().post(FILEMANAGER_SORTTYPE_CHANGED);
    EXPECT_EQ(tab.headers(), (Names{""}));
    EXPECT_EQ(tab.rows().size(), 20u);
}

TEST(FolderListing, SearchReachesSubFoldersMatchesNamesNotExtensionsAndCancelRestores) {
    ZeltoMediaEngine::sharedEngine();
    makeItem({"song.mp3"});
    makeItem({"Music/Live/my mp3s.avi", ZeltoMediaItem::kVideo});
    makeItem({"Music/deep song.mp3"});
    ZeltoMediaFolder::folderForPath(doc("Music/mp3 collection"), true);
    Tab tab;
    auto screen = tab.top();
    EXPECT_EQ(tab.rows(), (Names{"Music", "song.mp3"}));
    // Pulled down, the search bar comes into view.
    screen->tableView()->setContentOffset(ui::Point(0, -screen->tableView()->contentInset().top));
    ASSERT_TRUE(t::type(screen->searchBar(), "mp3"));
    EXPECT_EQ(tab.rows(), (Names{"mp3 collection", "my mp3s.avi"}));
    EXPECT_EQ(tab.headers(), (Names{"Files (2 Results)"}));

    screen->searchBar()->setText("");
    ASSERT_TRUE(t::type(screen->searchBar(), "song"));
    EXPECT_EQ(tab.rows(), (Names{"deep song.mp3", "song.mp3"}));

    ASSERT_TRUE(t::tap("Cancel"));
    EXPECT_EQ(screen->searchBar()->text(), "");
    EXPECT_EQ(tab.rows(), (Names{"Music", "song.mp3"}));
    EXPECT_EQ(tab.headers(), (Names{""}));
}

// Rows of a search that compare equal (one file name in several folders, one
// size in the size order) come in the library's display-title order; a search
// over an unchanged library shows the same rows again, none checked, and one
// after a change shows it.
TEST(FolderListing, EqualSearchRowsKeepTheTitleOrderAndALaterSearchFollowsTheLibrary) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    const std::pair<const char*, const char*> files[] = {
        {"A/same.mp3", "zulu"}, {"B/same.mp3", "Alpha"}, {"C/same.mp3", "mike"}, {"D/same.mp3", "alpha"}, {"E/other.mp3", "Bravo"}};
    for (auto& [path, title] : files) makeItem({path})->setSafeTitle(std::string(title));
    engine->save();
    // What the listing was: the library's items by display title, then the comparator.
    auto expected = [&](int sortType) {
        MDFolderRecords records;
        for (auto& i : engine->itemsForFolderPath(ZeltoMediaFolder::rootFolder()->fullPath(), true))
            records.push_back(MDFolderRecord::withItem(i));
        MDFolderViewController::sortRecords(records, sortType);
        std::vector<ZeltoMediaItem*> out;
        for (auto& r : records) out.push_back(r->item.get());
        return out;
    };
    auto shown = [](const MDFolderViewController& screen) {
        std::vector<ZeltoMediaItem*> out;
        for (auto& r : screen.filteredItems())
            if (!r->isFolder()) out.push_back(r->item.get());
        return out;
    };
    std::size_t count = 5;
    for (int sortType : {0, 1, 4, 7}) {
        SCOPED_TRACE(sortType);
        ns::UserDefaults::standardUserDefaults()->setInteger(sortType, FILEMANAGER_SORTTYPE);
        Tab tab;
        auto screen = tab.top();
        screen->tableView()->setContentOffset(ui::Point(0, -screen->tableView()->contentInset().top));
        ASSERT_TRUE(t::type(screen->searchBar(), "e"));
        ASSERT_EQ(shown(*screen).size(), count);
        EXPECT_EQ(shown(*screen), expected(sortType));
        for (auto& r : screen->filteredItems()) r->selected = true;
        ASSERT_TRUE(t::tap("Cancel"));
        screen->tableView()->setContentOffset(ui::Point(0, -screen->tableView()->contentInset().top));
        ASSERT_TRUE(t::type(screen->searchBar(), "e"));
        EXPECT_EQ(shown(*screen), expected(sortType));
        EXPECT_TRUE(std::none_of(screen->filteredItems().begin(), screen->filteredItems().end(),
                                 [](auto& r) { return r->selected; }));
        ASSERT_TRUE(t::tap("Cancel"));
        auto added = makeItem({"F/same" + std::to_string(sortType) + ".mp3"});
        added->setSafeTitle(std::string("Echo"));
        screen->tableView()->setContentOffset(ui::Point(0, -screen->tableView()->contentInset().top));
        ASSERT_TRUE(t::type(screen->searchBar(), "e"));
        EXPECT_EQ(shown(*screen), expected(sortType));
        EXPECT_EQ(shown(*screen).size(), ++count);
        ASSERT_TRUE(t::tap("Cancel"));
    }
}

TEST(FolderListing, ReloadNotificationsSkipTheSenderAndAFolderMadeInTheChooserAppears) {
    ZeltoMediaEngine::sharedEngine();
    makeItem({"one.mp3"});
    Tab tab;
    auto screen = tab.top();
    makeItem({"two.mp3"});
    ns::NotificationCenter::defaultCenter().post(FILEMANAGER_FORCE_RELOAD_ITEMS, ns::Value(screen));
    EXPECT_EQ(tab.rows(), (Names{"one.mp3"})) << "the sender does not rebuild";
    ns::NotificationCenter::defaultCenter().post(FILEMANAGER_FORCE_RELOAD_ITEMS);
    EXPECT_EQ(tab.rows(), (Names{"one.mp3", "two.mp3"}));

    // Edit, select, Actions, Move: the chooser makes a folder; it shows up here at once.
    ASSERT_TRUE(t::tap("Edit"));
    tab.select({"one.mp3"});
    ASSERT_TRUE(t::tap("Actions"));
    ASSERT_TRUE(t::tap("Move"));
    ASSERT_TRUE(t::tap("New folder"));
    Tab::answer("Made there");
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
    EXPECT_EQ(tab.rows(), (Names{"Made there", "one.mp3", "two.mp3"}));
}

} // namespace
