#include <gtest/gtest.h>

#include "uikit/Color.h"
#include "uikit/Image.h"

namespace {

using ui::Color;

TEST(Color, NamedColoursHaveThePlatformComponents) {
    struct Case {
        ns::Ref<Color> color;
        double r, g, b, a;
    } cases[] = {
        {Color::blackColor(), 0, 0, 0, 1},        {Color::whiteColor(), 1, 1, 1, 1},
        {Color::clearColor(), 0, 0, 0, 0},        {Color::grayColor(), 0.5, 0.5, 0.5, 1},
        {Color::lightGrayColor(), 2.0 / 3, 2.0 / 3, 2.0 / 3, 1}, {Color::darkGrayColor(), 1.0 / 3, 1.0 / 3, 1.0 / 3, 1},
        {Color::redColor(), 1, 0, 0, 1},          {Color::orangeColor(), 1, 0.5, 0, 1},
        {Color::yellowColor(), 1, 1, 0, 1},       {Color::purpleColor(), 0.5, 0, 0.5, 1},
    };
    for (const auto& c : cases) {
        double r, g, b, a;
        ASSERT_TRUE(c.color->getRed(&r, &g, &b, &a));
        EXPECT_NEAR(r, c.r, 1e-9);
        EXPECT_NEAR(g, c.g, 1e-9);
        EXPECT_NEAR(b, c.b, 1e-9);
        EXPECT_NEAR(a, c.a, 1e-9);
    }
}

TEST(Color, ComponentsClampAndConvert) {
    auto c = Color::colorWithRed(1.5, -0.2, 0.25, 2);
    EXPECT_EQ(c->r(), 1);
    EXPECT_EQ(c->g(), 0);
    EXPECT_EQ(c->a(), 1);
    EXPECT_EQ(Color::colorWithRed(0.1, 0.2, 0.3, 0.4)->colorWithAlphaComponent(0.9)->a(), 0.9);

    double w, a;
    ASSERT_TRUE(Color::colorWithWhite(0.25, 0.5)->getWhite(&w, &a));
    EXPECT_NEAR(w, 0.25, 1e-9);
    EXPECT_NEAR(a, 0.5, 1e-9);

    // Hue, saturation and brightness go there and back.
    for (double h : {0.0, 0.1, 0.4, 0.7, 0.95}) {
        auto hsb = Color::colorWithHue(h, 0.6, 0.8, 1);
        double h2, s2, b2, a2;
        ASSERT_TRUE(hsb->getHue(&h2, &s2, &b2, &a2));
        EXPECT_NEAR(h2, h, 1e-9);
        EXPECT_NEAR(s2, 0.6, 1e-9);
        EXPECT_NEAR(b2, 0.8, 1e-9);
    }
}

TEST(Color, EqualityAndPatterns) {
    EXPECT_TRUE(Color::colorWithRed(1, 0, 0, 1)->isEqual(Color::redColor()));
    EXPECT_TRUE(Color::colorWithWhite(0.5, 1)->isEqual(Color::grayColor()));
    EXPECT_FALSE(Color::redColor()->isEqual(Color::redColor()->colorWithAlphaComponent(0.5)));
    EXPECT_FALSE(Color::redColor()->isEqual(ns::Ref<Color>()));

    auto img = ui::Image::imageWithCGImage(ui::Bitmap::create(2, 2));
    auto pattern = Color::colorWithPatternImage(img);
    ASSERT_TRUE(pattern);
    EXPECT_TRUE(pattern->isPattern());
    double r = 7;
    EXPECT_FALSE(pattern->getRed(&r, nullptr, nullptr, nullptr));
    EXPECT_EQ(r, 7);
    EXPECT_TRUE(pattern->isEqual(Color::colorWithPatternImage(img)));
    EXPECT_FALSE(pattern->isEqual(Color::blackColor()));
    EXPECT_FALSE(Color::colorWithPatternImage(nullptr));
    EXPECT_EQ(Color::redColor()->description(), "UIDeviceRGBColorSpace 1 0 0 1");
    EXPECT_EQ(Color::grayColor()->description(), "UIDeviceWhiteColorSpace 0.5 1");
}

} // namespace
