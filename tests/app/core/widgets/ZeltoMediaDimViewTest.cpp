// The dimming overlay and the round progress view: the overlay keeps covering
// the superview it is in, and both draw what they show.
#include <gtest/gtest.h>

#include "core/widgets/ZeltoMediaDimView.h"
#include "core/widgets/ZeltoMediaHudRoundProgressView.h"
#include "foundation/Singletons.h"
#include "uikit/Device.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"

namespace {

// Checks the overlay's frame as its superview changes, and checks painted output by drawing a view
// into a bitmap and sampling pixels. A sample is judged by the average of red, green and blue,
// leaving alpha out, against a grey ground of about 128: white paint reads higher and black paint
// lower. The overlay's style depends on the system version, so that is set before the view is
// made.
int brightness(const ui::Bitmap::RGBA& p) { return (p.r + p.g + p.b) / 3; }

// Calls drawRect directly, so the picture holds only what that method paints, without the
// background colour or subviews. At scale 1, a pixel's coordinates equal the view's points. The
// image has to be taken before the context is ended.
ns::Ref<ui::Image> drawn(ui::View& v) {
    ui::beginImageContext(v.bounds().size, false, 1);
    auto ctx = ui::currentContext();
    ctx->setFillColor(0.5, 0.5, 0.5, 1); // a mid-grey ground shows white and black alike
    ctx->fillRect(v.bounds());
    v.drawRect(v.bounds());
    auto image = ui::imageFromCurrentImageContext();
    ui::endImageContext();
    return image;
}

} // namespace

TEST(ZeltoMediaDimView, CoversTheSuperviewItIsIn) {
    auto first = ns::make<ui::View>(ui::Rect(0, 0, 320, 480));
    auto second = ns::make<ui::View>(ui::Rect(0, 0, 100, 50));
    auto dim = ns::make<ZeltoMediaDimView>();
    EXPECT_EQ(dim->frame(), ui::Rect());
    EXPECT_FALSE(dim->isOpaque());
    first->addSubview(dim);
    EXPECT_EQ(dim->frame(), ui::Rect(0, 0, 320, 480));

    // Resized, turned, or scrolled: the overlay still covers the superview's bounds.
    first->setBounds(ui::Rect(0, 0, 480, 320));
    EXPECT_EQ(dim->frame(), ui::Rect(0, 0, 480, 320));
    first->setBounds(ui::Rect(0, 40, 480, 320));
    // A frame is measured in the superview's coordinates, so the overlay has to take over the
    // bounds origin as well. Left at 0, it would miss the lowest 40 points of the visible area.
    EXPECT_EQ(dim->frame(), ui::Rect(0, 40, 480, 320));
    first->setFrame(ui::Rect(10, 10, 200, 100));
    EXPECT_EQ(dim->frame().size, (ui::Size{200, 100}));

    // Moved: it follows only the new superview.
    second->addSubview(dim);
    EXPECT_EQ(dim->frame(), ui::Rect(0, 0, 100, 50));
    first->setBounds(ui::Rect(0, 0, 640, 640));
    EXPECT_EQ(dim->frame(), ui::Rect(0, 0, 100, 50));
    dim->removeFromSuperview();
    second->setBounds(ui::Rect(0, 0, 10, 10));
    // Once removed, the overlay keeps its last frame and no longer follows the old superview.
    EXPECT_EQ(dim->frame(), ui::Rect(0, 0, 100, 50));
}

TEST(ZeltoMediaDimView, FlatVeilOrOldRadialGradient) {
    ui::Device::currentDevice()->setSystemVersion("7.1");
    auto flat = ns::make<ZeltoMediaDimView>(ui::Rect(0, 0, 100, 100));
    EXPECT_TRUE(flat->isNewStyle());
    ui::Float r = 0, g = 0, b = 0, a = 0;
    flat->backgroundColor()->getRed(&r, &g, &b, &a);
    EXPECT_FLOAT_EQ(a, 0.5f);
    auto flatImage = drawn(*flat);
    // A radial gradient would make the corner differ from the centre. The veil is the
    // half-transparent background colour, which this picture leaves out.
    EXPECT_EQ(flatImage->pixelAt(2, 2), flatImage->pixelAt(50, 50)) << "the flat style draws nothing";

    // Shared objects from the first half are dropped, then the older version is set, and only then
    // is the second view made.
    ns::Singletons::resetAll();
    ui::Device::currentDevice()->setSystemVersion("6.1");
    auto old = ns::make<ZeltoMediaDimView>(ui::Rect(0, 0, 100, 100));
    EXPECT_FALSE(old->isNewStyle());
    auto oldImage = drawn(*old);
    EXPECT_NEAR(brightness(oldImage->pixelAt(50, 50)), 128, 3) << "clear in the centre";
    EXPECT_LT(brightness(oldImage->pixelAt(50, 2)), 100) << "dark at the radius";
    // The corner lies about 69 points from the centre and the other sample 25, so the darkness has
    // to grow outwards and continue past the radius.
    EXPECT_LT(brightness(oldImage->pixelAt(1, 1)), brightness(oldImage->pixelAt(50, 25)));
}

TEST(ZeltoMediaHudRoundProgressView, PieRingAndSpinner) {
    ZeltoMediaHudRoundProgressView round;
    EXPECT_EQ(round.frame(), ui::Rect(0, 0, 37, 37));
    auto view = ns::make<ZeltoMediaHudRoundProgressView>(ui::Rect(0, 0, 100, 100));
    // A quarter is 90 degrees, clockwise from the top, so of the samples below only (70, 30) lies
    // inside the pie.
    view->setProgress(0.25f);
    // A quarter pie: the top-right quadrant is white, the others are not.
    auto pie = drawn(*view);
    EXPECT_GT(brightness(pie->pixelAt(70, 30)), 240);
    EXPECT_LT(brightness(pie->pixelAt(30, 70)), 160);
    EXPECT_LT(brightness(pie->pixelAt(70, 70)), 160);

    // The ring: the centre stays unpainted; the arc covers the first quarter only.
    view->setAnnular(true);
    auto ring = drawn(*view);
    EXPECT_NEAR(brightness(ring->pixelAt(50, 50)), 128, 2);
    // The point (83, 17) lies on the diagonal, halfway along the quarter arc and about 47 points
    // from the centre, so it hits the ring near the edge. The next sample is its mirror image on
    // the unfilled side.
    EXPECT_GT(brightness(ring->pixelAt(50 + 33, 50 - 33)), 200);
    EXPECT_LT(brightness(ring->pixelAt(50 - 33, 50 + 33)), 160);

    EXPECT_FALSE(view->showAnimation());
    view->setShowAnimation(true);
    // Turning the animation on twice must not add a second spinner, as the subview count below
    // shows.
    view->setShowAnimation(true);
    EXPECT_TRUE(view->showAnimation());
    EXPECT_EQ(view->subviews().size(), 1u);
    view->setFrame(ui::Rect(0, 0, 60, 60));
    // The spinner is checked after layout has run for the new size, where the middle of 60 by 60
    // is (30, 30).
    view->layoutIfNeeded();
    EXPECT_EQ(view->subviews().front()->center(), (ui::Point{30, 30}));
    view->setShowAnimation(false);
    EXPECT_TRUE(view->subviews().empty());
}
