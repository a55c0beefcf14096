// How the player screen draws: the cover's mirrored reflection on systems before
// 7.0 (an mp3 carrying artwork, made by ffmpeg), and the info panel's lines fading
// out at both ends of the strip.
#include "ScreenFixtures.h"
#include "uikit/Device.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/Screen.h"

using namespace screentest;

namespace {

// Top half red, bottom half blue.
ns::Ref<ui::Image> twoBands(int w, int h) {
    auto ctx = ui::GraphicsContext::imageContext(ui::Size(w, h), true, 1);
    ctx->setFillColor(ui::Color::redColor());
    ctx->fillRect(ui::Rect(0, 0, w, h / 2.0));
    ctx->setFillColor(ui::Color::blueColor());
    ctx->fillRect(ui::Rect(0, h / 2.0, w, h / 2.0));
    return ctx->makeUIImage();
}

// Highest alpha in a column of an image, rows from y0 to y1.
int maxAlpha(const ns::Ref<ui::Image>& image, int x, int y0, int y1) {
    int best = 0;
    for (int y = y0; y < y1; ++y) best = std::max<int>(best, image->pixelAt(x, y).a);
    return best;
}

} // namespace

TEST(Reflection, TheBottomOfThePictureMirroredAndFadingOut) {
    auto view = ns::make<ui::ImageView>(ui::Rect(0, 0, 40, 80));
    view->setImage(twoBands(40, 80));
    auto r = __ReflectedImageView::reflection(*view, 20);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), ui::Size(40, 20));
    // Its top row is the picture's bottom row, nearly opaque; its bottom is gone.
    auto top = r->pixelAt(20, 0);
    EXPECT_GT(top.b, 200);
    EXPECT_LT(top.r, 40);
    EXPECT_GT(top.a, 230);
    EXPECT_LT(r->pixelAt(20, 19).a, 20);
    EXPECT_GT(r->pixelAt(20, 10).a, 90);
    EXPECT_LT(r->pixelAt(20, 10).a, 170);
    // A 20-point reflection of an 80-point picture holds only its blue half.
    for (int y = 0; y < 18; ++y) EXPECT_LT(r->pixelAt(20, y).r, 40) << y;
    // Height 0, or no picture: no reflection.
    EXPECT_FALSE(__ReflectedImageView::reflection(*view, 0));
    view->setImage(nullptr);
    EXPECT_FALSE(__ReflectedImageView::reflection(*view, 20));
}

TEST(Reflection, TheCoverViewHangsAQuarterUnderThePicture) {
    ui::Device::currentDevice()->setSystemVersion("6.1");
    auto cover = ns::make<__ReflectedImageView>(ui::Rect(0, 0, 200, 300));
    cover->setImage(twoBands(400, 400));
    cover->layoutIfNeeded();
    // Fitted to 200 x 200, standing on the bottom edge on a phone.
    EXPECT_EQ(cover->imageView()->frame(), ui::Rect(0, 100, 200, 200));
    auto reflection = cover->reflectionView();
    EXPECT_FALSE(reflection->isHidden());
    ASSERT_TRUE(reflection->image());
    EXPECT_EQ(reflection->image()->size(), ui::Size(200, 50));
    // One point under the picture, in the picture's own coordinates.
    EXPECT_FLOAT_EQ(reflection->frame().y(), 201);
    EXPECT_FLOAT_EQ(reflection->alpha(), 0.7f);
    cover->setReflectionVal(0.1f);
    cover->layoutIfNeeded();
    EXPECT_EQ(reflection->image()->size(), ui::Size(200, 20));
    // A picture smaller than the view keeps its size; on a tablet it is centred.
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    cover->setImage(twoBands(100, 60));
    cover->layoutIfNeeded();
    EXPECT_EQ(cover->imageView()->frame(), ui::Rect(50, 120, 100, 60));
    EXPECT_EQ(reflection->image()->size(), ui::Size(100, 6));
}

class OldSystemScreen : public ScreenTest {
protected:
    void SetUp() override {
        ui::Device::currentDevice()->setSystemVersion("6.1");
        ScreenTest::SetUp();
    }
};

TEST_F(OldSystemScreen, TheCoverArtOfAnMp3ShowsItsReflectionUnderIt) {
    TROVANE_REQUIRE_FFMPEG();
    playertest::FakePlayers fakes;
    fakes.install();
    auto t = tagsOf("Art", "Painter", "Gallery");
    t.coverArt = true;
    auto item = mp3("art.mp3", 1, t);
    ASSERT_TRUE(item);
    controller->setEnableCoverArtLoading(false);
    open({item});
    auto main = screen()->frontView();
    auto cover = main->keyImageView();
    ASSERT_TRUE(t::runUntil([&] { return cover->image() != nullptr; }, 5));
    main->layoutIfNeeded();
    auto reflection = cover->reflectionView();
    EXPECT_FALSE(reflection->isHidden());
    ASSERT_TRUE(reflection->image());
    ui::Size shown = cover->imageView()->bounds().size;
    EXPECT_FLOAT_EQ(reflection->image()->size().height, std::floor(shown.height * 0.25f));
    // Drawn under the cover's bottom edge, fading out downwards.
    auto snap = main->snapshot(1);
    ASSERT_TRUE(snap);
    ui::Rect c = cover->frame();
    int x = int(c.midX()), below = int(c.maxY()) + 2;
    int n = int(reflection->image()->size().height);
    EXPECT_GT(snap->pixelAt(x, below).a, 120);
    EXPECT_LT(snap->pixelAt(x, below + n + 2).a, 10);
}

TEST_F(ScreenTest, OnSystem7TheCoverHasNoReflection) {
    playertest::FakePlayers fakes;
    fakes.install();
    open({playertest::item("a.mp3", ZeltoMediaItem::kAudio)});
    EXPECT_TRUE(screen()->frontView()->keyImageView()->reflectionView()->isHidden());
    EXPECT_TRUE(screen()->frontView()->keyImageView()->disableReflection());
}

TEST_F(ScreenTest, TheInfoLinesFadeOutAtBothEnds) {
    playertest::FakePlayers fakes;
    fakes.install();
    auto song = fixtures::makeItem({.path = "long.mp3", .type = ZeltoMediaItem::kAudio, .title = std::string(60, 'W')});
    open({song});
    auto panel = info();
    ASSERT_TRUE(panel->songLabel()->isDoubleText());
    // Well into the scroll the text runs across both ends of the strip.
    t::wait(5);
    panel->layoutIfNeeded();
    ASSERT_LT(panel->songLabel()->frame().x(), -20);
    auto snap = panel->snapshot(1);
    ASSERT_TRUE(snap);
    int W = int(panel->bounds().width()), rows = int(panel->bounds().height() / 2);
    int inside = 0;
    for (int x = 20; x < 60; ++x) inside = std::max(inside, maxAlpha(snap, x, 0, rows));
    EXPECT_GT(inside, 200) << "the text shows in full away from the ends";
    EXPECT_LT(maxAlpha(snap, 0, 0, rows), 30) << "and is gone at the left end";
    EXPECT_LT(maxAlpha(snap, W - 1, 0, rows), 30) << "and at the right end";
    int mid = 0;
    for (int x = 4; x < 7; ++x) mid = std::max(mid, maxAlpha(snap, x, 0, rows));
    EXPECT_GT(mid, 40) << "half faded 5 points in";
    EXPECT_LT(mid, 200);
}

TEST(PlayerCoverFit, TheSmallCoverIsMadeAtTheScreensScaleWithATransparentBorder) {
    auto screen = ui::Screen::mainScreen();
    ui::Float before = screen->scale();
    // A red picture of 100 x 80 points at scale 1, like a decoded cover.
    auto ctx = ui::GraphicsContext::imageContext({100, 80}, true, 1);
    ASSERT_TRUE(ctx);
    ctx->setFillColor(ui::Color::redColor());
    ctx->fillRect(ui::Rect(0, 0, 100, 80));
    auto big = ctx->makeUIImage();
    ASSERT_TRUE(big);
    for (ui::Float scale : {1.0, 2.0, 3.0}) {
        SCOPED_TRACE(scale);
        screen->setScale(scale);
        auto small = ZeltoMediaPlayerMainView::fit(big, 30, 30, 1);
        ASSERT_TRUE(small);
        EXPECT_EQ(small->scale(), scale);
        EXPECT_EQ(small->size().width, 30);
        EXPECT_EQ(small->size().height, 24);
        auto px = small->uprightBitmap();
        int w = static_cast<int>(30 * scale), h = static_cast<int>(24 * scale);
        ASSERT_EQ(px->width(), w);
        ASSERT_EQ(px->height(), h);
        // One pixel of transparency all round, the picture inside it.
        for (auto [x, y] : {std::pair{0, 0}, {w - 1, h - 1}, {w / 2, 0}, {0, h / 2}, {w - 1, h / 2}, {w / 2, h - 1}})
            EXPECT_EQ(px->pixel(x, y).a, 0) << x << "," << y;
        for (auto [x, y] : {std::pair{1, 1}, {w - 2, h - 2}, {w / 2, h / 2}}) {
            EXPECT_EQ(px->pixel(x, y).a, 255) << x << "," << y;
            EXPECT_GT(px->pixel(x, y).r, 200) << x << "," << y;
        }
        // The big one has no border.
        auto large = ZeltoMediaPlayerMainView::fit(big, 50, 50, 0);
        ASSERT_TRUE(large);
        EXPECT_EQ(large->uprightBitmap()->pixel(0, 0).a, 255);
    }
    screen->setScale(before);
}
