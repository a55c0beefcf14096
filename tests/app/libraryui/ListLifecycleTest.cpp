// A list screen's life around its work: a long deletion under its progress
// display and the background task that keeps it going, player notifications
// held back while the player screen covers the list, the mode change's fade,
// the add mode's drawn filter button and a search ended with the view.
#include "LibraryScreensFixture.h"
#include "support/RunLoopHelpers.h"
#include "core/widgets/ZeltoMediaHud.h"
#include "libraryui/ZeltoMediaIpodItemTableViewCell.h"
#include "core/BPUtils.h"
#include "libraryui/UIGestureRecognizer+isHighlightLongPress.h"
#include "libraryui/UITabBarController+HideTabbar.h"
#include "uikit/Device.h"
#include "uikit/TabBar.h"
#include "libraryui/ZeltoMediaListController.h"
#include "uikit/LongPressGestureRecognizer.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "uikit/Application.h"
#include "uikit/Bitmap.h"
#include "uikit/Image.h"
#include "uikit/Layer.h"
#include "uikit/NavigationItem.h"

using namespace librarytest;

class ListLifecycle : public LibraryScreens {};

// Runs probe once, in the middle of the deletion (from the first notification
// posted while it runs), since every tap settles the run loop.
struct MidDeletion {
    // Kept for the destructor, which needs it to take the observer away again.
    ns::NotificationCenter::Token token = 0;
    bool ran = false;
    MidDeletion(ZeltoMediaListController& screen, std::function<void()> probe) {
        token = ns::NotificationCenter::defaultCenter().addObserver(
            "", ns::Value(), [this, &screen, probe](const ns::Notification& n) {
                // Waits for the first notification during a deletion and passes over the
                // application's own, whose names begin with "UIApplication".
                if (ran || !screen.isDeletingItems() || n.name.rfind("UIApplication", 0) == 0) return;
                // Set before the probe runs, because the probe posts notifications itself and
                // these come straight back to this observer; set afterwards, the probe could enter
                // itself again.
                ran = true;
                probe();
            });
    }
    // The observer holds this object and the screen by plain reference, so it has to be gone
    // before either of them is.
    ~MidDeletion() { ns::NotificationCenter::defaultCenter().removeObserver(token); }
};

TEST_F(ListLifecycle, ALongDeletionShowsItsProgressAndKeepsRunningInTheBackground) {
    auto list = songs(40);
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    show(screen);
    auto app = ui::Application::sharedApplication();
    // Later counts are compared with this one, so tasks that were already there do no harm.
    std::size_t before = app->backgroundTasks().size();
    bool hud = false;
    std::size_t during = 0, again = 0;
    // Declared after the values its probe writes to, so it is destroyed, and its observer removed,
    // before they are.
    MidDeletion mid(*screen, [&] {
        // Read in the probe, since by the time the last tap returns the run loop may have finished
        // the deletion and taken the display down.
        hud = ZeltoMediaHud::HUDForView(screen->view()) != nullptr;
        // Leaving the application: a background task covers the deletion; a second notice begins no second one.
        ns::NotificationCenter::defaultCenter().post(ui::ApplicationDidEnterBackgroundNotification, ns::Value(app));
        during = app->backgroundTasks().size();
        ns::NotificationCenter::defaultCenter().post(ui::ApplicationDidEnterBackgroundNotification, ns::Value(app));
        again = app->backgroundTasks().size();
    });
    ASSERT_TRUE(T::tap("Edit"));
    T::settle();
    ASSERT_TRUE(T::tap("Select All"));
    // The first Delete opens the sheet and the second confirms it; nothing is deleted between the
    // two.
    ASSERT_TRUE(T::tap("Delete"));
    ASSERT_TRUE(T::tap("Delete")) << "the sheet's destructive button";
    ASSERT_TRUE(T::runUntil([&] { return !screen->isDeletingItems(); }, 30));
    // Without this check a probe that never ran would leave the counts at 0 and the failures below
    // would mislead.
    ASSERT_TRUE(mid.ran);
    EXPECT_TRUE(hud) << "the progress display shows while it runs";
    EXPECT_EQ(during, before + 1);
    EXPECT_EQ(again, before + 1);
    EXPECT_TRUE(engine->audioItems().empty()) << "the deletion went on to its end";
    // The deletion ended while its second background notice was still in force, so it is the end
    // itself that gives the task back, with no return to the foreground.
    EXPECT_EQ(app->backgroundTasks().size(), before) << "the end of the deletion ends its task";
    T::settle();
    EXPECT_FALSE(ZeltoMediaHud::HUDForView(screen->view()));
}

TEST_F(ListLifecycle, ComingBackOrTheTaskExpiringEndsTheBackgroundTask) {
    auto list = songs(40);
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    show(screen);
    auto app = ui::Application::sharedApplication();
    std::size_t before = app->backgroundTasks().size();
    // Takes one count after each step of the probe, so a single comparison at the end checks the
    // whole sequence.
    std::vector<std::size_t> counts;
    MidDeletion mid(*screen, [&] {
        auto& center = ns::NotificationCenter::defaultCenter();
        center.post(ui::ApplicationDidEnterBackgroundNotification, ns::Value(app));
        counts.push_back(app->backgroundTasks().size());
        center.post(ui::ApplicationDidBecomeActiveNotification, ns::Value(app));
        counts.push_back(app->backgroundTasks().size());
        center.post(ui::ApplicationDidEnterBackgroundNotification, ns::Value(app));
        counts.push_back(app->backgroundTasks().size());
        // Expiry is forced while the deletion still runs, so the task has to go without the work
        // being over.
        app->expireBackgroundTasks();
        counts.push_back(app->backgroundTasks().size());
        // The identifier was reset: the next leave covers the deletion again.
        center.post(ui::ApplicationDidEnterBackgroundNotification, ns::Value(app));
        counts.push_back(app->backgroundTasks().size());
    });
    ASSERT_TRUE(T::tap("Edit"));
    T::settle();
    ASSERT_TRUE(T::tap("Select All"));
    ASSERT_TRUE(T::tap("Delete"));
    ASSERT_TRUE(T::tap("Delete"));
    ASSERT_TRUE(T::runUntil([&] { return !screen->isDeletingItems(); }, 30));
    ASSERT_TRUE(mid.ran);
    // With no tasks at the start this reads 1, 0, 1, 0, 1: leave, come back, leave, expire, leave.
    EXPECT_EQ(counts, (std::vector<std::size_t>{before + 1, before, before + 1, before, before + 1}));
    // The probe's last step left one task open, and the end of the deletion closes that one too.
    EXPECT_EQ(app->backgroundTasks().size(), before);
}

TEST_F(ListLifecycle, PlayerNotificationsWaitWhileThePlayerScreenCoversTheList) {
    auto list = songs(3);
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    show(screen);
    // False both for a row that isn't playing and for a row that can't be found, so the test first
    // makes sure that the row is on the screen.
    auto playingMark = [&] {
        auto row = ns::cast<ZeltoMediaIpodItemTableViewCell>(T::findRow(list[0]->title()));
        return row && row->isPlaying();
    };
    ASSERT_TRUE(T::findRow(list[0]->title())) << T::dumpScreen();
    EXPECT_FALSE(playingMark());
    // The player starts under its own screen: the list is left as it was.
    ZeltoMediaPlayerController::setShowNowPlayingButtonAlways(false);
    // Brings the button in line with the setting just changed, so that a button seen later can
    // only come from the player's start.
    screen->real_updateNowPlayingButtonState();
    ASSERT_FALSE(screen->navigationItem()->rightBarButtonItem());
    // Has to come before the player starts; otherwise the list would count as in sight and would
    // follow the first notifications.
    controller->internal_setVisible(true);
    controller->setItems(list);
    controller->setCurrentItem(list[0]);
    ASSERT_TRUE(controller->play());
    T::settle();
    // Proves that the player really runs, so the missing mark below is due to the list holding
    // back.
    ASSERT_TRUE(controller->isPlaying());
    EXPECT_FALSE(playingMark()) << "no reload of the rows under the player screen";
    EXPECT_FALSE(screen->navigationItem()->rightBarButtonItem()) << "nor a now-playing button";

    // The force-update notification does both whatever covers the list.
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaPlayerControllerForceUiUpdateNotification,
                                                 ns::Value(controller));
    T::settle();
    EXPECT_TRUE(playingMark());
    EXPECT_TRUE(screen->navigationItem()->rightBarButtonItem());

    // With the list in sight the rows follow the player at once.
    controller->internal_setVisible(false);
    controller->pause();
    controller->stop();
    T::settle();
    EXPECT_FALSE(playingMark());
}

TEST_F(ListLifecycle, AModeChangeFadesTheReloadedTable) {
    songs(3);
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    show(screen);
    screen->setMode(ZeltoMediaListControllerEditMode);
    // Looked up right after the mode change, before the run loop settles, while the animation is
    // still on the layer.
    auto fade = ns::cast<ZeltoMediaListReloadTransition>(
        screen->tableView()->layer()->animationForKey(ZeltoMediaListReloadTransition::kKey));
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->type, "fade");
    EXPECT_EQ(fade->duration, 0.5);
    EXPECT_EQ(fade->timingFunction, "easeInEaseOut");
    // The animation's delegate is a weak reference, so it is locked and compared by address with
    // the table's own delegate.
    EXPECT_EQ(fade->delegate.lock().get(), screen->tableView()->delegate());
    // Goes just past the fade's 0.5 seconds, after which the animation must have removed itself
    // from the layer.
    support::advance(0.6);
    T::settle();
    EXPECT_FALSE(screen->tableView()->layer()->animationForKey(ZeltoMediaListReloadTransition::kKey));
    // Where the named picture can't be loaded there is no background to expect, and the check
    // passes through its second half.
    EXPECT_TRUE(screen->editButton()->backgroundImageForState(ui::ControlStateNormal) != nullptr ||
                !ui::Image::imageNamed("zeltomedia/button-background"));
}

TEST(ListFilterButton, TheTitleFollowsTheIconInTheSystemsColour) {
    auto image = ZeltoMediaListController::filterButtonImage("Files");
    ASSERT_TRUE(image);
    auto icon = ui::Image::imageNamed("zeltomedia/filter-icon");
    // A missing icon counts as width 0, so the title is then looked for from 5 points on.
    ui::Float iconWidth = icon ? icon->size().width : 0;
    // The image must be wider than the icon and a gap of 5 points, which leaves room for a title.
    EXPECT_GT(image->size().width, iconWidth + 5);
    // Some pixel right of the icon holds the title's blue.
    auto px = image->uprightBitmap();
    bool blue = false;
    // Sizes are in points and the bitmap in pixels, hence the scale: an icon 20 points wide at
    // scale 2 starts the search at pixel 50. Both loops stop at the first match.
    for (int x = static_cast<int>((iconWidth + 5) * image->scale()); x < px->width() && !blue; ++x)
        for (int y = 0; y < px->height() && !blue; ++y) {
            auto p = px->pixel(x, y);
            // Nearly opaque, strong in blue and weak in red: white and light greys fail on the
            // red, dark greys on the blue, and the soft edges of letters on the alpha.
            blue = p.a > 200 && p.b > 200 && p.r < 100;
        }
    EXPECT_TRUE(blue);
}

TEST_F(ListLifecycle, UnloadingTheViewEndsARunningSearch) {
    for (auto t : {"alpha", "beta", "gamma"}) song(t);
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    show(screen);
    screen->tableView()->setContentOffset({0, 0});
    ASSERT_TRUE(T::type(screen->searchBar()->searchField(), "bet"));
    T::settle();
    EXPECT_EQ(screen->searchString(), "bet");
    ASSERT_TRUE(screen->globalSearchController());
    // Held here so that the bar's text can still be read after the unload, whatever the screen
    // does with its own reference.
    auto bar = screen->searchBar();
    screen->viewDidUnload();
    // The search has to end in three places: the screen's search text, the bar's text and the
    // controller that showed the results.
    EXPECT_EQ(screen->searchString(), "");
    EXPECT_EQ(bar->text(), "");
    EXPECT_FALSE(screen->globalSearchController());
}

TEST(ListGestures, OnlyTheSystemsHighlightLongPressIsRecognisedAsOne) {
    auto target = ns::make<ns::Object>();
    // One matching selector among several is enough, and the match is exact: the fourth case lacks
    // only the final colon and is refused. A recogniser without targets isn't one either.
    struct Case {
        std::vector<std::string> selectors;
        bool highlight;
    } cases[] = {
        {{"_highlightLongPressRecognized:"}, true},
        {{"longPressDetected:", "_highlightLongPressRecognized:"}, true},
        {{"longPressDetected:"}, false},
        {{"_highlightLongPressRecognized"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        auto r = ns::make<ui::LongPressGestureRecognizer>();
        for (const auto& s : c.selectors) r->addTarget(target, s);
        EXPECT_EQ(isHighlightLongPressRecognized(*r), c.highlight) << c.selectors.size();
    }
}

class OlderLookList : public LibraryScreens {
protected:
    void SetUp() override {
        // Before anything asks which look to take.
        ui::Device::currentDevice()->setSystemVersion("6.1");
        LibraryScreens::SetUp();
    }
    void TearDown() override {
        LibraryScreens::TearDown();
        // The device object is shared, so the version is put back for the tests that follow, and
        // only after the screens are gone.
        ui::Device::currentDevice()->setSystemVersion("7.1");
    }
};

TEST_F(OlderLookList, TheEditModeMovesTheTabBarBelowTheScreenInsteadOfHidingIt) {
    // Guards the premise: with the newer look the checks below would test another way of hiding
    // the bar.
    ASSERT_FALSE(BPUtils::isIOS7AndLater());
    songs(3);
    auto screen = ns::make<ZeltoMediaItemsViewController>();
    show(screen);
    auto bar = tabs->tabBar();
    ui::Rect screenBounds = bar->superview()->bounds();
    // Remembered so that leaving the edit mode can be checked against the bar's real starting
    // place as well as the computed one.
    ui::Float shownY = bar->frame().y();
    ASSERT_TRUE(T::tap("Edit"));
    T::settle();
    EXPECT_FALSE(bar->isHidden()) << "moved, not hidden";
    // The bar's top edge sits on the screen's bottom edge. On a screen 480 high with a bar of 49
    // it goes from 431 to 480.
    EXPECT_EQ(bar->frame().y(), screenBounds.maxY());
    // The helper reports a bar moved out of sight as hidden, although the view's own hidden flag
    // stays false; code that asks only the flag would get the other answer.
    EXPECT_TRUE(UITabBarControllerHideTabbar::isTabBarHidden(*tabs));
    auto content = tabs->selectedViewController()->view();
    // The content takes over the strip that the bar left free.
    EXPECT_EQ(content->frame(), screenBounds);
    // Hiding again changes nothing.
    UITabBarControllerHideTabbar::setTabBarHidden(*tabs, true);
    EXPECT_EQ(bar->frame().y(), screenBounds.maxY());
    ASSERT_TRUE(T::tap("Done"));
    T::settle();
    EXPECT_EQ(bar->frame().y(), screenBounds.maxY() - bar->frame().height());
    EXPECT_EQ(bar->frame().y(), shownY);
    // The content gives back exactly the bar's height, so the two meet without a gap or an
    // overlap.
    EXPECT_EQ(content->frame().height(), screenBounds.height() - bar->frame().height());
    EXPECT_FALSE(UITabBarControllerHideTabbar::isTabBarHidden(*tabs));
}
