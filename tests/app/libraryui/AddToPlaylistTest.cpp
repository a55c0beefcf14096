// The add-to-playlist screen: its candidates, the choice between a listed
// playlist and a new title, the refused titles, deleting a candidate, and the
// items appended in the order given.
#include "LibraryScreensFixture.h"
#include "libraryui/ZeltoMediaAddToPlaylistViewController.h"
#include "uikit/NavigationItem.h"

using namespace librarytest;

namespace {

struct Closed : ZeltoMediaAddToPlaylistViewControllerDelegate {
    int closes = 0;
    bool done = false;
    void addToPlaylistControllerDidClose(ZeltoMediaAddToPlaylistViewController& c) override {
        ++closes;
        done = c.doneActionClicked();
    }
};

} // namespace

class AddToPlaylist : public LibraryScreens {
protected:
    ns::Ref<ZeltoMediaAddToPlaylistViewController> screen;
    ns::Ref<Closed> delegate = ns::make<Closed>();
    void open(std::vector<ns::Ref<ZeltoMediaItem>> items) {
        auto root = ns::make<ui::ViewController>();
        show(root);
        screen = ns::make<ZeltoMediaAddToPlaylistViewController>();
        screen->setDelegate(delegate);
        screen->setMediaItems(std::move(items));
        root->presentViewController(screen, false);
        T::settle();
    }
    ns::Ref<ui::BarButtonItem> done() { return screen->barItem()->rightBarButtonItem(); }
    void typeTitle(const std::string& t) {
        ASSERT_TRUE(T::type(screen->playlistNameTextField(), t));
        T::settle();
    }
};

TEST_F(AddToPlaylist, OnlyStandardPlaylistsOfTheLastItemsKindAreOffered) {
    standardPlaylist("Songs list");
    standardPlaylist("Clips", "video");
    smartPlaylist(ZeltoMediaPlaylistTypeRecentlyAddedVideos, "video");
    open({song("s"), video("v")});
    ASSERT_EQ(screen->playlists().size(), 1u);
    EXPECT_EQ(screen->playlists()[0]->title(), "Clips");
    EXPECT_FALSE(done()->isEnabled());
}

TEST_F(AddToPlaylist, AChosenPlaylistGetsTheItemsInTheirOrder) {
    auto target = standardPlaylist("Target", "audio", {song("first")});
    auto x = song("x"), y = song("y");
    open({y, x});
    ASSERT_TRUE(T::tapRow("Target"));
    EXPECT_EQ(screen->selection(), 0u);
    EXPECT_TRUE(done()->isEnabled());
    ASSERT_TRUE(T::tap("Done"));
    T::settle();
    EXPECT_EQ(titles(target->items()), (std::vector<std::string>{"first", "y", "x"}));
    EXPECT_EQ(delegate->closes, 1);
    EXPECT_TRUE(delegate->done);
}

TEST_F(AddToPlaylist, TypingATitleClearsTheChoiceAndMakesANewPlaylist) {
    standardPlaylist("Target");
    auto x = song("x"), y = song("y");
    open({x, y, x});
    T::tapRow("Target");
    typeTitle("Fresh");
    EXPECT_EQ(screen->selection(), ZeltoMediaAddToPlaylistViewController::kNoSelection);
    EXPECT_EQ(screen->playlistNameTableCell()->accessoryType(), ui::TableViewCellAccessoryType::Checkmark);
    ASSERT_TRUE(T::tap("Done"));
    T::settle();
    ns::Ref<ZeltoMediaPlaylist> made;
    for (auto& p : EP::standardPlaylists(*engine))
        if (p->title() == "Fresh") made = p;
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->isAudio());
    EXPECT_EQ(titles(made->items()), (std::vector<std::string>{"x", "y", "x"}));
}

TEST_F(AddToPlaylist, TitlesOfBlanksOrOfAnExistingPlaylistMakeNothing) {
    smartPlaylist(ZeltoMediaPlaylistTypeRecentlyAdded);
    standardPlaylist("Rock");
    open({song("x")});
    typeTitle("   ");
    EXPECT_FALSE(done()->isEnabled());
    T::deleteBackward(3);
    typeTitle("Recently Added");
    ASSERT_TRUE(T::tap("Done"));
    T::settle();
    ASSERT_TRUE(topAlert());
    EXPECT_EQ(topAlert()->message(), "Music or Video playlist with such name already exists");
    T::tap("OK");
    T::settle();
    EXPECT_EQ(delegate->closes, 0);
    EXPECT_EQ(EP::standardPlaylists(*engine).size(), 1u);
    // Another letter case is another title.
    screen->playlistNameTextField()->setText("");
    typeTitle("rock");
    ASSERT_TRUE(T::tap("Done"));
    T::settle();
    EXPECT_EQ(EP::standardPlaylists(*engine).size(), 2u);
}

TEST_F(AddToPlaylist, WhileTheLibraryScansTheScreenStaysOpenWithNothingMade) {
    open({song("x")});
    typeTitle("Later");
    fixtures::writeFile(fixtures::doc("Music/new.mp3"));
    engine->updateLibrary();
    ASSERT_TRUE(engine->isScanning());
    screen->actionDone();
    ASSERT_TRUE(topAlert());
    EXPECT_EQ(topAlert()->message(), "The library is busy updating. Please try again in a moment.");
    EXPECT_EQ(delegate->closes, 0);
    EXPECT_TRUE(EP::standardPlaylists(*engine).empty());
    T::runUntil([&] { return !engine->isScanning(); }, 30);
}

TEST_F(AddToPlaylist, SwipingACandidateDeletesThatPlaylist) {
    standardPlaylist("Gone");
    standardPlaylist("Kept");
    open({song("x")});
    ASSERT_TRUE(T::swipeToDelete("Gone"));
    T::settle();
    ASSERT_EQ(EP::standardPlaylists(*engine).size(), 1u);
    EXPECT_EQ(EP::standardPlaylists(*engine)[0]->title(), "Kept");
    EXPECT_EQ(screen->playlists().size(), 1u);
}

TEST_F(AddToPlaylist, CancelStillTellsTheDelegate) {
    open({song("x")});
    ASSERT_TRUE(T::tap("Cancel"));
    T::settle();
    EXPECT_EQ(delegate->closes, 1);
    EXPECT_FALSE(delegate->done);
}
