// A layer's mask: the view and everything it holds show only where the mask's
// alpha lets them, a gradient mask fading them out.
#include <gtest/gtest.h>

#include "uikit/Color.h"
#include "uikit/GradientLayer.h"
#include "uikit/Image.h"
#include "uikit/View.h"

namespace {

using ui::Rect;
using ui::View;

ns::Ref<ui::GradientLayer> gradient(std::vector<ns::Ref<ui::Color>> colors, std::vector<ui::Float> locations,
                                    ui::Point start, ui::Point end, Rect frame) {
    auto g = ns::make<ui::GradientLayer>();
    g->setColors(std::move(colors));
    g->setLocations(std::move(locations));
    g->setStartPoint(start);
    g->setEndPoint(end);
    g->setFrame(frame);
    return g;
}

// A white canvas holding a red view with a blue subview on its right half.
struct Canvas {
    explicit Canvas(Rect r) {
        canvas = ns::make<View>(r);
        canvas->setBackgroundColor(ui::Color::whiteColor());
        strip = ns::make<View>(r);
        strip->setBackgroundColor(ui::Color::redColor());
        auto right = ns::make<View>(Rect(r.width() / 2, 0, r.width() / 2, r.height()));
        right->setBackgroundColor(ui::Color::blueColor());
        strip->addSubview(right);
        canvas->addSubview(strip);
    }
    ns::Ref<View> canvas, strip;
};

TEST(LayerMask, AHorizontalFadeMasksTheViewAndItsSubviews) {
    Canvas c(Rect(0, 0, 100, 20));
    auto clear = ui::Color::clearColor(), black = ui::Color::blackColor();
    c.strip->layer()->setMask(gradient({clear, black, black, clear}, {0, 0.1, 0.9, 1}, {0, 0.5}, {1, 0.5}, Rect(0, 0, 100, 20)));
    for (ui::Float scale : {1.0, 2.0}) {
        auto image = c.canvas->snapshot(scale);
        ASSERT_TRUE(image);
        auto px = [&](int x) { return image->pixelAt(int(x * scale), int(10 * scale)); };
        EXPECT_GT(px(0).g, 230) << "the left end lets the white through, scale " << scale;
        EXPECT_GT(px(5).g, 90) << "half way into the fade";
        EXPECT_LT(px(5).g, 170);
        EXPECT_LT(px(30).g, 20) << "full red in the middle";
        EXPECT_GT(px(30).r, 230);
        EXPECT_GT(px(70).b, 230) << "the subview shows in full in the middle";
        EXPECT_GT(px(99).g, 200) << "the subview fades at the right end too";
    }
    // No mask: no fade.
    c.strip->layer()->setMask(nullptr);
    EXPECT_LT(c.canvas->snapshot(1)->pixelAt(0, 10).g, 20);
}

TEST(LayerMask, AVerticalMaskKeepsItsTopAtTheTopAndLiesWhereItsFrameSays) {
    Canvas c(Rect(0, 0, 40, 100));
    auto clear = ui::Color::clearColor(), black = ui::Color::blackColor();
    // Opaque at its top, gone at its bottom, over the lower 80 points only.
    c.strip->layer()->setMask(gradient({black, clear}, {}, {0.5, 0}, {0.5, 1}, Rect(0, 20, 40, 80)));
    auto image = c.canvas->snapshot(1);
    ASSERT_TRUE(image);
    EXPECT_GT(image->pixelAt(10, 10).g, 230) << "above the mask's frame nothing shows";
    EXPECT_LT(image->pixelAt(10, 22).g, 30) << "the mask's top lets the red through";
    EXPECT_GT(image->pixelAt(10, 98).g, 220) << "its bottom does not";
    // A mask of no size hides everything.
    c.strip->layer()->setMask(gradient({black}, {}, {0, 0}, {1, 1}, Rect()));
    EXPECT_GT(c.canvas->snapshot(1)->pixelAt(10, 50).g, 230);
    // A picture as the mask's contents masks by its alpha.
    auto mask = ns::make<ui::Layer>();
    mask->setFrame(Rect(0, 0, 40, 100));
    c.strip->layer()->setMask(mask);
    EXPECT_GT(c.canvas->snapshot(1)->pixelAt(10, 50).g, 230) << "a layer with nothing to show lets nothing through";
}

} // namespace
