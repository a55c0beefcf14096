// The playing bars: their number, insets, still shapes and movement.
#include <gtest/gtest.h>

#include "foundation/Clock.h"
#include "playerscreen/ZeltoMediaPlayingView.h"
#include "support/RunLoopHelpers.h"

using ui::Rect;

TEST(ZeltoMediaPlayingView, BarCountFollowsWidthAndInsets) {
    struct Case {
        ui::Float width;
        ui::EdgeInsets insets;
        int bars;
    };
    for (auto c : {Case{20, {}, 10}, Case{3, {}, 1}, Case{54, {6, 25, 6, 5}, 12}}) {
        auto view = ns::make<ZeltoMediaPlayingView>(Rect(0, 0, c.width, 32));
        view->setBarsEdgeInset(c.insets);
        view->layoutSubviews();
        EXPECT_EQ(view->barCount(), c.bars) << c.width;
    }
    auto wide = ns::make<ZeltoMediaPlayingView>(Rect(0, 0, 30, 30));
    wide->setThinBars(false);
    EXPECT_EQ(wide->barCount(), 3);
}

TEST(ZeltoMediaPlayingView, InsetsFollowResizing) {
    auto view = ns::make<ZeltoMediaPlayingView>(Rect(0, 0, 54, 32));
    view->setBarsEdgeInset({6, 25, 6, 5});
    view->setFrame(Rect(0, 0, 54, 44));
    auto in = view->barsEdgeInset();
    EXPECT_FLOAT_EQ(in.top, 8.25f);
    EXPECT_FLOAT_EQ(in.bottom, 8.25f);
    EXPECT_FLOAT_EQ(in.left, 25);
    EXPECT_FLOAT_EQ(in.right, 5);
}

TEST(ZeltoMediaPlayingView, StillShapesAndMovement) {
    ns::Clock::setVirtual(true);
    auto stairs = ns::make<ZeltoMediaPlayingView>(Rect(0, 0, 30, 30));
    stairs->setThinBars(false);
    auto h = stairs->barHeights();
    ASSERT_EQ(h.size(), 3u);
    EXPECT_NEAR(h[0], 1.0 / 3, 1e-6);
    EXPECT_NEAR(h[2], 1.0, 1e-6);
    auto wave = ns::make<ZeltoMediaPlayingView>(Rect(0, 0, 20, 10));
    wave->layoutSubviews();
    for (double f : wave->barHeights()) {
        EXPECT_GE(f, 0.2 - 1e-6);
        EXPECT_LE(f, 1.0 + 1e-6);
    }
    // Moving bars stay between 0.1 and 1 and carry on from where they stopped.
    wave->startAnimating();
    EXPECT_TRUE(wave->isAnimating());
    support::advance(0.05);
    auto first = wave->barHeights();
    for (int i = 0; i < 40; ++i) {
        support::advance(1.0 / 60);
        auto now = wave->barHeights();
        for (std::size_t b = 0; b < now.size(); ++b) {
            EXPECT_GE(now[b], 0.1 - 1e-6);
            EXPECT_LE(now[b], 1.0 + 1e-6);
            // One frame never jumps further than a whole movement's span in its shortest time.
            EXPECT_LE(std::abs(now[b] - first[b]), 0.9 * (1.0 / 60) / 0.14 + 1e-6) << b;
        }
        first = now;
    }
    wave->stopAnimating();
    EXPECT_FALSE(wave->isAnimating());
    ns::Clock::setVirtual(false);
}
