// The rows, the list chrome and the validity poll: the accessory's wide tap
// strip, check marks, the count badge, the playing mark on reused rows, the
// toolbar layout of the list view, the long-press balloon and leaving a list
// whose album went away.
#include "LibraryScreensFixture.h"
#include "libraryui/MediaViewWithToolbar.h"
#include "libraryui/ZeltoMediaIpodItemTableViewCell.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "uikit/Device.h"
#include "uikit/PopupBalloonView.h"
#include "uikit/TableView.h"
#include "uikit/Toolbar.h"

using namespace librarytest;

class ListParts : public LibraryScreens {};

TEST_F(ListParts, TheAccessoryTakesTapsFromAStripAtLeast64Wide) {
    struct Case {
        ui::Float width, probe;
        bool hits;
    };
    // At the left, a 20 wide accessory reaches (64 - 20) / 2 = 22 points beyond its edge: -21 hits
    // and -23 misses. 25 lies 5 points past its right edge and still hits. One 70 wide needs no
    // extra reach, so -1 already misses.
    for (const Case& c : {Case{20, -21, true}, Case{20, -23, false}, Case{20, 25, true}, Case{70, -1, false},
                          Case{70, 5, true}}) {
        auto cell = ns::make<ZeltoMediaTableViewCell>(ui::TableViewCellStyle::Subtitle, "x");
        cell->setFrame(ui::Rect(0, 0, 320, 44));
        auto accessory = ns::make<ui::View>(ui::Rect(0, 0, c.width, 20));
        cell->setAccessoryView(accessory);
        cell->layoutIfNeeded();
        // The accessory's place is taken after layout and in the cell's coordinates, since hitTest
        // expects a point there; the probe then counts from the accessory's left edge.
        ui::Rect a = accessory->convertRectToView(accessory->bounds(), cell.get());
        auto hit = cell->hitTest({a.x() + c.probe, 2}, nullptr);
        EXPECT_EQ(hit == accessory, c.hits) << c.width << " " << c.probe;
    }
}

TEST_F(ListParts, CheckModeMakesOneCheckAndLeavingItUnchecks) {
    auto cell = ns::make<ZeltoMediaTableViewCell>(ui::TableViewCellStyle::Subtitle, "x");
    cell->setCheckMode(true);
    auto first = cell->checkImageView();
    // Entering the mode a second time must keep the same image view; a new one would leave two
    // checks in the cell.
    cell->setCheckMode(true);
    EXPECT_EQ(cell->checkImageView(), first);
    cell->setIsChecked(true);
    // Leaving the mode drops the checked state together with its view, so a later return to it
    // starts unchecked.
    cell->setCheckMode(false);
    EXPECT_FALSE(cell->isChecked());
    EXPECT_FALSE(cell->checkImageView());
}

TEST_F(ListParts, TheCountBadgeHidesAtZeroAndReusedRowsAreNotPlaying) {
    auto cell = ns::make<ZeltoMediaIpodItemTableViewCell>(ui::TableViewCellStyle::Subtitle, "x");
    cell->setSubItemsCount(3);
    EXPECT_EQ(cell->countLabel()->text(), "x3");
    EXPECT_FALSE(cell->countLabel()->isHidden());
    cell->setSubItemsCount(0);
    EXPECT_TRUE(cell->countLabel()->isHidden());
    cell->setIsPlaying(true);
    EXPECT_TRUE(cell->playingView()) << "the animated bars from system 7";
    // A reused cell may go to another item, so the mark of the previous one must not stay; both
    // the flag and the view are reset.
    cell->prepareForReuse();
    EXPECT_FALSE(cell->isPlaying());
    EXPECT_FALSE(cell->playingView());
}

TEST_F(ListParts, ASwipeOnAMusicLibraryRowExplainsInsteadOfDeleting) {
    // The container flag picks the message: a container points to the settings, a single song says
    // that it can't be deleted.
    for (bool container : {false, true}) {
        auto cell = ns::make<ZeltoMediaIpodItemTableViewCell>(ui::TableViewCellStyle::Subtitle, "x");
        cell->setIsIpodContainer(container);
        cell->setIsIpodItem(true);
        EXPECT_TRUE(cell->hasSwipeGestureRecognizers());
        // Calls the handler directly, so the message is tested without making a real swipe.
        cell->_swipeDetected();
        auto alert = topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->message(), container ? "You can hide or show songs from iPod Music Library. Go to app Settings -> "
                                                "Show iPod Library"
                                              : "You can't delete iPod Song!");
        // Dismissed before the next pass, so that topAlert() finds the new alert and not this one.
        alert->dismissWithClickedButtonIndex(0, false);
        // Turning the notice off takes the recognisers away from a cell that already has them.
        cell->setDisableDeleteNotification(true);
        EXPECT_FALSE(cell->hasSwipeGestureRecognizers());
    }
}

TEST_F(ListParts, TheListViewPutsTheTableAboveTheEditToolbarOnThePhoneOnly) {
    auto root = ns::make<MediaViewWithToolbar>(ui::Rect(0, 0, 320, 400));
    auto table = ns::make<ui::TableView>(ui::Rect(0, 0, 320, 400));
    auto toolbar = ns::make<ui::Toolbar>(ui::Rect(0, 0, 320, 44));
    toolbar->setTag(MediaViewWithToolbar::kEditToolbarTag);
    root->addSubview(table);
    root->addSubview(toolbar);
    root->setEnableAutoResize(true);
    root->layoutSubviews();
    // The toolbar goes to the bottom, 400 - 44 = 356, and the table gets the 356 points above it.
    EXPECT_EQ(toolbar->frame(), ui::Rect(0, 356, 320, 44));
    EXPECT_EQ(table->frame().height(), 356);
    toolbar->setHidden(true);
    root->set_skipAuto(true);
    root->layoutSubviews();
    EXPECT_EQ(table->frame().height(), 400) << "a hidden toolbar counts as none";
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    // A height that the phone layout would have changed, so finding 10 again shows that the layout
    // left the table alone.
    table->setFrame(ui::Rect(0, 0, 320, 10));
    root->layoutSubviews();
    EXPECT_EQ(table->frame().height(), 10);
    // The idiom belongs to the shared device, so it is set back for later tests. The checks before
    // it are of the kind that lets the test go on after a failure, so this line is reached.
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
}

TEST_F(ListParts, ALongPressShowsTheSongsTitleWithAlbumAndArtist) {
    song("tagged", "Album", "Singer");
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    show(screen);
    ASSERT_TRUE(T::longPress("tagged"));
    auto balloon = T::findView<ui::PopupBalloonView>();
    ASSERT_TRUE(balloon);
    EXPECT_EQ(balloon->text(), "tagged\nAlbum - Singer");
    // A tap elsewhere in the list takes the balloon away.
    T::tapRow("Shuffle");
    EXPECT_FALSE(T::findView<ui::PopupBalloonView>());
    // None for the extra rows.
    EXPECT_FALSE(screen->needsPopupForCellAtIndexPath(*screen->tableView(), ns::IndexPath::indexPathForRow(0, 0)));
}

TEST_F(ListParts, AnAlbumListLeavesOnceItsAlbumIsGone) {
    auto one = song("only", "Gone Album", "Someone");
    auto album = one->album();
    ASSERT_TRUE(album);
    // The screen underneath gives the album's list somewhere to go back to.
    auto below = ns::make<ZeltoMediaItemsViewController>();
    auto nav = show(below);
    auto list = ZeltoMediaItemsViewController::initWithAlbum(album, nullptr);
    nav->pushViewController(list, false);
    T::settle();
    EXPECT_EQ(list->title(), "Gone Album");
    EXPECT_TRUE(list->isValid());
    album->remove(true);
    // The list notices the loss through a repeated check and not at the moment of removal, so the
    // test gives it time to come round.
    T::wait(0.3);
    EXPECT_EQ(nav->topViewController(), below);
    // The list is off the stack and also remembers that it left.
    EXPECT_TRUE(list->alreadyPoppedFromNavigation());
}
