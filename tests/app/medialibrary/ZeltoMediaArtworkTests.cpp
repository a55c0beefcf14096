#include "medialibrary/ZeltoMediaArtwork.h"

#include <gtest/gtest.h>

#include "uikit/Screen.h"

namespace {

using A = ZeltoMediaArtwork;

const ui::Bitmap::RGBA kInside{0, 200, 0, 255}, kOutside{0, 0, 200, 255};

// A picture whose centre square is green and whose ends (left/right or top/bottom) are blue.
ns::Ref<ui::Image> picture(int w, int h) {
    auto bitmap = ui::Bitmap::create(w, h);
    int side = std::min(w, h);
    int x0 = (w - side) / 2, y0 = (h - side) / 2;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool inside = x >= x0 && x < x0 + side && y >= y0 && y < y0 + side;
            bitmap->setPixel(x, y, inside ? kInside : kOutside);
        }
    bitmap->markDirty();
    return ui::Image::imageWithCGImage(bitmap, 1);
}

bool near(ui::Bitmap::RGBA a, ui::Bitmap::RGBA b) {
    return std::abs(a.r - b.r) < 30 && std::abs(a.g - b.g) < 30 && std::abs(a.b - b.b) < 30;
}

class ZeltoMediaArtworkTest : public testing::Test {
protected:
    void SetUp() override {
        ui::Screen::mainScreen()->setSize({320, 480});
        ui::Screen::mainScreen()->setScale(2);
    }
    void TearDown() override {
        ui::Screen::mainScreen()->setScale(1);
    }
};

TEST_F(ZeltoMediaArtworkTest, NormalizeKeepsWhatFitsAndSquaresTheRest) {
    EXPECT_EQ(A::normalizedArtworkLimit(), 640);
    struct Case {
        int w, h;
        int side; // 0: the data comes back unchanged
    } cases[] = {{500, 300, 0}, {640, 640, 0}, {1200, 800, 640}, {700, 500, 500}, {800, 1200, 640}, {641, 100, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        ns::Bytes data = ui::PNGRepresentation(picture(c.w, c.h));
        ns::Bytes out = A::normalizeArtwork(data);
        if (c.side == 0) {
            EXPECT_EQ(out, data);
            continue;
        }
        auto image = ui::Image::imageWithData(out);
        ASSERT_TRUE(image);
        EXPECT_EQ(out[1], 'P'); // PNG
        EXPECT_EQ(image->size(), (ui::Size{ui::Float(c.side), ui::Float(c.side)}));
        for (auto [x, y] : {std::pair{1, 1}, {c.side - 2, c.side - 2}, {c.side / 2, c.side / 2}})
            EXPECT_TRUE(near(image->pixelAt(x, y), kInside)) << x << "," << y;
    }
    ns::Bytes junk{1, 2, 3};
    EXPECT_EQ(A::normalizeArtwork(junk), junk);
    EXPECT_TRUE(A::normalizeArtwork({}).empty());
}

TEST_F(ZeltoMediaArtworkTest, SquareImage) {
    auto square = picture(100, 100);
    EXPECT_EQ(A::squareImage(square, 110), square);
    auto cut = A::squareImage(picture(100, 60), 110);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), (ui::Size{60, 60}));
    EXPECT_TRUE(near(cut->pixelAt(0, 0), kInside));
    EXPECT_TRUE(near(cut->pixelAt(59, 59), kInside));
    auto small = A::squareImage(picture(300, 200), 110);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->size(), (ui::Size{110, 110}));
    EXPECT_TRUE(near(small->pixelAt(2, 55), kInside));
    EXPECT_FALSE(A::squareImage(nullptr, 110));
}

} // namespace
