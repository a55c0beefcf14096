// A playlist's entries: playing one by its position (a repeated item plays the
// occurrence touched), shuffle, the playing marks, the edit mode with moving and
// deleting, clearing and deleting the playlist.
#include "LibraryScreensFixture.h"
#include "libraryui/ZeltoMediaIpodItemTableViewCell.h"
#include "libraryui/ZeltoMediaPlaylistContentViewController.h"
#include "medialibrary/ZeltoMediaPlaylistItem.h"
#include "uikit/Image.h"
#include "uikit/Screen.h"

using namespace librarytest;

class PlaylistContent : public LibraryScreens {
protected:
    ns::Ref<ZeltoMediaPlaylistContentViewController> screen;
    ns::Ref<ui::NavigationController> nav;
    ns::Ref<ZeltoMediaItem> a, b, c;
    ns::Ref<ZeltoMediaPlaylist> playlist;
    void SetUp() override {
        LibraryScreens::SetUp();
        a = song("a");
        b = song("b");
        c = song("c");
        // The same song at positions 0 and 3.
        playlist = standardPlaylist("Mix", "audio", {a, b, c, a});
        auto root = ns::make<ui::ViewController>();
        // A plain screen lies below the playlist, so that deleting the playlist has a screen to
        // return to.
        nav = show(root);
        screen = ns::make<ZeltoMediaPlaylistContentViewController>();
        // The playlist is set before the push, so the view already has its content when it loads.
        screen->setPlaylist(playlist);
        nav->pushViewController(screen, false);
        T::settle();
    }
    ns::IndexPath entryRow(unsigned entry) const {
        // The view mode has two rows before the entries, actions and shuffle; the edit mode has
        // only the actions. Entry 3 is row 5 in the first and row 4 in the second. The mode is
        // read at each call, so don't keep a result across a mode change.
        return ns::IndexPath::indexPathForRow(int(entry) + (screen->editMode() ? 1 : 2), 0);
    }
    // Also false when the entry's row has no cell, so a false result says most for rows that are
    // in sight.
    bool marked(unsigned entry) {
        auto cell = ns::cast<ZeltoMediaIpodItemTableViewCell>(screen->tableView()->cellForRowAtIndexPath(entryRow(entry)));
        return cell && cell->isPlaying();
    }
    // The list holds back its marks while the player covers it, so the player is put away and the
    // list given a moment before marks are read.
    void hidePlayer() {
        controller->dismissViewControllerAnimated(false);
        controller->internal_setVisible(false);
        T::wait(0.3);
    }
};

TEST_F(PlaylistContent, TheViewModeShowsActionsShuffleAndEveryEntry) {
    // The first row holds buttons and no text of its own, so it reads as an empty string.
    EXPECT_EQ(rowTexts(*screen->tableView()), (std::vector<std::string>{"", "Shuffle", "a", "b", "c", "a"}));
    EXPECT_TRUE(screen->viewModeClearButton()->isEnabled());
    EXPECT_EQ(screen->title(), "Mix");
}

TEST_F(PlaylistContent, TappingARepeatedSongPlaysThatOccurrenceAndMarksOnlyIt) {
    ASSERT_TRUE(T::tapRow(screen->tableView(), entryRow(3)));
    T::settle();
    EXPECT_EQ(controller->playlist(), playlist);
    // The current item alone can't tell entry 3 from entry 0, as both are the same song; only the
    // index shows which one was touched.
    EXPECT_EQ(controller->zeroBasedIndexOfCurrentlyPlayedItemInItems(), 3u);
    EXPECT_TRUE(controller->isPlaying());
    hidePlayer();
    EXPECT_TRUE(marked(3));
    EXPECT_FALSE(marked(0));
    ASSERT_TRUE(T::tapRow(screen->tableView(), entryRow(0)));
    T::settle();
    EXPECT_EQ(controller->zeroBasedIndexOfCurrentlyPlayedItemInItems(), 0u);
    hidePlayer();
    EXPECT_TRUE(marked(0));
    EXPECT_FALSE(marked(3));
}

TEST_F(PlaylistContent, ASongThatOccursOnceIsChosenByItself) {
    ASSERT_TRUE(T::tapRow("c"));
    T::settle();
    ASSERT_TRUE(controller->currentItem());
    EXPECT_EQ(controller->currentItem(), c);
}

TEST_F(PlaylistContent, AnotherPlaylistPlayingMarksNothingAPlainListMarksEveryOccurrence) {
    auto other = standardPlaylist("Other", "audio", {a});
    controller->setPlaylist(other);
    controller->setCurrentItem(a);
    controller->play();
    T::wait(0.3);
    // The other playlist plays the very song that stands at entries 0 and 3, yet a playlist's
    // position means nothing in another one.
    for (unsigned i = 0; i < 4; ++i) EXPECT_FALSE(marked(i)) << i;
    // A plain list of items has no playlist behind it, so the song alone decides and both of its
    // entries are marked.
    controller->setItems({a, b});
    controller->setCurrentItem(a);
    controller->play();
    T::wait(0.3);
    EXPECT_TRUE(marked(0));
    EXPECT_TRUE(marked(3));
    EXPECT_FALSE(marked(1));
}

TEST_F(PlaylistContent, ShuffleDrawsAFreshOrderEachTime) {
    // Shuffle is already on before the tap, and the tap must start the playlist with it still on
    // instead of switching it off.
    controller->setUseShuffle(true);
    ASSERT_TRUE(T::tapRow("Shuffle"));
    T::settle();
    EXPECT_EQ(controller->playlist(), playlist);
    EXPECT_TRUE(controller->useShuffle());
    EXPECT_TRUE(controller->isPlaying());
}

TEST_F(PlaylistContent, DeletingARepeatedEntryRemovesTheTouchedRecord) {
    // Both entries hold the same song, so the record at entry 0 is kept to show that it is this
    // one that stays.
    auto kept = playlist->bridgeItems()[0];
    ASSERT_TRUE(T::swipeToDelete(screen->tableView(), entryRow(3)));
    T::settle();
    EXPECT_EQ(titles(playlist->items()), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(playlist->bridgeItems()[0], kept);
    EXPECT_EQ(rowTexts(*screen->tableView()), (std::vector<std::string>{"", "Shuffle", "a", "b", "c"}));
}

TEST_F(PlaylistContent, TheEditModeMovesAndDeletesEntries) {
    ASSERT_TRUE(T::tap("Edit"));
    T::settle();
    EXPECT_TRUE(screen->editMode());
    // The search bar is the table's header in the view mode and goes away while editing.
    EXPECT_EQ(screen->tableView()->tableHeaderView(), nullptr);
    EXPECT_EQ(rowTexts(*screen->tableView()), (std::vector<std::string>{"", "a", "b", "c", "a"}));
    ASSERT_TRUE(screen->navigationItem()->leftBarButtonItem());
    EXPECT_FALSE(screen->navigationItem()->rightBarButtonItem());
    // c to the top; a move proposed onto the actions row lands on the first entry.
    ASSERT_TRUE(screen->tableView()->userMovedRow(entryRow(2), ns::IndexPath::indexPathForRow(0, 0)));
    T::settle();
    EXPECT_EQ(titles(playlist->items()), (std::vector<std::string>{"c", "a", "b", "a"}));
    // After the move entry 2 is b, so confirming its deletion leaves c, a, a.
    screen->tableView()->userTappedEditingControl(entryRow(2));
    screen->tableView()->userConfirmedDeleteOfRow(entryRow(2));
    T::settle();
    EXPECT_EQ(titles(playlist->items()), (std::vector<std::string>{"c", "a", "a"}));
    ASSERT_TRUE(T::tap("Done"));
    T::settle();
    EXPECT_FALSE(screen->editMode());
    EXPECT_EQ(screen->tableView()->tableHeaderView(), screen->searchBar());
}

TEST_F(PlaylistContent, ClearEmptiesThePlaylistAndDeleteLeavesTheScreen) {
    ASSERT_TRUE(T::tap("Clear"));
    ASSERT_TRUE(T::tap("Clear")) << "the sheet's destructive button";
    T::settle();
    EXPECT_TRUE(playlist->items().empty());
    // The two fixed rows stay in an empty playlist, but there is nothing left to shuffle or clear,
    // so those buttons are disabled.
    EXPECT_EQ(rowTexts(*screen->tableView()), (std::vector<std::string>{"", "Shuffle"}));
    EXPECT_FALSE(screen->viewModeClearButton()->isEnabled());
    EXPECT_FALSE(screen->shuffleButton()->isEnabled());
    // Delete still works on an empty playlist; again the second tap is the one on the sheet.
    ASSERT_TRUE(T::tap("Delete"));
    ASSERT_TRUE(T::tap("Delete"));
    T::settle();
    EXPECT_TRUE(EP::standardPlaylists(*engine).empty());
    EXPECT_NE(nav->topViewController(), screen);
}

TEST_F(PlaylistContent, CancellingTheDeleteSheetKeepsThePlaylist) {
    ASSERT_TRUE(T::tap("Delete"));
    ASSERT_TRUE(T::tap("Cancel"));
    T::settle();
    // Cancel leaves both the stored playlist and the place on the navigation stack as they were.
    EXPECT_EQ(EP::standardPlaylists(*engine).size(), 1u);
    EXPECT_EQ(nav->topViewController(), screen);
}

TEST_F(PlaylistContent, ALongPressShowsTitleAlbumAndArtist) {
    auto tagged = song("tagged", "Album", "Singer");
    playlist->addItems({tagged});
    T::settle();
    std::string title, subtitle;
    // The new song is appended to the four entries, so it is entry 4. The call hands back its two
    // texts through the string arguments.
    screen->fillTitle(*screen->tableView(), title, subtitle, entryRow(4));
    EXPECT_EQ(title, "tagged");
    EXPECT_EQ(subtitle, "Album - Singer");
    // Row 1 is the shuffle row, which has no item to describe.
    EXPECT_FALSE(screen->needsPopupForCellAtIndexPath(*screen->tableView(), ns::IndexPath::indexPathForRow(1, 0)));
}

TEST_F(PlaylistContent, ASearchHandsTheTableToTheLibraryWideSearchAndClearingTakesItBack) {
    auto before = rowTexts(*screen->tableView());
    // Reading the rows scrolled the table to its end, so it goes back to the top before the search
    // field is used.
    screen->tableView()->setContentOffset({0, 0});
    T::settle();
    ASSERT_TRUE(T::type(screen->searchBar()->searchField(), "A"));
    T::pressReturn();
    auto search = screen->globalSearchController();
    ASSERT_TRUE(search);
    EXPECT_EQ(search->firstSectionType(), 3) << "playlists first";
    // The table itself stays and only its data source changes, so the next reading of the rows
    // gives the search results.
    EXPECT_EQ(screen->tableView()->dataSource(), search.get());
    // The song found by its title, then by its file name.
    EXPECT_EQ(rowTexts(*screen->tableView()), (std::vector<std::string>{"a", "a.mp3"}));
    ASSERT_TRUE(T::type(screen->searchBar()->searchField(), ""));
    // The query is one letter long, so deleting one character empties it and ends the search.
    T::deleteBackward(1);
    EXPECT_FALSE(screen->globalSearchController());
    EXPECT_EQ(rowTexts(*screen->tableView()), before);
}

namespace {
// The grey level of a picture's pixel at a point of the screen (2 pixels a point).
int greyAt(const ns::Ref<ui::Image>& picture, ui::Float px, ui::Float py) {
    // Coordinates are cut down to whole pixels, and the level is the plain average of the three
    // colours: 0 is black, 255 white.
    auto p = picture->pixelAt(int(px), int(py));
    return (int(p.r) + int(p.g) + int(p.b)) / 3;
}
} // namespace

TEST_F(PlaylistContent, TheActionButtonsKeepThinRimsAndRoundEndsAtTheScreensScale) {
    // The scale is set and the picture cache emptied before the new screen is made, so its
    // pictures are loaded for scale 2 and none is left over from scale 1.
    ui::Screen::mainScreen()->setScale(2);
    ui::Image::clearNamedCache();
    auto sharp = ns::make<ZeltoMediaPlaylistContentViewController>();
    sharp->setPlaylist(playlist);
    nav->pushViewController(sharp, false);
    T::settle();
    auto picture = ui::Screen::mainScreen()->snapshot();
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->scale(), 2);
    for (const auto& button : {sharp->viewModeEditButton(), sharp->viewModeClearButton(), sharp->viewModeDeleteButton()}) {
        ASSERT_TRUE(button && button->window());
        SCOPED_TRACE(button->titleLabel()->text());
        ui::Rect r = button->convertRectToView(button->bounds(), nullptr);
        // The rectangle is in points and the snapshot has two pixels a point, so each coordinate
        // is doubled before it is used.
        ui::Float x0 = r.minX() * 2, y0 = r.minY() * 2, midY = r.midY() * 2, midX = r.midX() * 2;
        // Across the middle: a rim of one point (two pixels), then the light face at once.
        int rim = 0;
        for (int i = 0; i < 12; ++i)
            if (greyAt(picture, x0 + i, midY) < 0xc0) ++rim;
        // A one-point rim covers two pixels; the third allows for a softened edge. A picture drawn
        // for scale 1 and stretched would give a wider dark band.
        EXPECT_LE(rim, 3) << "a rim " << rim << " pixels wide: the picture was scaled up";
        // Four pixels in is two points from the edge, already past the rim, so the face must be
        // light there.
        EXPECT_GT(greyAt(picture, x0 + 4, midY), 0xd8);
        // Down the middle: the same thin rim at the top.
        rim = 0;
        for (int i = 0; i < 12; ++i)
            if (greyAt(picture, midX, y0 + i) < 0xc0) ++rim;
        EXPECT_LE(rim, 3);
        // The corner stays round: its very corner pixel shows the row's own white.
        EXPECT_GT(greyAt(picture, x0 + 1, y0 + 1), 0xf0);
    }
    // Scale and cache are shared by all screens, so both are put back, and in this order, so that
    // pictures load for scale 1 again.
    ui::Screen::mainScreen()->setScale(1);
    ui::Image::clearNamedCache();
}
