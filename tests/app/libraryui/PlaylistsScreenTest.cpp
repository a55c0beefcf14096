// The Playlists tab: its four sections, making, renaming and deleting
// playlists, opening a smart one read-only and a standard one with its entries,
// and the add mode.
#include <algorithm>

#include "LibraryScreensFixture.h"
#include "libraryui/ZeltoMediaPlaylistContentViewController.h"
#include "libraryui/ZeltoMediaPlaylistsViewControllerForTabBar.h"
#include "foundation/Strings.h"
#include "support/FailingDisk.h"
#include "uikit/TextField.h"

using namespace librarytest;

namespace {

// Types a title into the title alert and taps OK.
void enterTitle(const std::string& title) {
    auto alert = topAlert();
    ASSERT_TRUE(alert);
    auto field = alert->textFieldAtIndex(0);
    ASSERT_TRUE(field);
    field->setText("");
    field->becomeFirstResponder();
    T::type(title);
    ASSERT_TRUE(T::tap("OK"));
    T::settle();
}

} // namespace

class PlaylistsScreen : public LibraryScreens {
protected:
    ns::Ref<ZeltoMediaPlaylistsViewController> screen;
    ns::Ref<ui::NavigationController> nav;
    void open() {
        auto root = ns::make<ZeltoMediaPlaylistsViewControllerForTabBar>();
        nav = show(root);
        screen = ns::cast<ZeltoMediaPlaylistsViewController>(nav->topViewController());
        ASSERT_TRUE(screen);
    }
    void startNewPlaylist() {
        ASSERT_TRUE(T::tapRow("Add Playlist"));
        T::wait(0.2);
    }
};

TEST_F(PlaylistsScreen, TheTabRootMakesItsOwnRootAndCountsItself) {
    unsigned before = ZeltoMediaPlaylistsViewControllerForTabBar::instancesCount();
    {
        auto root = ns::make<ZeltoMediaPlaylistsViewControllerForTabBar>(ns::make<ui::ViewController>());
        EXPECT_EQ(ZeltoMediaPlaylistsViewControllerForTabBar::instancesCount(), before + 1);
        EXPECT_TRUE(ns::isKindOf<ZeltoMediaPlaylistsViewController>(root->topViewController()));
        EXPECT_EQ(root->tabBarItem()->title(), "Playlists");
    }
    EXPECT_EQ(ZeltoMediaPlaylistsViewControllerForTabBar::instancesCount(), before);
}

TEST_F(PlaylistsScreen, SmartAndStandardPlaylistsFillTheirSections) {
    smartPlaylist(ZeltoMediaPlaylistTypeRecentlyAdded);
    smartPlaylist(ZeltoMediaPlaylistTypeRecentlyAddedVideos, "video");
    standardPlaylist("Road", "audio", {song("a"), song("b")});
    standardPlaylist("Clips", "video");
    open();
    EXPECT_EQ(rowTexts(*screen->tableView()),
              (std::vector<std::string>{"Add Playlist", "Recently Added", "Recently Added Videos", "Clips (0)", "Road (2)"}));
    EXPECT_EQ(screen->titleForHeaderInSection(*screen->tableView(), 1), "Smart Playlists (Audio)");
    EXPECT_EQ(screen->titleForHeaderInSection(*screen->tableView(), 3), "Playlists");
}

TEST_F(PlaylistsScreen, WithoutAudioSupportTheAudioSmartSectionIsEmpty) {
    ZeltoMediaPlaylistsViewController::setDisableAudioSupport(true);
    smartPlaylist(ZeltoMediaPlaylistTypeRecentlyAdded);
    open();
    EXPECT_EQ(screen->numberOfRowsInSection(*screen->tableView(), 1), 0);
    EXPECT_FALSE(screen->titleForHeaderInSection(*screen->tableView(), 1));
    // "Add Playlist" asks for the title of a video playlist at once.
    startNewPlaylist();
    enterTitle("Trips");
    auto made = EP::standardPlaylists(*engine);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0]->title(), "Trips");
    EXPECT_TRUE(made[0]->isVideo());
}

TEST_F(PlaylistsScreen, ANewPlaylistOpensWithTheSongsToAddAndIsAnnounced) {
    song("tune");
    open();
    int announced = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        ZeltoMediaPlaylistsViewControllerDidCreatePlaylistNotification, ns::Value(),
        [&](const ns::Notification& n) { announced += n.userInfo[ZeltoMediaPlaylistsViewControllerPlaylistKey].as<ZeltoMediaPlaylist>() != nullptr; });
    startNewPlaylist();
    ASSERT_TRUE(T::tap("Music"));
    T::settle();
    enterTitle("Mix");
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(announced, 1);
    auto content = ns::cast<ZeltoMediaPlaylistContentViewController>(nav->topViewController());
    ASSERT_TRUE(content);
    ASSERT_TRUE(content->playlist());
    EXPECT_EQ(content->playlist()->title(), "Mix");
    EXPECT_TRUE(content->playlist()->isAudio());
    // The songs to add are shown over it; a tap adds, Done closes.
    ASSERT_TRUE(content->addSongsController());
    ASSERT_TRUE(T::tapRow("tune"));
    ASSERT_TRUE(T::tap("Done"));
    T::settle();
    EXPECT_FALSE(content->addSongsController());
    EXPECT_EQ(titles(content->playlist()->items()), std::vector<std::string>{"tune"});
    EXPECT_TRUE(T::findRow("tune"));
}

TEST_F(PlaylistsScreen, EmptyAndTakenTitlesAreRefusedAndAskedAgain) {
    standardPlaylist("Rock");
    smartPlaylist(ZeltoMediaPlaylistTypeRecentlyAdded);
    open();
    struct Case {
        std::string typed, message;
    };
    for (const Case& c : {Case{"   ", "Playlist name cannot be empty"},
                          Case{"Rock", "Playlist with such name already exists"},
                          Case{"Recently Added", "Playlist with such name already exists"}}) {
        startNewPlaylist();
        ASSERT_TRUE(T::tap("Music"));
        T::settle();
        enterTitle(c.typed);
        auto alert = topAlert();
        ASSERT_TRUE(alert) << c.typed;
        EXPECT_EQ(alert->message(), c.message);
        ASSERT_TRUE(T::tap("OK"));
        T::settle();
        // The title alert is back with the rejected text.
        auto again = topAlert();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->title(), "Enter playlist title");
        EXPECT_EQ(again->textFieldAtIndex(0)->text(), ns::strings::trimmingWhitespaceAndNewlines(c.typed));
        ASSERT_TRUE(T::tap("Cancel"));
        T::settle();
    }
    EXPECT_EQ(EP::standardPlaylists(*engine).size(), 1u);
    // Letter case makes another title.
    startNewPlaylist();
    T::tap("Music");
    T::settle();
    enterTitle("rock");
    EXPECT_EQ(EP::standardPlaylists(*engine).size(), 2u);
}

TEST_F(PlaylistsScreen, WhileTheLibraryScansNoPlaylistIsMadeAndTheUserIsTold) {
    open();
    fixtures::writeFile(fixtures::doc("Music/new.mp3"));
    engine->updateLibrary();
    ASSERT_TRUE(engine->isScanning());
    int announced = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        ZeltoMediaPlaylistsViewControllerDidCreatePlaylistNotification, ns::Value(),
        [&](const ns::Notification&) { ++announced; });
    // Settling would let the scan finish: the alert's OK is answered at once.
    screen->addPlayList("Later", 1);
    auto alert = topAlert();
    ASSERT_TRUE(alert);
    int ok = alert->firstOtherButtonIndex();
    screen->clickedButtonAtIndex(*alert, ok);
    ASSERT_TRUE(engine->isScanning());
    auto busy = topAlert();
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->message(), "The library is busy updating. Please try again in a moment.");
    EXPECT_EQ(nav->topViewController(), screen) << "nothing is pushed";
    EXPECT_TRUE(EP::standardPlaylists(*engine).empty());
    T::runUntil([&] { return !engine->isScanning(); }, 30);
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(announced, 0);
}

TEST_F(PlaylistsScreen, RenamingRefusesAnotherPlaylistsTitleInAnyCase) {
    auto road = standardPlaylist("Road");
    standardPlaylist("Rock");
    open();
    auto rename = [&](const std::string& title) {
        ASSERT_TRUE(T::tap("Rename " + road->normalizedTitle()));
        auto alert = topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->textFieldAtIndex(0)->text(), road->title());
        enterTitle(title);
    };
    rename("ROCK");
    ASSERT_TRUE(topAlert());
    EXPECT_EQ(topAlert()->message(), "Playlist with such name already exists");
    T::tap("OK");
    T::settle();
    EXPECT_EQ(road->title(), "Road");
    rename("  ");
    EXPECT_EQ(road->title(), "Road");
    rename("Road");
    EXPECT_EQ(road->title(), "Road");
    rename("Highway");
    EXPECT_EQ(road->title(), "Highway");
    EXPECT_TRUE(T::findRow("Highway (0)"));
}

TEST_F(PlaylistsScreen, SwipesDeleteStandardPlaylistsAndTurnSmartOnesOff) {
    standardPlaylist("Old");
    smartPlaylist(ZeltoMediaPlaylistTypeRecentlyAdded);
    smartPlaylist(ZeltoMediaPlaylistTypeRecentlyAddedVideos, "video");
    engine->setEnableRecentlyAddedPlaylists(true);
    open();
    ASSERT_TRUE(T::swipeToDelete("Old (0)"));
    T::settle();
    EXPECT_TRUE(EP::standardPlaylists(*engine).empty());
    EXPECT_FALSE(T::findRow("Old (0)"));
    EXPECT_EQ(screen->editingStyleForRowAtIndexPath(*screen->tableView(), ns::IndexPath::indexPathForRow(0, 2)),
              ui::TableViewCellEditingStyle::None);
    ASSERT_TRUE(T::swipeToDelete("Recently Added"));
    T::settle();
    EXPECT_FALSE(engine->enableRecentlyAddedPlaylists());
    EXPECT_FALSE(T::findRow("Recently Added"));
    EXPECT_FALSE(T::findRow("Recently Added Videos"));
}

TEST_F(PlaylistsScreen, ASmartPlaylistOpensReadOnlyAndAStandardOneWithItsEntries) {
    song("x");
    smartPlaylist(ZeltoMediaPlaylistTypeRecentlyAdded);
    standardPlaylist("Mine", "audio", {song("y")});
    open();
    ASSERT_TRUE(T::tapRow("Recently Added"));
    T::settle();
    auto items = ns::cast<ZeltoMediaItemsViewController>(nav->topViewController());
    ASSERT_TRUE(items);
    EXPECT_EQ(items->mode(), ZeltoMediaListControllerDefaultReadOnlyMode);
    EXPECT_TRUE(items->disableAlphabeticalMode());
    T::back();
    T::settle();
    ASSERT_TRUE(T::tapRow("Mine (1)"));
    T::settle();
    auto content = ns::cast<ZeltoMediaPlaylistContentViewController>(nav->topViewController());
    ASSERT_TRUE(content);
    EXPECT_EQ(content->title(), "Mine");
}

TEST_F(PlaylistsScreen, TheAddModeOffersTheOtherPlaylistsOfTheTargetsKind) {
    auto target = standardPlaylist("Target");
    standardPlaylist("Other", "audio", {song("s")});
    standardPlaylist("Films", "video");
    auto root = ns::make<ZeltoMediaPlaylistsViewController>();
    root->setTargetPlaylist(target);
    nav = show(root);
    screen = root;
    EXPECT_EQ(rowTexts(*screen->tableView()), std::vector<std::string>{"Other (1)"});
    EXPECT_EQ(screen->navigationItem()->rightBarButtonItem()->systemItemKind(), ui::BarButtonSystemItem::Done);
    ASSERT_TRUE(T::tapRow("Other (1)"));
    T::settle();
    auto items = ns::cast<ZeltoMediaItemsViewController>(nav->topViewController());
    ASSERT_TRUE(items);
    EXPECT_EQ(items->mode(), ZeltoMediaListControllerAddMode);
    ASSERT_TRUE(T::tapRow("s"));
    EXPECT_EQ(titles(target->items()), std::vector<std::string>{"s"});
}

TEST_F(PlaylistsScreen, ASearchListsPlaylistsFirstAndOpensTheFoundOne) {
    standardPlaylist("Road trip", "audio", {song("on the road")});
    standardPlaylist("Gym");
    smartPlaylist(ZeltoMediaPlaylistTypeRecentlyAdded);
    open();
    screen->tableView()->setContentOffset({0, 0});
    ASSERT_TRUE(T::type(screen->searchBar()->searchField(), "road"));
    auto search = screen->globalSearchController();
    ASSERT_TRUE(search);
    EXPECT_EQ(search->sectionIndex(ZeltoMediaGlobalSearchController::Playlists), 0);
    // The smart playlists are never among the results.
    EXPECT_EQ(rowTexts(*screen->tableView()).front(), "Road trip");
    ASSERT_TRUE(T::tapRow(screen->tableView(), ns::IndexPath::indexPathForRow(0, 0)));
    T::settle();
    auto content = ns::cast<ZeltoMediaPlaylistContentViewController>(nav->topViewController());
    ASSERT_TRUE(content);
    EXPECT_EQ(content->title(), "Road trip");
    T::back();
    T::settle();
    ASSERT_TRUE(T::type(screen->searchBar()->searchField(), ""));
    T::deleteBackward(4);
    EXPECT_FALSE(screen->globalSearchController());
    EXPECT_EQ(screen->tableView()->dataSource(), static_cast<ui::TableViewDataSource*>(screen.get()));
}

// The search bar starts scrolled above the first row; a tap on "Search" reaches its
// field (not the "Add Playlist" row under that spot) and what is typed filters the list.
TEST_F(PlaylistsScreen, TappingSearchReachesTheHiddenSearchFieldAndFilters) {
    standardPlaylist("Road trip", "audio", {song("on the road")});
    standardPlaylist("Gym");
    open();
    ASSERT_GT(screen->tableView()->contentOffset().y, 0);
    ASSERT_TRUE(T::tap("Search"));
    EXPECT_FALSE(topAlert());
    ASSERT_TRUE(screen->searchBar()->searchField()->isFirstResponder());
    EXPECT_EQ(screen->tableView()->contentOffset().y, 0) << "the whole search bar shows";
    ASSERT_TRUE(T::type("gym"));
    EXPECT_FALSE(topAlert());
    EXPECT_EQ(screen->searchBar()->text(), "gym");
    ASSERT_TRUE(screen->globalSearchController());
    auto rows = rowTexts(*screen->tableView());
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Gym"), rows.end());
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "Road trip"), rows.end());
    EXPECT_EQ(std::find(rows.begin(), rows.end(), "Add Playlist"), rows.end());
}

// The library's files go through a disk that can fill up; it is in place before
// the store opens.
class PlaylistsScreenOnAFillingDisk : public PlaylistsScreen {
protected:
    support::FailingDisk disk{""};
};

// A playlist that cannot be saved is not shown as made: the user is told why,
// nothing is pushed or announced, and nothing half-made waits for the next launch.
TEST_F(PlaylistsScreenOnAFillingDisk, ANewPlaylistThatCannotBeSavedIsToldAndRolledBack) {
    song("tune");
    open();
    int announced = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        ZeltoMediaPlaylistsViewControllerDidCreatePlaylistNotification, ns::Value(),
        [&](const ns::Notification&) { ++announced; });
    disk.setMode(support::FailingDisk::Mode::Full);
    startNewPlaylist();
    ASSERT_TRUE(T::tap("Music"));
    T::settle();
    enterTitle("Mix");
    auto alert = topAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "The playlist could not be saved");
    EXPECT_NE(alert->message().find("full"), std::string::npos) << alert->message();
    EXPECT_EQ(nav->topViewController(), screen) << "nothing is pushed";
    EXPECT_TRUE(EP::standardPlaylists(*engine).empty());
    ASSERT_TRUE(T::tap("OK"));
    T::settle();
    EXPECT_FALSE(T::findRow("Mix (0)"));

    // Room again: nothing of the failed one comes back, and a new one is made.
    disk.setMode(support::FailingDisk::Mode::Healthy);
    EXPECT_TRUE(engine->save());
    EXPECT_TRUE(EP::standardPlaylists(*engine).empty());
    EXPECT_EQ(announced, 0);
    startNewPlaylist();
    ASSERT_TRUE(T::tap("Music"));
    T::settle();
    enterTitle("Mix");
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(announced, 1);
    ASSERT_EQ(EP::standardPlaylists(*engine).size(), 1u);
    EXPECT_EQ(EP::standardPlaylists(*engine)[0]->title(), "Mix");
}
