// The balloon: where it sits against the point it shows, how it leaves, and
// that it lets touches through.
#include <gtest/gtest.h>

#include "uikit/Font.h"
#include "uikit/Image.h"
#include "uikit/Label.h"
#include "uikit/PopupBalloonView.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;
using ui::Point;
using ui::PopupBalloonView;
using ui::Rect;

ns::Ref<ui::View> area() { return ns::make<ui::View>(Rect(0, 0, 320, 480)); }

TEST(PopupBalloonView, TextInTheGivenFontSize) {
    auto b = ns::make<PopupBalloonView>("Title\nSubtitle", 14);
    EXPECT_EQ(b->text(), "Title\nSubtitle");
    EXPECT_EQ(b->textLabel()->text(), "Title\nSubtitle");
    EXPECT_EQ(b->textLabel()->font()->pointSize(), 14);
    EXPECT_FALSE(b->isShown());
    EXPECT_FALSE(b->isUserInteractionEnabled());

    // Two lines make a taller balloon than one.
    auto v = area();
    auto one = ns::make<PopupBalloonView>("Title", 14);
    one->showAtPoint({160, 300}, v, false);
    b->showAtPoint({160, 300}, v, false);
    EXPECT_GT(b->frame().size.height, one->frame().size.height);
}

// Where the arrow's tip ends up, whatever the room around the point.
TEST(PopupBalloonView, ArrowPointsAtThePointAndTheBodyStaysInside) {
    struct Case {
        const char* what;
        Point point;
        Rect visible; // the shown part of the view (its bounds)
        bool down;
    };
    const Case cases[] = {
        {"room above", {160, 300}, Rect(0, 0, 320, 480), true},
        {"at the top edge", {160, 5}, Rect(0, 0, 320, 480), false},
        {"at the left edge", {2, 300}, Rect(0, 0, 320, 480), true},
        {"at the right edge", {318, 300}, Rect(0, 0, 320, 480), true},
        {"scrolled content", {100, 1005}, Rect(0, 1000, 320, 480), false},
        {"scrolled, room above", {100, 1200}, Rect(0, 1000, 320, 480), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto v = area();
        v->setBounds(c.visible);
        auto b = ns::make<PopupBalloonView>("A name long enough to be wide", 14);
        b->showAtPoint(c.point, v, false);
        ASSERT_EQ(b->superview(), v);
        EXPECT_TRUE(b->isShown());
        EXPECT_EQ(b->pointedAt(), c.point);
        EXPECT_EQ(b->pointsDown(), c.down);
        Rect f = b->frame();
        // The tip touches the point: the bottom edge when pointing down, the top otherwise.
        EXPECT_EQ(c.down ? f.maxY() : f.minY(), c.point.y);
        EXPECT_GE(f.minX(), c.visible.minX());
        EXPECT_LE(f.maxX(), c.visible.maxX());
        // The text sits in the body, clear of the arrow.
        b->layoutIfNeeded();
        Rect text = b->convertRectToView(b->textLabel()->frame(), v.get());
        if (c.down) EXPECT_LE(text.maxY(), c.point.y - PopupBalloonView::kArrowHeight);
        else EXPECT_GE(text.minY(), c.point.y + PopupBalloonView::kArrowHeight);
    }
}

TEST(PopupBalloonView, ShownAgainItMovesAndComesToTheFront) {
    auto v = area();
    auto b = ns::make<PopupBalloonView>("Name", 14);
    b->showAtPoint({100, 200}, v, false);
    v->addSubview(ns::make<ui::View>(Rect(0, 0, 10, 10)));
    b->showAtPoint({150, 250}, v, false);
    EXPECT_EQ(v->subviews().size(), 2u);
    EXPECT_EQ(v->subviews().back(), b);
    EXPECT_EQ(b->pointedAt(), (Point{150, 250}));

    // Shown in another view, it leaves the first.
    auto other = area();
    b->showAtPoint({10, 300}, other, false);
    EXPECT_EQ(b->superview(), other);
    EXPECT_EQ(v->subviews().size(), 1u);
}

TEST(PopupBalloonView, DismissedAtOnceOrAfterItsFade) {
    auto v = area();
    auto b = ns::make<PopupBalloonView>("Name", 14);
    b->showAtPoint({100, 200}, v, false);
    b->dismissAnimated(false);
    EXPECT_FALSE(b->isShown());
    EXPECT_EQ(b->superview(), nullptr);

    b->showAtPoint({100, 200}, v, true);
    t::settle();
    EXPECT_EQ(b->alpha(), 1);
    b->dismissAnimated(true);
    EXPECT_FALSE(b->isShown());
    EXPECT_EQ(b->superview(), v); // still fading
    t::settle();
    EXPECT_EQ(b->superview(), nullptr);

    // Shown again while fading, it stays.
    b->showAtPoint({100, 200}, v, false);
    b->dismissAnimated(true);
    b->showAtPoint({120, 220}, v, false);
    t::settle();
    EXPECT_TRUE(b->isShown());
    EXPECT_EQ(b->superview(), v);
    EXPECT_EQ(b->alpha(), 1);

    // Dismissing what is not shown does nothing.
    b->dismissAnimated(false);
    b->dismissAnimated(false);
    EXPECT_EQ(b->superview(), nullptr);
}

TEST(PopupBalloonView, TouchesGoThroughToWhatIsUnder) {
    auto v = area();
    auto under = ns::make<ui::View>(Rect(0, 0, 320, 480));
    v->addSubview(under);
    auto b = ns::make<PopupBalloonView>("Name", 14);
    b->showAtPoint({160, 240}, v, false);
    Rect f = b->frame();
    EXPECT_EQ(v->hitTest({f.midX(), f.midY()}, nullptr), under);
}

TEST(PopupBalloonView, DrawsADarkBodyAndAnArrowAtThePoint) {
    auto v = area();
    auto b = ns::make<PopupBalloonView>("Name", 14);
    b->showAtPoint({100, 240}, v, false);
    auto img = b->snapshot(1);
    ASSERT_TRUE(img);
    Rect f = b->frame();
    int tipX = int(100 - f.minX()), bottom = int(f.size.height) - 1;
    // Inside the body (beside the text), just above the tip, and beside the arrow.
    EXPECT_GT(img->pixelAt(2, int(f.size.height / 2)).a, 150);
    EXPECT_GT(img->pixelAt(tipX, bottom - 2).a, 150);
    EXPECT_EQ(img->pixelAt(1, bottom).a, 0);
    EXPECT_EQ(img->pixelAt(int(f.size.width) - 2, bottom).a, 0);
}

} // namespace
