// The songs and videos lists: letter sections and the fast index, search, the
// count footer, the shuffle row, playing from the list, swipe-to-delete and the
// add mode.
#include "LibraryScreensFixture.h"
#include "libraryui/ZeltoMediaIpodItemTableViewCell.h"
#include "libraryui/ZeltoMediaUITableViewHeaderFooterView.h"
#include "uikit/NavigationItem.h"

using namespace librarytest;

namespace {

std::string footerText(ZeltoMediaListController& c) {
    auto footer = ns::cast<ZeltoMediaUITableViewHeaderFooterView>(c.tableView()->tableFooterView());
    return footer ? footer->textLabel()->text() : "";
}

} // namespace

class ItemsScreen : public LibraryScreens {};

TEST_F(ItemsScreen, TwentySongsBringHeadersAndTheIndexNineteenDoNot) {
    auto list = songs(19);
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    show(screen);
    EXPECT_FALSE(screen->alphabeticalMode());
    EXPECT_TRUE(screen->tableView()->sectionIndexTitles().empty());
    EXPECT_EQ(footerText(*screen), "19 Songs");
    song("zz twenty");
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaEngineItemsListUpdatedNotification, ns::Value(engine));
    T::settle();
    EXPECT_TRUE(screen->alphabeticalMode());
    auto index = screen->tableView()->sectionIndexTitles();
    ASSERT_FALSE(index.empty());
    EXPECT_EQ(index.front(), ui::TableViewIndexSearch);
    EXPECT_EQ(index.back(), "Z");
    EXPECT_EQ(index.size(), 3u) << "the search glyph, S and Z";
    EXPECT_EQ(footerText(*screen), "20 Songs");
}

TEST_F(ItemsScreen, LettersGoToTheirSectionsAndTheRestToHashLast) {
    for (auto t : {"zebra", "42", "apple", "Éclair"}) song(t);
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    show(screen);
    EXPECT_EQ(screen->sectionsKeys(), (std::vector<std::string>{ui::TableViewIndexSearch, "A", "Z", "#"}));
    EXPECT_EQ(titles([&] {
                  std::vector<ns::Ref<ZeltoMediaItem>> v;
                  for (auto& o : screen->visibleItems()) v.push_back(ns::cast<ZeltoMediaItem>(o));
                  return v;
              }()),
              (std::vector<std::string>{"apple", "zebra", "42", "Éclair"}));
    // Row 0 of section 0 is the shuffle row.
    EXPECT_EQ(rowTexts(*screen->tableView()), (std::vector<std::string>{"Shuffle", "apple", "zebra", "42", "Éclair"}));
}

TEST_F(ItemsScreen, TheVideosListSearchesItsOwnTitlesIgnoringCaseAndBlanksShowEverything) {
    for (auto t : {"Blue Moon", "blue sky", "Red"}) video(t);
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    screen->setVideoList(true);
    show(screen);
    // The search bar starts scrolled away.
    screen->tableView()->setContentOffset({0, 0});
    ASSERT_TRUE(T::type(screen->searchBar()->searchField(), "BLUE"));
    EXPECT_FALSE(screen->globalSearchController()) << "videos search only themselves";
    EXPECT_EQ(screen->visibleItems().size(), 2u);
    EXPECT_EQ(footerText(*screen), "2 Videos");
    T::deleteBackward(4);
    T::type("   ");
    EXPECT_EQ(screen->visibleItems().size(), 3u);
    // Wildcards of a store query are plain characters here.
    T::deleteBackward(3);
    T::type("%");
    EXPECT_TRUE(screen->visibleItems().empty());
    EXPECT_EQ(screen->tableView()->tableFooterView(), nullptr);
}

TEST_F(ItemsScreen, ATapPlaysTheShownListFromThatSong) {
    for (auto t : {"alpha", "beta", "gamma", "delta"}) song(t);
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    show(screen);
    T::type(screen->searchBar()->searchField(), "a");
    T::pressReturn();
    ASSERT_TRUE(T::tapRow("gamma"));
    T::settle();
    EXPECT_EQ(titles(controller->items()), (std::vector<std::string>{"alpha", "beta", "delta", "gamma"}));
    ASSERT_TRUE(controller->currentItem());
    EXPECT_EQ(controller->currentItem()->title(), "gamma");
    EXPECT_TRUE(controller->isPlaying());
    // The row follows the player, and the now-playing button shows.
    controller->dismissViewControllerAnimated(false);
    controller->internal_setVisible(false);
    T::settle();
    auto row = ns::cast<ZeltoMediaIpodItemTableViewCell>(T::findRow("gamma"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isPlaying());
    EXPECT_FALSE(ns::cast<ZeltoMediaIpodItemTableViewCell>(T::findRow("beta"))->isPlaying());
    EXPECT_TRUE(screen->navigationItem()->rightBarButtonItem());
}

TEST_F(ItemsScreen, ShuffleDrawsANewOrderOfTheShownList) {
    songs(6);
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    show(screen);
    ASSERT_TRUE(T::tapRow("Shuffle"));
    T::settle();
    EXPECT_EQ(controller->items().size(), 6u);
    EXPECT_TRUE(controller->useShuffle());
    EXPECT_TRUE(controller->isPlaying());
}

TEST_F(ItemsScreen, SwipeToDeleteRemovesTheSongAndItsFile) {
    auto gone = song("gone");
    song("kept");
    std::string path = gone->path();
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    show(screen);
    ASSERT_TRUE(T::swipeToDelete("gone"));
    T::settle();
    EXPECT_FALSE(fixtures::exists(path));
    EXPECT_EQ(rowTexts(*screen->tableView()), (std::vector<std::string>{"Shuffle", "kept"}));
}

TEST_F(ItemsScreen, TheDeleteConfirmationTurnsTheRightButtonIntoCancel) {
    song("one");
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    show(screen);
    auto row = ns::IndexPath::indexPathForRow(0, screen->sectionsKeys().size());
    ASSERT_TRUE(screen->tableView()->userSwipedRow(row));
    T::settle();
    auto right = screen->navigationItem()->rightBarButtonItem();
    ASSERT_TRUE(right);
    EXPECT_EQ(right->systemItemKind(), ui::BarButtonSystemItem::Cancel);
    ASSERT_TRUE(screen->deleteConfirmationIndexPath());
    screen->actionCancelDeleteConfirmation();
    T::settle();
    EXPECT_FALSE(screen->deleteConfirmationIndexPath());
    EXPECT_TRUE(fixtures::exists(engine->audioItems().front()->path()));
}

TEST_F(ItemsScreen, VideosListTheLibrarysVideosWithoutDetails) {
    video("clip");
    song("tune");
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    screen->setVideoList(true);
    show(screen);
    EXPECT_EQ(screen->title(), "Videos");
    EXPECT_EQ(screen->tableView()->rowHeight(), 56);
    auto row = T::findRow("clip");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->detailTextLabel()->text(), "");
    EXPECT_EQ(footerText(*screen), "1 Videos");
}

TEST_F(ItemsScreen, AddModeAppendsEachTapAndCountsEntries) {
    auto tune = song("tune");
    song("other");
    auto target = standardPlaylist("Mix");
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    screen->setTargetPlaylist(target);
    show(screen);
    EXPECT_EQ(screen->mode(), ZeltoMediaListControllerAddMode);
    EXPECT_EQ(rowTexts(*screen->tableView()), (std::vector<std::string>{"Add All Songs", "other", "tune"}));
    ASSERT_TRUE(T::tapRow("tune"));
    ASSERT_TRUE(T::tapRow("tune"));
    T::settle();
    EXPECT_EQ(titles(target->items()), (std::vector<std::string>{"tune", "tune"}));
    auto row = ns::cast<ZeltoMediaIpodItemTableViewCell>(T::findRow("tune"));
    ASSERT_TRUE(row);
    EXPECT_EQ(row->countLabel()->text(), "x2");
    EXPECT_FALSE(controller->isPlaying()) << "the add mode plays nothing";
    ASSERT_TRUE(T::tapRow("Add All Songs"));
    T::settle();
    EXPECT_EQ(titles(target->items()), (std::vector<std::string>{"tune", "tune", "other", "tune"}));
    ns::Weak<ZeltoMediaItemsViewController> weak = screen;
    int quits = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(ZeltoMediaQuitAddSongsModeNotification, ns::Value(),
                                                                     [&](const ns::Notification&) { ++quits; });
    ASSERT_TRUE(T::tap("Done"));
    EXPECT_EQ(quits, 1);
    ns::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_F(ItemsScreen, TheEditModeShowsChecksAndItsToolbarAndHidesTheSearchBar) {
    songs(3);
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    show(screen);
    ASSERT_TRUE(T::tap("Edit"));
    T::settle();
    EXPECT_EQ(screen->mode(), ZeltoMediaListControllerEditMode);
    ASSERT_TRUE(screen->multiEditActionsToolbar());
    EXPECT_EQ(screen->tableView()->tableHeaderView(), nullptr);
    EXPECT_EQ(screen->sectionsKeys().front(), " ");
    EXPECT_TRUE(tabs->tabBar()->isHidden());
    EXPECT_FALSE(screen->deleteBarButtonItem()->isEnabled());
    ASSERT_TRUE(T::tap("Select All"));
    EXPECT_EQ(screen->currentlySelectedItems().size(), 3u);
    EXPECT_TRUE(screen->deleteBarButtonItem()->isEnabled());
    EXPECT_TRUE(screen->addToPlaylistBarButtonItem()->isEnabled());
    ASSERT_TRUE(T::tap("Deselect All"));
    EXPECT_TRUE(screen->currentlySelectedItems().empty());
    EXPECT_FALSE(screen->addToPlaylistBarButtonItem()->isEnabled());
    screen->tabWasSelected();
    T::settle();
    EXPECT_EQ(screen->mode(), ZeltoMediaListControllerDefaultMode);
    EXPECT_FALSE(screen->multiEditActionsToolbar());
    EXPECT_FALSE(tabs->tabBar()->isHidden());
    EXPECT_EQ(screen->tableView()->tableHeaderView(), screen->searchBar());
}

TEST_F(ItemsScreen, DeletingCheckedSongsRemovesThemOnePerTurn) {
    auto list = songs(4);
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    show(screen);
    T::tap("Edit");
    T::settle();
    T::tap("Select All");
    ASSERT_TRUE(T::tap("Delete"));
    ASSERT_TRUE(T::tap("Delete")) << "the sheet's destructive button";
    T::runUntil([&] { return !screen->isDeletingItems(); });
    EXPECT_TRUE(engine->audioItems().empty());
    for (auto& i : list) EXPECT_FALSE(fixtures::exists(i->path()));
}

TEST_F(ItemsScreen, ASmartPlaylistListsReadOnlyInItsOwnOrder) {
    auto p = smartPlaylist(ZeltoMediaPlaylistTypeRecentlyAdded);
    for (auto t : {"b", "a", "c"}) song(t);
    auto screen = ZeltoMediaItemsViewController::initWithPlaylist(p);
    screen->setMode(ZeltoMediaListControllerDefaultReadOnlyMode);
    show(screen);
    auto shown = rowTexts(*screen->tableView());
    ASSERT_EQ(shown.size(), p->items().size() + 1);
    for (std::size_t i = 0; i < p->items().size(); ++i) EXPECT_EQ(shown[i + 1], p->items()[i]->title());
    EXPECT_FALSE(screen->isShowingFastAlphabet());
    EXPECT_LT(screen->editButton()->center().y, 0) << "the Edit button is moved above the view";
    auto row = ns::IndexPath::indexPathForRow(0, 1);
    EXPECT_EQ(screen->editingStyleForRowAtIndexPath(*screen->tableView(), row), ui::TableViewCellEditingStyle::None);
}
