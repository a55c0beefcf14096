// A gradient layer as a view's mask: what the view draws fades with the mask's alpha.
#include <gtest/gtest.h>

#include "uikit/Bitmap.h"
#include "uikit/Color.h"
#include "uikit/GradientLayer.h"
#include "uikit/GraphicsContext.h"
#include "uikit/View.h"

namespace {

ns::Ref<ui::Bitmap> render(ui::View& v) {
    auto ctx = ui::GraphicsContext::imageContext(v.bounds().size, false, 1);
    v.renderInContext(*ctx);
    return ctx->makeImage();
}

TEST(GradientLayerTest, AHorizontalMaskFadesTheViewAndItsSubviewsTowardItsEnd) {
    auto v = ns::make<ui::View>(ui::Rect(0, 0, 200, 20));
    v->setBackgroundColor(ui::Color::redColor());
    auto inner = ns::make<ui::View>(ui::Rect(150, 0, 50, 20));
    inner->setBackgroundColor(ui::Color::blueColor());
    v->addSubview(inner);
    auto mask = ns::make<ui::GradientLayer>();
    mask->setFrame(v->bounds());
    mask->setColors({ui::Color::blackColor(), ui::Color::blackColor(), ui::Color::clearColor()});
    mask->setLocations({0, 1 - 40.0 / 200, 1 - 20.0 / 200});
    mask->setStartPoint(ui::Point{0, 0.5});
    mask->setEndPoint(ui::Point{1, 0.5});
    v->layer()->setMask(mask);
    auto image = render(*v);
    EXPECT_EQ(image->pixel(10, 10).a, 255);
    EXPECT_EQ(image->pixel(10, 10).r, 255);
    EXPECT_EQ(image->pixel(155, 10).a, 255) << "opaque up to 40 points before the end";
    const int mid = image->pixel(170, 10).a;
    EXPECT_GT(mid, 60);
    EXPECT_LT(mid, 200) << "fading between";
    EXPECT_EQ(image->pixel(190, 10).a, 0) << "clear in the last 20, the subview too";
    // Without the mask all is drawn.
    v->layer()->setMask(nullptr);
    EXPECT_EQ(render(*v)->pixel(190, 10).a, 255);
}

} // namespace
