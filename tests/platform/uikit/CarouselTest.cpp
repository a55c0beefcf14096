// The carousel: the items it loads and reuses around the current one, dragging
// and settling, taps that centre and select, and the cover-flow layout.
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "uikit/Carousel.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

struct Source : ns::Object, ui::CarouselDataSource, ui::CarouselDelegate {
    int count = 20, made = 0, reused = 0, changes = 0, visible = 5;
    std::vector<int> selected;
    bool allowSelect = true;
    int numberOfItemsInCarousel(ui::Carousel&) override { return count; }
    ns::Ref<ui::View> viewForItemAtIndex(ui::Carousel&, int index, const ns::Ref<ui::View>& reusing) override {
        auto v = reusing;
        if (v) ++reused;
        else v = ns::make<ui::View>(ui::Rect(0, 0, 100, 120)), ++made;
        v->setTag(index);
        return v;
    }
    bool shouldSelectItemAtIndex(ui::Carousel&, int) override { return allowSelect; }
    void didSelectItemAtIndex(ui::Carousel&, int index) override { selected.push_back(index); }
    void currentItemIndexDidChange(ui::Carousel&) override { ++changes; }
    ui::Float valueForOption(ui::Carousel&, ui::CarouselOption option, ui::Float value) override {
        return option == ui::CarouselOption::VisibleItems ? ui::Float(visible) : value;
    }
};

class CarouselTest : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Clock::setVirtual(true);
        root = ns::make<ui::ViewController>();
        window = t::showWindow(root);
        carousel = ns::make<ui::Carousel>(root->view()->bounds());
        carousel->setDataSource(ns::Ref<ui::CarouselDataSource>(source));
        carousel->setDelegate(ns::Ref<ui::CarouselDelegate>(source));
        root->view()->addSubview(carousel);
        carousel->reloadData();
        t::settle();
    }
    ns::Ref<Source> source = ns::make<Source>();
    ns::Ref<ui::ViewController> root;
    ns::Ref<ui::Window> window;
    ns::Ref<ui::Carousel> carousel;
};

} // namespace

TEST_F(CarouselTest, LoadsTheVisibleItemsAroundTheCurrentOneAndReusesTheOthers) {
    EXPECT_EQ(carousel->numberOfItems(), 20);
    EXPECT_EQ(carousel->currentItemIndex(), 0);
    EXPECT_EQ(carousel->indexesForVisibleItems(), (std::vector<int>{0, 1, 2}));
    carousel->setCurrentItemIndex(10);
    EXPECT_EQ(carousel->indexesForVisibleItems(), (std::vector<int>{8, 9, 10, 11, 12}));
    EXPECT_EQ(carousel->currentItemView()->tag(), 10);
    EXPECT_GT(source->reused, 0);
    EXPECT_LE(source->made, 8);
    carousel->setCurrentItemIndex(99);
    EXPECT_EQ(carousel->currentItemIndex(), 19);
}

TEST_F(CarouselTest, ADragScrollsAndSettlesOnAnItemUnlessScrollingIsOff) {
    ui::Point mid(carousel->bounds().width() / 2, carousel->bounds().height() / 2);
    t::drag(carousel->convertPointToView(mid, nullptr), carousel->convertPointToView(ui::Point(mid.x - 250, mid.y), nullptr));
    t::settle();
    int now = carousel->currentItemIndex();
    EXPECT_GE(now, 2);
    EXPECT_FLOAT_EQ(carousel->scrollOffset(), ui::Float(now));
    EXPECT_GT(source->changes, 0);
    carousel->setScrollEnabled(false);
    t::drag(carousel->convertPointToView(mid, nullptr), carousel->convertPointToView(ui::Point(mid.x - 250, mid.y), nullptr));
    t::settle();
    EXPECT_EQ(carousel->currentItemIndex(), now);
}

TEST_F(CarouselTest, ATapSelectsAndCentresTheItemUnlessTheDelegateSaysNo) {
    carousel->setCurrentItemIndex(5);
    t::settle();
    ASSERT_TRUE(t::tap(carousel->itemViewAtIndex(6)));
    t::settle();
    EXPECT_EQ(source->selected, (std::vector<int>{6}));
    EXPECT_EQ(carousel->currentItemIndex(), 6);
    source->allowSelect = false;
    ASSERT_TRUE(t::tap(carousel->itemViewAtIndex(7)));
    t::settle();
    EXPECT_EQ(source->selected.size(), 1u);
    EXPECT_EQ(carousel->currentItemIndex(), 6);
}

TEST_F(CarouselTest, TheCoverFlowLayoutStacksTheSidesSmallerBehindTheCentre) {
    carousel->setType(ui::CarouselType::CoverFlow);
    carousel->setContentOffset(ui::Size(0, 30));
    carousel->setCurrentItemIndex(5);
    carousel->layoutSubviews();
    auto centre = carousel->itemViewAtIndex(5)->superview(), right = carousel->itemViewAtIndex(6)->superview(),
         left = carousel->itemViewAtIndex(4)->superview();
    EXPECT_FLOAT_EQ(centre->center().x, carousel->bounds().width() / 2);
    EXPECT_FLOAT_EQ(centre->center().y, carousel->bounds().height() / 2 + 30);
    EXPECT_GT(right->center().x, centre->center().x);
    EXPECT_LT(left->center().x, centre->center().x);
    EXPECT_LT(right->transform().a, 1);
    // The centre lies in front.
    auto& order = centre->superview()->subviews();
    EXPECT_EQ(order.back(), centre);
}
