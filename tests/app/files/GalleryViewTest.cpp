// The paging gallery and its photo pages, driven through the window as a person
// would: which pages stay alive and which the delegate is asked for, swipes at
// the ends, programmatic moves in both transition styles, resizing, pages the
// delegate cannot supply, and zooming a photo by pinch and double tap.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "files/ZQFileManagerCell.h"
#include "files/viewers/BPGalleryPhotoView.h"
#include "files/viewers/BPGalleryTransitionFlyView.h"
#include "files/viewers/BPGalleryTransitionPushView.h"
#include "files/viewers/BPGalleryView.h"
#include "foundation/Clock.h"
#include "support/TempDir.h"
#include "uikit/Color.h"
#include "uikit/Layer.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;
using ui::Rect;

constexpr ui::Float kWidth = 320, kHeight = 400;

class TestPage : public ui::View, public BPGalleryPage {
public:
    using ui::View::View;
    int index() const override { return index_; }
    void setIndex(int i) override { index_ = i; }
    bool isSelected() const override { return selected_; }
    void setSelected(bool on) override { selected_ = on; }
    void didScroll() override { ++scrolls; }
    int scrolls = 0;

private:
    int index_ = -1;
    bool selected_ = false;
};

// Pages of plain views, or photo pages of pictureSize; pages in `missing` cannot be supplied.
class Pages : public ns::Object, public BPGalleryViewDelegate {
public:
    int count = 0;
    std::set<int> missing;
    std::vector<int> asked, selected;
    int scrolls = 0;
    bool photos = false;
    ui::Size pictureSize{640, 800};

    int numberOfPagesInGalleryView(BPGalleryView&) override { return count; }
    ns::Ref<ui::View> galleryView(BPGalleryView& gallery, int index) override {
        asked.push_back(index);
        if (missing.count(index)) return nullptr;
        if (photos) {
            auto page = ns::make<BPGalleryPhotoView>(gallery.bounds());
            page->setSize(pictureSize);
            return page;
        }
        auto page = ns::make<TestPage>(gallery.bounds());
        page->setBackgroundColor(ui::Color::whiteColor());
        return page;
    }
    void galleryViewDidSelectPageAtIndex(BPGalleryView&, int index) override { selected.push_back(index); }
    void galleryViewDidScroll(BPGalleryView&) override { ++scrolls; }
    std::vector<int> takeAsked() { return std::exchange(asked, {}); }
};

int indexOf(const ns::Ref<ui::View>& v) {
    auto* p = dynamic_cast<BPGalleryPage*>(v.get());
    return p ? p->index() : -1;
}

class GalleryViewTest : public ::testing::Test {
protected:
    ns::Ref<Pages> pages;
    ns::Ref<ui::ViewController> root;
    ns::Ref<ui::Window> window;
    ns::Ref<BPGalleryView> gallery;

    void SetUp() override {
        ns::Clock::setVirtual(true);
        pages = ns::make<Pages>();
        root = ns::make<ui::ViewController>();
        window = t::showWindow(root);
        gallery = ns::make<BPGalleryView>(Rect(0, 0, kWidth, kHeight));
        gallery->setDelegate(pages);
        root->view()->addSubview(gallery);
    }
    void TearDown() override {
        if (gallery) gallery->removeFromSuperview();
        gallery.reset();
        window.reset();
        root.reset();
        t::settle();
    }

    void show(int count) {
        pages->count = count;
        gallery->reload();
        t::settle();
    }
    // The page indexes of the left, centre and right slots (-1 for an empty one).
    std::vector<int> slots() const {
        return {indexOf(gallery->leftView()), indexOf(gallery->currentPageView()), indexOf(gallery->rightView())};
    }
    void swipe(ui::SwipeGestureRecognizerDirection d) { ASSERT_TRUE(t::swipe(gallery, d)); }
    void swipeLeft() { swipe(ui::SwipeGestureRecognizerDirectionLeft); }
    void swipeRight() { swipe(ui::SwipeGestureRecognizerDirectionRight); }
};

TEST_F(GalleryViewTest, KeepsTheCurrentPageAndItsNeighboursAndAsksOnlyForThem) {
    struct Case {
        int count, page;
        std::vector<int> slots, asked;
    };
    const std::vector<Case> cases = {
        {0, 0, {-1, -1, -1}, {}},
        {1, 0, {-1, 0, -1}, {0}},
        {2, 0, {-1, 0, 1}, {0, 1}},
        {2, 1, {0, 1, -1}, {}},
        {7, 0, {-1, 0, 1}, {0, 1}},
        {7, 1, {0, 1, 2}, {2}},
        {7, 5, {4, 5, 6}, {5, 4, 6}},
        {7, 6, {5, 6, -1}, {6, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " pages, page " << c.page);
        TearDown();
        SetUp();
        show(c.count);
        if (c.page > 0) {
            pages->takeAsked();
            gallery->setCurrentPage(c.page);
            t::settle();
        }
        EXPECT_EQ(slots(), c.slots);
        EXPECT_EQ(pages->takeAsked(), c.asked);
        EXPECT_EQ(gallery->currentPage(), c.count ? c.page : 0);
        EXPECT_LE(gallery->visiblePages().size(), 3u);
        EXPECT_EQ(gallery->scrollView()->contentSize().width, kWidth * c.count);
        if (c.count) {
            EXPECT_EQ(gallery->scrollView()->contentOffset().x, kWidth * c.page);
            // The page in view fills the visible area; the neighbours wait beside it.
            auto centre = gallery->currentPageView()->convertRectToView(gallery->currentPageView()->bounds(), nullptr);
            EXPECT_EQ(centre, Rect(0, 0, kWidth, kHeight));
            EXPECT_TRUE(t::isVisibleOnScreen(*gallery->currentPageView()));
            if (gallery->rightView()) {
                EXPECT_FALSE(t::isVisibleOnScreen(*gallery->rightView()));
            }
        }
    }
}

TEST_F(GalleryViewTest, SwipesMoveOnePageAskForOneNewPageAndStopAtTheEnds) {
    show(4);
    pages->takeAsked();
    swipeRight(); // nothing before the first page
    EXPECT_EQ(gallery->currentPage(), 0);
    EXPECT_EQ(gallery->scrollView()->contentOffset().x, 0);

    std::vector<std::vector<int>> expectedSlots = {{0, 1, 2}, {1, 2, 3}, {2, 3, -1}, {2, 3, -1}};
    std::vector<std::vector<int>> expectedAsked = {{2}, {3}, {}, {}};
    for (std::size_t i = 0; i < expectedSlots.size(); ++i) {
        SCOPED_TRACE(i);
        swipeLeft();
        EXPECT_EQ(slots(), expectedSlots[i]);
        EXPECT_EQ(pages->takeAsked(), expectedAsked[i]);
        EXPECT_EQ(gallery->scrollView()->contentOffset().x, gallery->currentPage() * kWidth);
    }
    EXPECT_EQ(gallery->currentPage(), 3);
    EXPECT_GT(pages->scrolls, 0);
    auto held = std::static_pointer_cast<TestPage>(gallery->currentPageView());
    EXPECT_GT(held->scrolls, 0);

    swipeRight();
    EXPECT_EQ(slots(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(pages->takeAsked(), (std::vector<int>{1}));
}

TEST_F(GalleryViewTest, ASwipeSelectsThePageHalfASecondAfterItSettles) {
    show(3);
    swipeLeft();
    EXPECT_TRUE(pages->selected.empty());
    t::wait(0.4);
    EXPECT_TRUE(pages->selected.empty());
    t::wait(0.2);
    EXPECT_EQ(pages->selected, (std::vector<int>{1}));
    auto centre = std::static_pointer_cast<TestPage>(gallery->currentPageView());
    EXPECT_TRUE(centre->isSelected());

    // The earlier page loses its selection when the next one is selected.
    auto left = std::static_pointer_cast<TestPage>(gallery->currentPageView());
    swipeLeft();
    t::wait(0.6);
    EXPECT_EQ(pages->selected, (std::vector<int>{1, 2}));
    EXPECT_FALSE(left->isSelected());
}

TEST_F(GalleryViewTest, ProgrammaticMovesLandOnThePageInBothStyles) {
    struct Case {
        int type;
        bool animated;
        int target;
    };
    const std::vector<Case> cases = {
        {BPGalleryView::kTransitionPush, false, 3}, {BPGalleryView::kTransitionPush, true, 3},
        {BPGalleryView::kTransitionPush, true, 1},  {BPGalleryView::kTransitionFly, true, 3},
        {BPGalleryView::kTransitionFly, true, 1},   {BPGalleryView::kTransitionFly, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << (c.animated ? " animated" : "") << " to " << c.target);
        TearDown();
        SetUp();
        gallery->setTransitionType(c.type);
        show(5);
        gallery->setCurrentPage(2);
        t::settle();
        pages->takeAsked();
        int completions = 0;
        gallery->setCurrentPage(c.target, c.animated, [&] { ++completions; });
        t::settle();
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(gallery->currentPage(), c.target);
        EXPECT_EQ(slots(), (std::vector<int>{c.target - 1, c.target, c.target + 1}));
        EXPECT_EQ(gallery->scrollView()->contentOffset().x, c.target * kWidth);
        EXPECT_NEAR(gallery->transitionView()->progress(), 0, 1e-9);
        // Animated moves select the page at once; plain ones leave it to the caller.
        EXPECT_EQ(pages->selected, c.animated ? std::vector<int>{c.target} : std::vector<int>{});
        // Only the page that came into a slot was asked for, once.
        auto asked = pages->takeAsked();
        EXPECT_EQ(std::count(asked.begin(), asked.end(), c.target), 0);
        EXPECT_EQ(asked.size(), 1u);
        EXPECT_TRUE(t::isVisibleOnScreen(*gallery->currentPageView()));
    }
}

TEST_F(GalleryViewTest, MovesToTheSamePageOrPastTheEndChangeNothing) {
    show(3);
    int completions = 0;
    gallery->setCurrentPage(0, true, [&] { ++completions; });
    EXPECT_EQ(completions, 1); // at once
    pages->takeAsked();
    gallery->setCurrentPage(3);
    gallery->setCurrentPage(-1);
    gallery->setCurrentPage(9, true, [&] { ++completions; });
    t::settle();
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(gallery->currentPage(), 0);
    EXPECT_TRUE(pages->takeAsked().empty());
}

TEST_F(GalleryViewTest, MovingInAnEmptyGalleryReloadsFirst) {
    pages->count = 4;
    gallery->setCurrentPage(2);
    t::settle();
    EXPECT_EQ(gallery->pagesCount(), 4);
    EXPECT_EQ(slots(), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(pages->selected, (std::vector<int>{2}));
}

TEST_F(GalleryViewTest, ReloadingWithFewerPagesMovesToTheNewLastPage) {
    show(6);
    gallery->setCurrentPage(5);
    pages->takeAsked();
    pages->count = 3;
    gallery->reload();
    t::settle();
    EXPECT_EQ(gallery->currentPage(), 2);
    EXPECT_EQ(slots(), (std::vector<int>{1, 2, -1}));
    EXPECT_EQ(gallery->scrollView()->contentOffset().x, 2 * kWidth);
}

TEST_F(GalleryViewTest, PagesTheDelegateCannotSupplyLeaveTheirSlotEmpty) {
    pages->missing = {1};
    show(3);
    EXPECT_EQ(slots(), (std::vector<int>{-1, 0, -1}));
    swipeLeft();
    EXPECT_EQ(gallery->currentPage(), 1);
    EXPECT_EQ(slots(), (std::vector<int>{0, -1, 2}));
    EXPECT_EQ(gallery->visiblePages().size(), 2u);
    t::wait(0.6);
    EXPECT_TRUE(pages->selected.empty());
    swipeLeft();
    EXPECT_EQ(gallery->currentPage(), 2);
    EXPECT_EQ(slots(), (std::vector<int>{-1, 2, -1}));
}

TEST_F(GalleryViewTest, ADelegateThatGoesAwayLeavesAWorkingEmptyGallery) {
    show(4);
    ns::Weak<Pages> weak = pages;
    pages.reset();
    EXPECT_TRUE(weak.expired());
    swipeLeft(); // pages it would need can no longer be asked for
    EXPECT_EQ(gallery->currentPage(), 1);
    EXPECT_EQ(indexOf(gallery->rightView()), -1);
    gallery->setCurrentPage(2, true, nullptr);
    t::wait(1);
    gallery->reload();
    t::settle();
    EXPECT_EQ(gallery->pagesCount(), 0);
    EXPECT_TRUE(gallery->visiblePages().empty());
    gallery->setCurrentPage(1);
    swipeLeft();
    t::wait(1);
}

TEST_F(GalleryViewTest, AGalleryReleasedDuringAMoveOrBeforeSelectionIsSafe) {
    show(3);
    swipeLeft(); // a selection is pending
    ns::Weak<BPGalleryView> weak = gallery;
    bool done = false;
    gallery->setCurrentPage(2, true, [&] { done = true; });
    gallery->removeFromSuperview();
    gallery.reset();
    t::wait(1);
    EXPECT_TRUE(done);
    EXPECT_TRUE(weak.expired());
}

TEST_F(GalleryViewTest, ResizingKeepsThePageAndTheFractionInView) {
    show(5);
    gallery->setCurrentPage(3);
    t::settle();
    gallery->setFrame(Rect(0, 0, 480, 300));
    t::settle();
    EXPECT_EQ(gallery->currentPage(), 3);
    EXPECT_EQ(gallery->scrollView()->contentOffset().x, 3 * 480);
    EXPECT_EQ(gallery->scrollView()->contentSize(), (ui::Size{5 * 480, 300}));
    EXPECT_EQ(gallery->currentPageView()->frame().size, (ui::Size{480, 300}));
    EXPECT_EQ(gallery->transitionView()->frame(), Rect(3 * 480, 0, 480, 300));
    EXPECT_EQ(slots(), (std::vector<int>{2, 3, 4}));
}

TEST(GalleryTransitionTest, PushPlacesThePagesSideBySide) {
    auto view = ns::make<BPGalleryTransitionPushView>(Rect(0, 0, 100, 50));
    auto l = ns::make<ui::View>(), c = ns::make<ui::View>(), r = ns::make<ui::View>();
    view->setLeftView(l);
    view->setCenterView(c);
    view->setRightView(r);
    view->setProgress(0.25);
    EXPECT_EQ(l->frame().origin.x, -125);
    EXPECT_EQ(c->frame().origin.x, -25);
    EXPECT_EQ(r->frame().origin.x, 75);
    EXPECT_DOUBLE_EQ(view->progress(), 0.25);
    view->setFrame(Rect(0, 0, 200, 50));
    EXPECT_DOUBLE_EQ(view->progress(), 0.25);
    EXPECT_EQ(r->frame(), Rect(150, 0, 200, 50));
}

TEST(GalleryTransitionTest, FlyShrinksTheOutgoingPageAndGrowsTheIncoming) {
    ns::Clock::setVirtual(true);
    auto view = ns::make<BPGalleryTransitionFlyView>(Rect(0, 0, 100, 50));
    auto l = ns::make<ui::View>(), c = ns::make<ui::View>(), r = ns::make<ui::View>();
    view->setLeftView(l);
    view->setCenterView(c);
    view->setRightView(r);
    view->setProgress(0.5);
    EXPECT_EQ(c->transform(), BPGalleryTransitionFlyView::scaleShift(0.5, -25));
    EXPECT_EQ(r->transform(), BPGalleryTransitionFlyView::scaleShift(0.5, 25));
    EXPECT_TRUE(l->isHidden());
    EXPECT_FALSE(r->isHidden());
    view->setProgress(-0.75);
    EXPECT_TRUE(r->isHidden());
    EXPECT_FALSE(l->isHidden());
    EXPECT_EQ(view->subviews().back(), l); // the incoming page is in front past halfway

    view->setProgress(0);
    bool finished = false;
    view->setProgress(1, true, [&](bool f) { finished = f; });
    EXPECT_FALSE(c->layer()->animationKeys().empty());
    t::settle();
    EXPECT_TRUE(finished);
    EXPECT_DOUBLE_EQ(view->progress(), 1);
    EXPECT_TRUE(c->layer()->animationKeys().empty());
}

// --- photo pages ---

class GalleryPhotoViewTest : public GalleryViewTest {
protected:
    support::TempDir dir{"gallery-photos"};

    // A page as the image viewer makes one, shown full-size in the window.
    ns::Ref<BPGalleryPhotoView> photo(ui::Size picture, const std::string& file = "") {
        auto page = ns::make<BPGalleryPhotoView>(Rect(0, 0, kWidth, kHeight));
        page->setThumbnailImage(ZQFileManagerCell::imageWithColor(ui::Color::grayColor(), {32, 40}));
        if (!file.empty()) page->setImageURL(ns::URL::fileURLWithPath(file));
        page->setSize(picture);
        root->view()->addSubview(page);
        t::settle();
        return page;
    }
    std::string picture(const std::string& name, ui::Size size) {
        return dir.write(name, ui::PNGRepresentation(ZQFileManagerCell::imageWithColor(ui::Color::redColor(), size)));
    }
};

TEST_F(GalleryPhotoViewTest, FitsThePictureAndZoomsByPinchAndDoubleTapWithinItsLimits) {
    auto page = photo({640, 1000});
    EXPECT_DOUBLE_EQ(page->minimumZoomScale(), 0.4);
    EXPECT_DOUBLE_EQ(page->maximumZoomScale(), 3);
    EXPECT_DOUBLE_EQ(page->zoomScale(), 0.4);
    // Centred across the free width.
    EXPECT_EQ(page->contentView()->frame(), Rect(32, 0, 256, 400));

    ASSERT_TRUE(t::tap(page->contentView(), 2));
    EXPECT_DOUBLE_EQ(page->zoomScale(), 0.8);
    ASSERT_TRUE(t::tap(page->contentView(), 2));
    EXPECT_DOUBLE_EQ(page->zoomScale(), 0.4);

    ASSERT_TRUE(t::pinch(page, 2));
    EXPECT_NEAR(page->zoomScale(), 0.8, 0.05);
    ASSERT_TRUE(t::pinch(page, 50));
    EXPECT_DOUBLE_EQ(page->zoomScale(), 3);
    ASSERT_TRUE(t::tap(page->contentView(), 2)); // anywhere but the fit goes back to it
    EXPECT_DOUBLE_EQ(page->zoomScale(), 0.4);
}

TEST_F(GalleryPhotoViewTest, ASmallPictureCannotBeZoomedPastFit) {
    auto page = photo({40, 50});
    EXPECT_DOUBLE_EQ(page->minimumZoomScale(), 8);
    EXPECT_DOUBLE_EQ(page->maximumZoomScale(), 8);
    ASSERT_TRUE(t::tap(page->contentView(), 2));
    EXPECT_DOUBLE_EQ(page->zoomScale(), 8);
    EXPECT_FALSE(page->isLoading());
}

TEST_F(GalleryPhotoViewTest, DoubleTapStopsAtTheMaximumBelowTwiceFit) {
    auto page = photo({200, 250}); // fit 1.6, twice would be 3.2
    ASSERT_TRUE(t::tap(page->contentView(), 2));
    EXPECT_DOUBLE_EQ(page->zoomScale(), 3);
}

TEST_F(GalleryPhotoViewTest, ZoomingPastTheThresholdLoadsThePictureOnce) {
    auto file = picture("small.png", {64, 80});
    auto page = photo({64, 80}, file); // fit 5, maximum 5
    page->setMaximumZoomScale(6);
    page->setZoomScale(5.1);
    t::settle();
    EXPECT_FALSE(page->isLoading());
    page->setZoomScale(5.2);
    EXPECT_TRUE(page->isLoading());
    ASSERT_TRUE(t::runUntil([&] { return page->imageView() != nullptr; }));
    auto shown = page->imageView();
    EXPECT_EQ(shown->image()->size(), (ui::Size{64, 80}));
    EXPECT_EQ(shown->frame(), page->thumbnailView()->frame());
    EXPECT_EQ(page->contentView()->subviews().back(), shown);
    page->setZoomScale(5);
    page->setZoomScale(6);
    t::wait(0.5);
    EXPECT_EQ(page->imageView(), shown);
    EXPECT_EQ(page->contentView()->subviews().size(), 2u);
}

TEST_F(GalleryPhotoViewTest, LargePicturesAreReducedToTwoMegapixels) {
    struct Case {
        ui::Size size;
        bool reduced;
    };
    for (const auto& c : std::vector<Case>{{{2048, 1024}, false}, {{2048, 1025}, true}}) {
        SCOPED_TRACE(c.size.height);
        auto file = picture("big.png", c.size);
        auto page = photo(c.size, file);
        page->setZoomScale(page->minimumZoomScale() + 0.5);
        ASSERT_TRUE(t::runUntil([&] { return page->imageView() != nullptr; }, 30));
        ASSERT_TRUE(page->imageView()->image());
        ui::Size s = page->imageView()->image()->size();
        if (c.reduced) {
            EXPECT_LE(s.width * s.height, BPGalleryPhotoView::kMaximumPixels + 2048);
            EXPECT_NEAR(s.width / s.height, c.size.width / c.size.height, 0.01);
        } else {
            EXPECT_EQ(s, c.size);
        }
        page->removeFromSuperview();
    }
}

TEST_F(GalleryPhotoViewTest, AnUnreadablePictureLeavesThePreviewShowing) {
    auto file = dir.write("broken.png", std::string("not a picture"));
    auto page = photo({640, 800}, file);
    ASSERT_TRUE(t::tap(page->contentView(), 2));
    ASSERT_TRUE(t::runUntil([&] { return page->imageView() != nullptr; }));
    EXPECT_EQ(page->imageView()->image(), nullptr);
    EXPECT_TRUE(t::isVisibleOnScreen(*page->thumbnailView()));
}

TEST_F(GalleryPhotoViewTest, ResizingKeepsFitOrTheSamePictureSpotInTheMiddle) {
    auto file = picture("spot.png", {16, 16});
    auto page = photo({800, 1000}, file); // fit 0.4
    page->setFrame(Rect(0, 0, kHeight, kWidth));
    t::settle();
    EXPECT_DOUBLE_EQ(page->zoomScale(), 0.32);
    EXPECT_EQ(page->contentOffset(), (ui::Point{0, 0}));

    page->setZoomScale(1);
    page->setContentOffset({300, 500}); // middle of the view at picture point (500, 660)
    t::settle();
    page->setFrame(Rect(0, 0, kWidth, kHeight));
    t::settle();
    EXPECT_DOUBLE_EQ(page->zoomScale(), 1);
    EXPECT_EQ(page->contentOffset(), (ui::Point{500 - kWidth / 2, 660 - kHeight / 2}));
}

TEST_F(GalleryPhotoViewTest, AZoomedPageStartsAtFitWhenItComesBack) {
    pages->photos = true;
    show(4);
    auto first = std::static_pointer_cast<BPGalleryPhotoView>(gallery->currentPageView());
    ASSERT_TRUE(t::tap(first->contentView(), 2));
    EXPECT_GT(first->zoomScale(), first->minimumZoomScale());
    ns::Weak<BPGalleryPhotoView> old = first;
    first.reset();
    // A zoomed page pans its own picture under the finger, so the pages move by code.
    gallery->setCurrentPage(1, true, nullptr);
    t::settle();
    gallery->setCurrentPage(2);
    EXPECT_EQ(gallery->currentPage(), 2);
    // Its picture load (started by the zoom) holds it until the result reaches the main queue.
    EXPECT_TRUE(t::runUntil([&] { return old.expired(); }));
    swipeRight();
    gallery->setCurrentPage(0);
    ASSERT_EQ(gallery->currentPage(), 0);
    auto again = std::static_pointer_cast<BPGalleryPhotoView>(gallery->currentPageView());
    EXPECT_DOUBLE_EQ(again->zoomScale(), again->minimumZoomScale());
}

} // namespace
