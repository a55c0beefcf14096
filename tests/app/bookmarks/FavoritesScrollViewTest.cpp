// The favorites dial: its grid on each device, the tiles kept while scrolling,
// reordering that is saved, and the folder lists.
#include <gtest/gtest.h>

#include "bookmarks/Bookmark.h"
#include "bookmarks/Bookmarks.h"
#include "bookmarks/BrowserCurrentUserID.h"
#include "bookmarks/FavoritesFolder.h"
#include "bookmarks/FavoritesScrollView.h"
#include "uikit/Application.h"
#include "uikit/Device.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;

// Records what the dial reports and performs none of it. A test that wants a folder on screen must
// push the recorded controller itself.
class Recorder : public ns::Object, public FavoritesScrollViewDelegate {
public:
    std::vector<std::string> opened;
    std::vector<ns::Ref<ui::ViewController>> pushed;
    int returns = 0;
    void favoritesScrollWillBeginDragging() override {}
    void didReturnFavorites() override { ++returns; }
    void didSelectFavoritesWithUrl(const std::string& url) override { opened.push_back(url); }
    void pushViewController(const ns::Ref<ui::ViewController>& c) override { pushed.push_back(c); }
    // Null until a test assigns outerEdgePan, so the dial must also cope with a delegate that has
    // no outer gesture.
    ns::Ref<ui::GestureRecognizer> favoritesEdgePanGestureRecognizer() override { return outerEdgePan; }
    ns::Ref<ui::GestureRecognizer> outerEdgePan;
};

// Makes Admin the current user and replaces the contents of Favorites, including its help entry,
// with B0, B1 and so on. It saves the tree because the dial built later reads its items from the
// archive.
void storeFavorites(int count) {
    setBrowserCurrentUserID("Admin");
    auto tree = ns::make<Bookmarks>(std::string("Admin"));
    auto favorites = tree->favoritesFolder();
    favorites->removeAllObjects();
    for (int i = 0; i < count; ++i)
        favorites->addObject(Bookmark::bookmarkWithName("B" + std::to_string(i), "http://b" + std::to_string(i) + "/"));
    ASSERT_TRUE(tree->save());
}

// Builds a new tree each time, so the result shows what is on disk and not the objects the dial
// holds.
std::vector<std::string> storedNames() {
    auto f = ns::make<Bookmarks>(std::string("Admin"))->favoritesFolder();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < f->count(); ++i) names.push_back(ns::cast<Bookmark>(f->objectAtIndex(i))->name());
    return names;
}

// With four in a row, tag 5 is column 1 of row 1. Its y of 168 is the 63 of a first row plus one
// row height of 105.
TEST(FavoritesScrollView, GridOfEachDevice) {
    struct Case {
        bool pad;
        bool portrait;
        ui::Float width;
        int perRow;
        int tag;
        ui::Point centre;
    } cases[] = {
        {false, true, 320, 4, 5, {122, 168}},
        {false, false, 480, 6, 0, {40, 63}},
        {true, true, 768, 6, 0, {64, 95}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.width);
        // Idiom and orientation are set before the dial is created, so each case starts with its
        // own grid.
        ui::Device::currentDevice()->setUserInterfaceIdiom(c.pad ? ui::UserInterfaceIdiom::Pad : ui::UserInterfaceIdiom::Phone);
        ui::Application::sharedApplication()->setStatusBarOrientation(c.portrait ? ui::InterfaceOrientation::Portrait
                                                                                 : ui::InterfaceOrientation::LandscapeLeft);
        auto dial = ns::make<FavoritesScrollView>(ui::Rect(0, 0, c.width, 300));
        EXPECT_EQ(dial->countInRow(), c.perRow);
        EXPECT_EQ(dial->centerForViewWithTag(c.tag), c.centre);
    }
}

TEST(FavoritesScrollView, OnlyTheTilesInViewExistWhileScrolling) {
    storeFavorites(40);
    auto dial = ns::make<FavoritesScrollView>(ui::Rect(0, 0, 320, 300));
    dial->update();
    EXPECT_TRUE(dial->isCachingEnabled());
    // Forty tiles at four per row make 10 rows, so the height is 105 × 10 + 10 = 1060. The lower
    // limit of 300.5 is half a point more than the frame, which keeps a dial with few tiles
    // scrollable.
    EXPECT_EQ(dial->contentSize().height, std::max<ui::Float>(300.5, 105 * 10 + 10));
    dial->layoutSubviews();
    // The pair is the first tag and the number of tiles. A height of 300 touches three rows of
    // 105, so twelve tiles exist.
    EXPECT_EQ(dial->tagRange(), (std::pair<int, int>{0, 12}));
    EXPECT_EQ(dial->contentSubview().size(), 12u);
    dial->setContentOffset({0, 700});
    dial->layoutSubviews();
    auto [first, count] = dial->tagRange();
    // 700 / 105 is 6.67, so row 6 is the first one in view and its first tag is 6 × 4 = 24.
    EXPECT_EQ(first, 24);
    EXPECT_EQ(dial->contentSubview().size(), std::size_t(count));
    // Tiles of the rows scrolled out at the top must be gone, not merely hidden.
    for (auto& v : dial->contentSubview()) EXPECT_GE(v->tag(), first);
    dial->clear();
    EXPECT_TRUE(dial->contentSubview().empty());
    EXPECT_FALSE(dial->isCachingEnabled());
}

TEST(FavoritesScrollView, DraggingReordersAndSaves) {
    storeFavorites(9);
    auto dial = ns::make<FavoritesScrollView>(ui::Rect(0, 0, 320, 460));
    dial->update();
    // A tag is a place in the grid, not the identity of a tile, and it changes during a drag.
    // Tiles are therefore looked up anew after each reordering; a place without a tile gives null.
    auto tileWithTag = [&](int tag) {
        for (auto& v : dial->contentSubview())
            if (v->tag() == tag) return v;
        return ns::Ref<FavoritesItemView>();
    };
    auto tile = tileWithTag(0);
    dial->didBeginMoveFavoritesView(*tile, tile->center());
    // Moving B0 to place 2 shifts B1 and B2 forward by one, so the tile with tag 0 now shows B1
    // even before the drag has ended.
    dial->didMoveFavoritesView(*tile, dial->centerForViewWithTag(2));
    EXPECT_EQ(tile->tag(), 2);
    EXPECT_EQ(tileWithTag(0)->nameLabel()->text(), "B1");
    dial->didEndMoveFavoritesView(*tile, dial->centerForViewWithTag(2));
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"B1", "B2", "B0", "B3", "B4", "B5", "B6", "B7", "B8"}));
    // Far below the last row: the last place.
    tile = tileWithTag(3);
    dial->didBeginMoveFavoritesView(*tile, tile->center());
    // The point belongs to no row, so the place is limited to the last tag, 8, and B3 ends up
    // behind all others.
    dial->didMoveFavoritesView(*tile, ui::Point{10, 2000});
    dial->didEndMoveFavoritesView(*tile, ui::Point{10, 2000});
    EXPECT_EQ(storedNames().back(), "B3");
}

TEST(FavoritesScrollView, FoldersOpenTheirListsAndBookmarksTheirAddresses) {
    setBrowserCurrentUserID("Admin");
    {
        // The tree lives only in this block. What the dial shows later must come from the archive:
        // Music with the folders Live and Other, and Concert inside Live.
        auto tree = ns::make<Bookmarks>(std::string("Admin"));
        auto favorites = tree->favoritesFolder();
        favorites->removeAllObjects();
        auto folder = ns::make<Folder>("Music");
        auto sub = ns::make<Folder>("Live");
        sub->addObject(Bookmark::bookmarkWithName("Concert", "http://concert/"));
        folder->addObject(sub);
        folder->addObject(ns::make<Folder>("Other"));
        favorites->addObject(folder);
        ASSERT_TRUE(tree->save());
    }
    // Declared before the navigation controller and so destroyed after it, which matters because
    // the dial is given a raw pointer to this delegate.
    auto recorder = ns::make<Recorder>();
    auto nav = ns::make<BPFavoritesNavigationController>(ns::make<BPFavoritesViewController>());
    auto window = t::showWindow(nav);
    auto dial = nav->favoritesScrollView();
    ASSERT_TRUE(dial);
    dial->setFavoritesDelegate(recorder.get());
    dial->update();
    t::settle();
    ASSERT_TRUE(t::tap(t::findViewWithText("Music")));
    ASSERT_EQ(recorder->pushed.size(), 1u);
    // The recorder only kept the controller, so the test does the push that a real delegate would
    // do.
    nav->pushViewController(recorder->pushed.back(), false);
    t::settle();
    EXPECT_TRUE(t::findRow("Live"));
    EXPECT_TRUE(t::findRow("Other"));
    EXPECT_TRUE(t::findViewWithText("Favorites")) << t::dumpScreen();
    ASSERT_TRUE(t::tapRow("Live"));
    ASSERT_TRUE(t::tapRow("Concert"));
    // Opening the two folders has reported no address; only the tap on the bookmark does.
    EXPECT_EQ(recorder->opened, (std::vector<std::string>{"http://concert/"}));
    // Back from the sub-folder, then out of the folder to the dial.
    ASSERT_TRUE(t::tap("Music")) << t::dumpScreen();
    ASSERT_TRUE(t::tap("Favorites")) << t::dumpScreen();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

// The inner back swipe leaves a sub-folder, the outer one the folder.
TEST(FavoritesScrollView, SwipesFromTheEdgeGoBackThroughTheFolders) {
    setBrowserCurrentUserID("Admin");
    {
        auto tree = ns::make<Bookmarks>(std::string("Admin"));
        auto favorites = tree->favoritesFolder();
        favorites->removeAllObjects();
        auto folder = ns::make<Folder>("Music");
        auto sub = ns::make<Folder>("Live");
        sub->addObject(Bookmark::bookmarkWithName("Concert", "http://concert/"));
        folder->addObject(sub);
        favorites->addObject(folder);
        ASSERT_TRUE(tree->save());
    }
    auto recorder = ns::make<Recorder>();
    auto nav = ns::make<BPFavoritesNavigationController>(ns::make<BPFavoritesViewController>());
    auto window = t::showWindow(nav);
    // The navigation controller's own back swipe serves as the outer gesture. The dial asks its
    // delegate for it, so it is assigned before a folder is opened.
    recorder->outerEdgePan = nav->interactivePopGestureRecognizer();
    ASSERT_TRUE(recorder->outerEdgePan);
    auto dial = nav->favoritesScrollView();
    dial->setFavoritesDelegate(recorder.get());
    dial->update();
    t::settle();
    ASSERT_TRUE(t::tap(t::findViewWithText("Music")));
    ASSERT_EQ(recorder->pushed.size(), 1u);
    nav->pushViewController(recorder->pushed.back(), false);
    t::settle();
    ASSERT_TRUE(dial->favoritesEdgePanGestureRecognizer());
    ASSERT_TRUE(t::tapRow("Live"));
    t::settle();
    ASSERT_TRUE(t::findRow("Concert"));
    // Inside a sub-folder only the inner swipe may act. If the outer one were active too, a swipe
    // could leave the whole folder instead of going up one level.
    EXPECT_FALSE(recorder->outerEdgePan->isEnabled());
    EXPECT_TRUE(dial->favoritesEdgePanGestureRecognizer()->isEnabled());

    // Starts 4 points from the left edge, as an edge swipe has to, and goes far enough to complete
    // the transition.
    t::drag({4, 240}, {260, 240}, 12);
    t::settle();
    EXPECT_FALSE(t::findRow("Concert"));
    EXPECT_TRUE(t::findRow("Live"));
    // The inner swipe went from Live back to Music within the pushed controller, so the outer
    // stack still has two entries and its gesture is enabled again.
    EXPECT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(recorder->outerEdgePan->isEnabled());

    // The same movement now reaches the outer gesture, because no sub-folder is open, and returns
    // to the dial.
    t::drag({4, 240}, {260, 240}, 12);
    t::settle();
    EXPECT_EQ(nav->viewControllers().size(), 1u);
    EXPECT_FALSE(t::findRow("Live"));
}

} // namespace
