#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "uikit/BezierPath.h"
#include "uikit/Gradient.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "support/TempDir.h"

namespace {

using ui::Bitmap;
using ui::Color;
using ui::GraphicsContext;
using ui::Rect;

constexpr double kPi = 3.14159265358979323846;

int maxDiff(Bitmap::RGBA a, Bitmap::RGBA b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
}

Bitmap::RGBA px(const ns::Ref<GraphicsContext>& ctx, int x, int y) { return ctx->bitmap()->pixel(x, y); }

ns::Ref<GraphicsContext> canvas(int w = 20, int h = 20) { return GraphicsContext::imageContext({double(w), double(h)}, false, 1); }

// --- the reference drawing ---

// A rounded rect filled with a vertical two-stop gradient, with a darker outline:
// the kind of button background the application draws.
ns::Ref<Bitmap> drawRoundedGradient() {
    auto ctx = GraphicsContext::imageContext({64, 40}, false, 2);
    auto path = ui::BezierPath::bezierPathWithRoundedRect(Rect(4, 4, 56, 32), 8);
    ctx->saveGState();
    ctx->addPath(path->CGPath());
    ctx->clip();
    auto g = ui::Gradient::gradientWithColors({Color::colorWithRed(0.35, 0.6, 1, 1), Color::colorWithRed(0, 0.2, 0.7, 1)},
                                              {0, 1});
    ctx->drawLinearGradient(*g, {0, 4}, {0, 36}, 0);
    ctx->restoreGState();
    ctx->setStrokeColor(Color::colorWithWhite(0, 0.6));
    ctx->setLineWidth(1);
    ctx->addPath(ui::BezierPath::bezierPathWithRoundedRect(Rect(4.5, 4.5, 55, 31), 7.5)->CGPath());
    ctx->strokePath();
    return ctx->makeImage();
}

TEST(GraphicsReference, RoundedRectWithGradientMatchesTheStoredImage) {
    auto drawn = drawRoundedGradient();
    ASSERT_EQ(drawn->width(), 128);
    ASSERT_EQ(drawn->height(), 80);
    if (const char* out = std::getenv("TROVANE_WRITE_REFERENCE")) {
        auto png = ui::PNGRepresentation(ui::Image::imageWithCGImage(drawn));
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
    }
    std::ifstream in(support::fixturePath("uikit/rounded_gradient.png"), std::ios::binary);
    ns::Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto ref = ui::Image::imageWithData(data);
    ASSERT_TRUE(ref) << "missing reference image";
    ASSERT_EQ(ref->CGImage()->width(), 128);
    int bad = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 128; ++x)
            if (maxDiff(drawn->pixel(x, y), ref->pixelAt(x, y)) > 3) ++bad;
    EXPECT_EQ(bad, 0);
    // And it is what it claims: transparent corners, gradient from light top to dark bottom.
    EXPECT_EQ(drawn->pixel(1, 1).a, 0);
    EXPECT_EQ(drawn->pixel(64, 10).a, 255); // 2x: y 5 in points, just inside the top edge
    EXPECT_GT(drawn->pixel(64, 14).g, drawn->pixel(64, 66).g);
}

// --- orientation of the two kinds of context ---

TEST(GraphicsContext, BitmapContextsHaveTheOriginAtTheBottom) {
    auto cg = GraphicsContext::bitmapContext(10, 10);
    cg->setRGBFillColor(1, 0, 0, 1);
    cg->fillRect(Rect(0, 0, 1, 1));
    EXPECT_EQ(px(cg, 0, 9), (Bitmap::RGBA{255, 0, 0, 255}));
    EXPECT_EQ(px(cg, 0, 0).a, 0);

    auto ui = canvas(10, 10);
    ui->setRGBFillColor(1, 0, 0, 1);
    ui->fillRect(Rect(0, 0, 1, 1));
    EXPECT_EQ(px(ui, 0, 0), (Bitmap::RGBA{255, 0, 0, 255}));
}

TEST(GraphicsContext, DrawImageIsFlippedInATopLeftContextButImageDrawingIsNot) {
    auto bm = Bitmap::create(1, 2);
    bm->setPixel(0, 0, {255, 0, 0, 255}); // top red
    bm->setPixel(0, 1, {0, 0, 255, 255}); // bottom blue
    auto cgCtx = canvas(1, 2);
    cgCtx->drawImage(Rect(0, 0, 1, 2), bm);
    EXPECT_EQ(px(cgCtx, 0, 0).b, 255);
    auto uiCtx = canvas(1, 2);
    ui::Image::imageWithCGImage(bm)->drawIn(*uiCtx, Rect(0, 0, 1, 2));
    EXPECT_EQ(px(uiCtx, 0, 0).r, 255);
    auto bottomLeft = GraphicsContext::bitmapContext(1, 2);
    bottomLeft->drawImage(Rect(0, 0, 1, 2), bm);
    EXPECT_EQ(px(bottomLeft, 0, 0).r, 255);
}

TEST(GraphicsContext, ImageContextsUseTheScaleAndTheStack) {
    EXPECT_FALSE(ui::currentContext());
    ui::beginImageContext({10, 5}, false, 2);
    auto outer = ui::currentContext();
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->pixelWidth(), 20);
    ui::beginImageContext({3, 3}, true, 1);
    EXPECT_NE(ui::currentContext(), outer);
    auto opaque = ui::imageFromCurrentImageContext();
    EXPECT_EQ(opaque->pixelAt(1, 1), (Bitmap::RGBA{0, 0, 0, 255}));
    ui::endImageContext();
    EXPECT_EQ(ui::currentContext(), outer);
    Color::redColor()->setFill();
    ui::rectFill(Rect(0, 0, 5, 5));
    auto img = ui::imageFromCurrentImageContext();
    ui::endImageContext();
    EXPECT_FALSE(ui::currentContext());
    ASSERT_TRUE(img);
    EXPECT_EQ(img->size(), (ui::Size{10, 5}));
    EXPECT_EQ(img->scale(), 2);
    EXPECT_EQ(img->pixelAt(9, 9), (Bitmap::RGBA{255, 0, 0, 255}));
    EXPECT_EQ(img->pixelAt(10, 0).a, 0);
    // A context of no size still pairs begin with end and gives no image.
    ui::beginImageContext({0, 10});
    EXPECT_FALSE(ui::imageFromCurrentImageContext());
    ui::endImageContext();
    EXPECT_FALSE(ui::imageFromCurrentImageContext());
    ui::endImageContext();
}

TEST(GraphicsContext, StateIsSavedAndRestored) {
    auto ctx = canvas();
    ctx->setRGBFillColor(1, 0, 0, 1);
    ctx->saveGState();
    ctx->setRGBFillColor(0, 1, 0, 1);
    ctx->translateCTM(10, 10);
    ctx->setAlpha(0.5);
    ctx->fillRect(Rect(0, 0, 2, 2));
    ctx->restoreGState();
    ctx->restoreGState(); // unbalanced: ignored
    ctx->fillRect(Rect(0, 0, 2, 2));
    EXPECT_LE(maxDiff(px(ctx, 10, 10), {0, 255, 0, 128}), 1);
    EXPECT_EQ(px(ctx, 0, 0), (Bitmap::RGBA{255, 0, 0, 255}));
    EXPECT_TRUE(ctx->fillColor()->isEqual(Color::redColor()));
}

TEST(GraphicsContext, FillRulesDifferOnNestedShapes) {
    for (bool evenOdd : {false, true}) {
        auto ctx = canvas();
        ctx->setRGBFillColor(0, 0, 0, 1);
        ctx->addRect(Rect(0, 0, 20, 20));
        ctx->addRect(Rect(5, 5, 10, 10));
        if (evenOdd) ctx->eoFillPath();
        else ctx->fillPath();
        EXPECT_EQ(px(ctx, 10, 10).a, evenOdd ? 0 : 255);
        EXPECT_EQ(px(ctx, 2, 2).a, 255);
        EXPECT_TRUE(ctx->isPathEmpty());
    }
}

TEST(GraphicsContext, BlendModes) {
    struct Case {
        ui::BlendMode mode;
        Bitmap::RGBA expect;
    } cases[] = {
        {ui::BlendMode::Normal, {51, 204, 255, 255}},     {ui::BlendMode::Multiply, {40, 102, 51, 255}},
        {ui::BlendMode::Screen, {214, 230, 255, 255}},    {ui::BlendMode::Darken, {51, 128, 51, 255}},
        {ui::BlendMode::Lighten, {204, 204, 255, 255}},   {ui::BlendMode::Copy, {51, 204, 255, 255}},
        {ui::BlendMode::Clear, {0, 0, 0, 0}},             {ui::BlendMode::DestinationOut, {0, 0, 0, 0}},
        {ui::BlendMode::DestinationOver, {204, 128, 51, 255}}, {ui::BlendMode::SourceAtop, {51, 204, 255, 255}},
    };
    for (const auto& c : cases) {
        auto ctx = canvas(4, 4);
        ctx->setRGBFillColor(0.8, 0.5, 0.2, 1);
        ctx->fillRect(Rect(0, 0, 4, 4));
        ctx->setBlendMode(c.mode);
        ctx->setRGBFillColor(0.2, 0.8, 1, 1);
        ctx->fillRect(Rect(0, 0, 2, 4));
        EXPECT_LE(maxDiff(px(ctx, 1, 1), c.expect), 2) << "mode " << int(c.mode);
        // Outside the shape the destination is untouched, whatever the mode.
        EXPECT_LE(maxDiff(px(ctx, 3, 1), {204, 128, 51, 255}), 1) << "mode " << int(c.mode);
    }
}

TEST(GraphicsContext, ClearRectAndClipToRect) {
    auto ctx = canvas();
    ctx->setRGBFillColor(0, 0, 1, 1);
    ctx->fillRect(Rect(0, 0, 20, 20));
    ctx->clearRect(Rect(0, 0, 5, 5));
    EXPECT_EQ(px(ctx, 2, 2).a, 0);
    ctx->clipToRect(Rect(10, 10, 5, 5));
    ctx->setRGBFillColor(1, 0, 0, 1);
    ctx->fillRect(Rect(0, 0, 20, 20));
    EXPECT_EQ(px(ctx, 12, 12).r, 255);
    EXPECT_EQ(px(ctx, 8, 8).b, 255);
    EXPECT_EQ(ctx->clipBoundingBox(), Rect(10, 10, 5, 5));
}

TEST(GraphicsContext, ClipToMaskUsesGreyOrAlpha) {
    // Grey mask: white left half, black right half (drawn as drawImage would place it).
    auto grey = Bitmap::create(4, 1);
    for (int x = 0; x < 4; ++x) grey->setPixel(x, 0, x < 2 ? Bitmap::RGBA{255, 255, 255, 255} : Bitmap::RGBA{0, 0, 0, 255});
    grey->setGrayscale(true);
    auto alpha = Bitmap::create(4, 1);
    for (int x = 0; x < 4; ++x) alpha->setPixel(x, 0, {0, 0, 0, std::uint8_t(x < 2 ? 255 : 0)});
    for (const auto& mask : {grey, alpha}) {
        auto ctx = canvas(20, 10);
        ctx->clipToMask(Rect(0, 0, 20, 10), mask);
        ctx->setRGBFillColor(1, 0, 0, 1);
        ctx->fillRect(Rect(0, 0, 20, 10));
        EXPECT_EQ(px(ctx, 3, 5), (Bitmap::RGBA{255, 0, 0, 255}));
        EXPECT_EQ(px(ctx, 17, 5).a, 0);
        // Outside the mask's rect nothing is drawn.
        auto small = canvas(20, 10);
        small->clipToMask(Rect(0, 0, 4, 4), mask);
        small->setRGBFillColor(1, 0, 0, 1);
        small->fillRect(Rect(0, 0, 20, 10));
        EXPECT_EQ(px(small, 1, 8).a, 0);
    }
}

TEST(GraphicsContext, ShadowsFallAtTheirOffsetAndSpreadWithBlur) {
    auto sharp = canvas(30, 30);
    sharp->setShadowWithColor({5, 5}, 0, Color::blackColor());
    sharp->setRGBFillColor(1, 0, 0, 1);
    sharp->fillRect(Rect(5, 5, 10, 10));
    EXPECT_EQ(px(sharp, 7, 7), (Bitmap::RGBA{255, 0, 0, 255}));
    EXPECT_EQ(px(sharp, 18, 18), (Bitmap::RGBA{0, 0, 0, 255}));
    EXPECT_EQ(px(sharp, 21, 21).a, 0);

    auto soft = canvas(30, 30);
    soft->setShadow({0, 0}, 6);
    soft->setRGBFillColor(1, 0, 0, 1);
    soft->fillRect(Rect(10, 10, 10, 10));
    EXPECT_GT(px(soft, 8, 15).a, 0);
    EXPECT_LT(px(soft, 8, 15).a, 85);
    EXPECT_EQ(px(soft, 0, 15).a, 0);

    // Content outside the clip still casts its shadow into it; the content itself stays out.
    auto clipped = GraphicsContext::imageContext({30, 10}, false, 2);
    clipped->clipToRect(Rect(10, 0, 20, 10));
    clipped->setShadowWithColor({10, 0}, 0, Color::blueColor());
    clipped->setRGBFillColor(1, 0, 0, 1);
    clipped->fillRect(Rect(0, 0, 8, 10));
    EXPECT_EQ(px(clipped, 30, 10), (Bitmap::RGBA{0, 0, 255, 255}));
    EXPECT_EQ(px(clipped, 10, 10).a, 0);
    EXPECT_EQ(px(clipped, 40, 10).a, 0);
}

TEST(GraphicsContext, GradientsAndTheirExtensionOptions) {
    auto g = ui::Gradient::gradientWithColors({Color::redColor(), Color::blueColor()});
    struct Case {
        unsigned options;
        bool before, after;
    } cases[] = {{0, false, false},
                 {ui::GradientDrawsBeforeStartLocation, true, false},
                 {ui::GradientDrawsAfterEndLocation, false, true},
                 {ui::GradientDrawsBeforeStartLocation | ui::GradientDrawsAfterEndLocation, true, true}};
    for (const auto& c : cases) {
        auto ctx = canvas(40, 4);
        ctx->drawLinearGradient(*g, {10, 0}, {30, 0}, c.options);
        EXPECT_LE(maxDiff(px(ctx, 10, 2), {255, 0, 0, 255}), 20);
        EXPECT_LE(maxDiff(px(ctx, 20, 2), {128, 0, 128, 255}), 10);
        EXPECT_EQ(px(ctx, 3, 2).a, c.before ? 255 : 0) << c.options;
        EXPECT_EQ(px(ctx, 36, 2).a, c.after ? 255 : 0) << c.options;
        if (c.before) {
            EXPECT_EQ(px(ctx, 3, 2).r, 255);
        }
        if (c.after) {
            EXPECT_EQ(px(ctx, 36, 2).b, 255);
        }
    }
    auto radial = canvas(40, 40);
    radial->drawRadialGradient(*g, {20, 20}, 0, {20, 20}, 15, 0);
    EXPECT_GT(px(radial, 20, 20).r, 240);
    EXPECT_GT(px(radial, 33, 20).b, 200);
    EXPECT_EQ(px(radial, 38, 38).a, 0);
}

TEST(GraphicsContext, PatternColoursTile) {
    auto tile = Bitmap::create(2, 1);
    tile->setPixel(0, 0, {255, 0, 0, 255});
    tile->setPixel(1, 0, {0, 0, 255, 255});
    auto ctx = canvas(6, 2);
    ctx->setFillColor(Color::colorWithPatternImage(ui::Image::imageWithCGImage(tile)));
    ctx->fillRect(Rect(0, 0, 6, 2));
    EXPECT_EQ(px(ctx, 4, 1).r, 255);
    EXPECT_EQ(px(ctx, 5, 1).b, 255);
}

TEST(GraphicsContext, VideoFramesFillTheirRectUprightAndLeaveTheRestAlone) {
    auto frame = Bitmap::create(2, 2);
    for (int x = 0; x < 2; ++x) {
        frame->setPixel(x, 0, {255, 0, 0, 255}); // top red
        frame->setPixel(x, 1, {0, 0, 255, 255}); // bottom blue
    }
    const Bitmap::RGBA grey{128, 128, 128, 255};
    auto ctx = canvas(20, 20);
    ctx->setRGBFillColor(0.5, 0.5, 0.5, 1);
    ctx->fillRect(Rect(0, 0, 20, 20));
    ctx->drawVideoFrame(Rect(5, 5, 10, 10), frame);
    EXPECT_EQ(px(ctx, 10, 7), (Bitmap::RGBA{255, 0, 0, 255}));
    EXPECT_EQ(px(ctx, 10, 12), (Bitmap::RGBA{0, 0, 255, 255}));
    // The outermost rows blend with what lies below, as a sampled texture's do;
    // beyond half a frame pixel nothing changes.
    EXPECT_GT(px(ctx, 10, 5).r, grey.r + 20);
    EXPECT_LT(px(ctx, 10, 5).r, 240);
    for (auto [x, y] : {std::pair{10, 0}, {0, 10}, {19, 10}, {10, 19}}) EXPECT_LE(maxDiff(px(ctx, x, y), grey), 1);

    // A rect with no area or no bounds draws nothing, and the context goes on drawing.
    auto empty = canvas(4, 4);
    for (Rect r : {Rect(0, 0, 0, 4), Rect(0, 0, 4, std::nan("")), Rect(0, 0, INFINITY, 4)})
        empty->drawVideoFrame(r, frame);
    empty->drawVideoFrame(Rect(0, 0, 4, 4), nullptr);
    EXPECT_EQ(px(empty, 2, 2).a, 0);
    empty->drawVideoFrame(Rect(0, 0, 4, 4), frame);
    EXPECT_GT(px(empty, 2, 0).r, 200);
}

// --- paths ---

TEST(Path, ArcsFollowTheirDirectionAndBoundsAreTight) {
    ui::Path quarter;
    quarter.addArc({0, 0}, 10, 0, kPi / 2, false); // increasing angles: through +x +y
    auto box = quarter.pathBoundingBox();
    EXPECT_NEAR(box.minX(), 0, 1e-6);
    EXPECT_NEAR(box.maxX(), 10, 1e-6);
    EXPECT_NEAR(box.maxY(), 10, 1e-6);
    ui::Path other;
    other.addArc({0, 0}, 10, 0, kPi / 2, true); // the long way round
    EXPECT_NEAR(other.pathBoundingBox().minX(), -10, 1e-6);
    EXPECT_NEAR(other.pathBoundingBox().minY(), -10, 1e-6);

    ui::Path circle;
    circle.addEllipseInRect(Rect(0, 0, 20, 10));
    EXPECT_TRUE(circle.containsPoint({10, 5}));
    EXPECT_FALSE(circle.containsPoint({1, 1}));
    EXPECT_EQ(circle.boundingBox(), Rect(0, 0, 20, 10));
}

TEST(Path, ArcToPointRoundsACorner) {
    ui::Path p;
    p.moveToPoint({0, 0});
    p.addArcToPoint({10, 0}, {10, 10}, 4);
    EXPECT_NEAR(p.currentPoint().x, 10, 1e-9);
    EXPECT_NEAR(p.currentPoint().y, 4, 1e-9);
    // The corner itself is cut off.
    auto box = p.pathBoundingBox();
    EXPECT_NEAR(box.maxX(), 10, 1e-9);
    p.addLineToPoint({10, 10});
    p.addLineToPoint({0, 10});
    p.closeSubpath();
    EXPECT_FALSE(p.containsPoint({9.8, 0.2}));
    EXPECT_TRUE(p.containsPoint({9, 5}));
}

TEST(BezierPath, RoundedRectsAndOnScreenClockwise) {
    auto all = ui::BezierPath::bezierPathWithRoundedRect(Rect(0, 0, 40, 20), 8);
    EXPECT_FALSE(all->containsPoint({0.5, 0.5}));
    EXPECT_FALSE(all->containsPoint({39.5, 19.5}));
    EXPECT_TRUE(all->containsPoint({20, 10}));
    EXPECT_EQ(all->bounds(), Rect(0, 0, 40, 20));
    auto one = ui::BezierPath::bezierPathWithRoundedRect(Rect(0, 0, 40, 20), ui::RectCornerTopLeft, {8, 8});
    EXPECT_FALSE(one->containsPoint({0.5, 0.5}));
    EXPECT_TRUE(one->containsPoint({39.5, 0.5}));
    EXPECT_TRUE(one->containsPoint({0.5, 19.5}));

    // On screen, clockwise from 0 to pi/2 passes below the centre (positive y).
    auto arc = ui::BezierPath::bezierPathWithArcCenter({0, 0}, 10, 0, kPi / 2, true);
    EXPECT_NEAR(arc->CGPath().pathBoundingBox().maxY(), 10, 1e-6);
    EXPECT_NEAR(arc->CGPath().pathBoundingBox().minY(), 0, 1e-6);
    auto full = ui::BezierPath::bezierPathWithArcCenter({0, 0}, 10, 0, 2 * kPi, true);
    EXPECT_TRUE(full->containsPoint({0, 0}));
}

TEST(BezierPath, FillStrokeAndClipInTheCurrentContext) {
    ui::beginImageContext({20, 20}, false, 1);
    Color::greenColor()->setFill();
    Color::blueColor()->setStroke();
    auto p = ui::BezierPath::bezierPathWithRect(Rect(5, 5, 10, 10));
    p->setLineWidth(2);
    p->fill();
    p->stroke();
    auto img = ui::imageFromCurrentImageContext();
    ui::endImageContext();
    EXPECT_EQ(img->pixelAt(10, 10), (Bitmap::RGBA{0, 255, 0, 255}));
    EXPECT_EQ(img->pixelAt(4, 10), (Bitmap::RGBA{0, 0, 255, 255}));
    EXPECT_EQ(img->pixelAt(2, 2).a, 0);

    ui::beginImageContext({20, 20}, false, 1);
    ui::BezierPath::bezierPathWithOvalInRect(Rect(0, 0, 20, 20))->addClip();
    Color::redColor()->setFill();
    ui::rectFill(Rect(0, 0, 20, 20));
    auto clipped = ui::imageFromCurrentImageContext();
    ui::endImageContext();
    EXPECT_EQ(clipped->pixelAt(10, 10).r, 255);
    EXPECT_EQ(clipped->pixelAt(0, 0).a, 0);
}

} // namespace
