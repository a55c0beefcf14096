#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

#include "uikit/Image.h"
#include "uikit/ImageCodec.h"
#include "support/MediaFixtures.h"
#include "support/TempDir.h"

namespace {

using ui::Bitmap;
using ui::Image;

ns::Bytes readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return ns::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ns::Bytes fixture(const std::string& name) { return readBytes(support::fixturePath("uikit/" + name)); }

ns::Ref<Bitmap> solid(int w, int h, Bitmap::RGBA c) {
    auto b = Bitmap::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b->setPixel(x, y, c);
    return b;
}

// Every pixel different: r from x, g from y, b and alpha fixed.
ns::Ref<Bitmap> pattern(int w, int h, std::uint8_t alpha = 255) {
    auto b = Bitmap::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b->setPixel(x, y, {static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1)),
                               static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1)), 77, alpha});
    return b;
}

int maxDiff(Bitmap::RGBA a, Bitmap::RGBA b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
}

// --- decoding, against what ffmpeg decodes from the same files ---

struct DecodeCase {
    const char* file;
    int width, height;
    int tolerance;
    bool opaque;
};

class DecodeFixture : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeFixture, MatchesAnIndependentDecoder) {
    const auto& c = GetParam();
    auto img = Image::imageWithData(fixture(c.file));
    ASSERT_TRUE(img) << c.file;
    EXPECT_EQ(img->size(), (ui::Size{double(c.width), double(c.height)}));
    EXPECT_EQ(img->CGImage()->isOpaque(), c.opaque);
    auto raw = fixture(std::string(c.file) + ".rgba");
    ASSERT_EQ(raw.size(), std::size_t(c.width) * c.height * 4);
    int worst = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const auto* p = &raw[(std::size_t(y) * c.width + x) * 4];
            Bitmap::RGBA want{p[0], p[1], p[2], p[3]};
            auto got = img->pixelAt(x, y);
            // Colour of fully transparent pixels is not kept (premultiplied storage).
            if (want.a == 0) want = {0, 0, 0, 0};
            // Premultiplying loses colour precision at low alpha.
            int tol = c.tolerance + (want.a > 0 && want.a < 255 ? 255 / want.a + 1 : 0);
            int d = maxDiff(got, want);
            worst = std::max(worst, d - tol);
            if (d > tol) ADD_FAILURE() << c.file << " pixel " << x << "," << y << " off by " << d;
            if (worst > 0) return;
        }
}

INSTANTIATE_TEST_SUITE_P(Files, DecodeFixture,
                         ::testing::Values(DecodeCase{"rgba.png", 24, 16, 0, false},
                                           DecodeCase{"gray16.png", 24, 16, 1, true},
                                           DecodeCase{"palette.png", 24, 16, 0, true},
                                           DecodeCase{"photo.jpg", 32, 24, 12, true},
                                           DecodeCase{"anim.gif", 20, 12, 0, true}),
                         [](const auto& info) {
                             std::string n = info.param.file;
                             for (auto& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(ImageCodec, GreyPNGIsMarkedGreyForMasks) {
    auto d = ui::ImageCodec::decode(fixture("gray16.png"));
    ASSERT_TRUE(d.bitmap);
    EXPECT_TRUE(d.bitmap->isGrayscale());
    EXPECT_FALSE(ui::ImageCodec::decode(fixture("rgba.png")).bitmap->isGrayscale());
}

// --- round trips through our own encoders ---

TEST(ImageCodec, PNGRoundTripKeepsEveryPixelAndAlpha) {
    for (std::uint8_t alpha : {255, 128}) {
        auto src = Image::imageWithCGImage(pattern(13, 7, alpha));
        auto png = ui::PNGRepresentation(src);
        ASSERT_FALSE(png.empty());
        EXPECT_EQ(ui::ImageCodec::sniff(png.data(), png.size()), ui::ImageCodec::Format::PNG);
        auto back = Image::imageWithData(png);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->CGImage()->isOpaque(), alpha == 255);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) ASSERT_LE(maxDiff(back->pixelAt(x, y), src->pixelAt(x, y)), alpha == 255 ? 0 : 2);
    }
}

// What we write is plain PNG: another decoder (ffmpeg's) reads the same pixels.
TEST(ImageCodec, PNGIsReadByAnIndependentDecoderWithTheSamePixels) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    struct Case {
        const char* name;
        int w, h;
        std::uint8_t alpha;
    } cases[] = {{"opaque", 37, 21, 255}, {"alpha", 16, 9, 128}, {"one pixel", 1, 1, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto src = Image::imageWithCGImage(pattern(c.w, c.h, c.alpha));
        std::string png = dir.write(std::string(c.name) + ".png", ui::PNGRepresentation(src));
        std::string raw = dir.path() + "/" + c.name + ".rgba";
        ASSERT_EQ(support::media::runProgram({"ffmpeg", "-loglevel", "error", "-y", "-i", png, "-f", "rawvideo",
                                              "-pix_fmt", "rgba", raw}),
                  0);
        auto bytes = readBytes(raw);
        ASSERT_EQ(bytes.size(), std::size_t(c.w) * c.h * 4);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const auto* p = &bytes[(std::size_t(y) * c.w + x) * 4];
                ASSERT_LE(maxDiff({p[0], p[1], p[2], p[3]}, src->pixelAt(x, y)), c.alpha == 255 ? 0 : 2)
                    << x << "," << y;
            }
    }
}

TEST(ImageCodec, JPEGRoundTripIsCloseAndQualityMatters) {
    auto src = Image::imageWithCGImage(pattern(32, 16));
    auto good = ui::JPEGRepresentation(src, 0.95);
    auto poor = ui::JPEGRepresentation(src, 0.1);
    ASSERT_FALSE(good.empty());
    EXPECT_LT(poor.size(), good.size());
    auto back = Image::imageWithData(good);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), (ui::Size{32, 16}));
    int worst = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) worst = std::max(worst, maxDiff(back->pixelAt(x, y), src->pixelAt(x, y)));
    EXPECT_LE(worst, 12);
}

TEST(ImageCodec, JPEGOfTransparentPixelsComesOutOverBlack) {
    auto src = Image::imageWithCGImage(solid(8, 8, {255, 255, 255, 0}));
    auto back = Image::imageWithData(ui::JPEGRepresentation(src, 0.9));
    ASSERT_TRUE(back);
    EXPECT_LE(maxDiff(back->pixelAt(4, 4), {0, 0, 0, 255}), 2);
}

TEST(ImageCodec, DecodeScaleEncodeRoundTrip) {
    auto img = Image::imageWithData(fixture("photo.jpg"));
    ASSERT_TRUE(img);
    auto half = img->imageScaledToSize({16, 12});
    ASSERT_TRUE(half);
    auto back = Image::imageWithData(ui::PNGRepresentation(half));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), (ui::Size{16, 12}));
    // A scaled pixel is close to the average of the four it came from.
    for (auto [x, y] : {std::pair{2, 2}, {10, 5}, {14, 10}}) {
        int sum[3] = {0, 0, 0};
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx) {
                auto p = img->pixelAt(2 * x + dx, 2 * y + dy);
                sum[0] += p.r, sum[1] += p.g, sum[2] += p.b;
            }
        auto q = back->pixelAt(x, y);
        EXPECT_NEAR(q.r, sum[0] / 4, 40) << x << "," << y;
        EXPECT_NEAR(q.g, sum[1] / 4, 40) << x << "," << y;
        EXPECT_NEAR(q.b, sum[2] / 4, 40) << x << "," << y;
    }
}

// --- bad data ---

ns::Bytes mutated(ns::Bytes b, std::size_t at, std::uint8_t value) {
    if (at < b.size()) b[at] = value;
    return b;
}

ns::Bytes truncated(ns::Bytes b, std::size_t keep) {
    b.resize(std::min(keep, b.size()));
    return b;
}

TEST(ImageCodec, CorruptDataGivesANullImageAndAnError) {
    auto png = fixture("rgba.png"), jpg = fixture("photo.jpg"), gif = fixture("anim.gif");
    // A PNG header that claims 100000 x 100000 pixels (the CRC fixed up is not needed: the size is checked first
    // or the CRC fails; either way no image).
    ns::Bytes huge = png;
    for (int i = 0; i < 2; ++i) {
        std::uint32_t v = 100000;
        huge[16 + 4 * i] = v >> 24, huge[17 + 4 * i] = (v >> 16) & 0xff, huge[18 + 4 * i] = (v >> 8) & 0xff,
                   huge[19 + 4 * i] = v & 0xff;
    }
    std::mt19937 rng(7);
    ns::Bytes noise(512);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    ns::Bytes jpegNoise = noise;
    jpegNoise[0] = 0xff, jpegNoise[1] = 0xd8, jpegNoise[2] = 0xff;
    ns::Bytes gifNoise = noise;
    std::copy_n("GIF89a", 6, gifNoise.begin());

    struct Case {
        const char* what;
        ns::Bytes data;
    } cases[] = {
        {"empty", {}},
        {"noise", noise},
        {"png signature only", truncated(png, 8)},
        {"png cut in the header", truncated(png, 20)},
        {"png cut in the data", truncated(png, png.size() / 2)},
        {"png bad IHDR CRC", mutated(png, 29, png[29] ^ 0xff)},
        {"png too large", huge},
        {"jpeg SOI then noise", jpegNoise},
        {"jpeg cut in the header", truncated(jpg, 30)},
        {"jpeg cut in the scan", truncated(jpg, jpg.size() - 200)},
        {"gif header then noise", gifNoise},
        {"gif cut", truncated(gif, 40)},
        {"gif no image", truncated(gif, 13)},
    };
    for (const auto& c : cases) {
        ns::Error err;
        auto d = ui::ImageCodec::decode(c.data, &err);
        EXPECT_FALSE(d.bitmap) << c.what;
        EXPECT_EQ(err.domain(), ns::CocoaErrorDomain) << c.what;
        EXPECT_EQ(err.code(), ns::FileReadCorruptFileError) << c.what;
        EXPECT_FALSE(Image::imageWithData(c.data)) << c.what;
    }
}

TEST(ImageCodec, ByteFlipsAnywhereNeverCrash) {
    for (const char* name : {"rgba.png", "photo.jpg", "anim.gif"}) {
        auto good = fixture(name);
        std::mt19937 rng(11);
        for (int i = 0; i < 150; ++i) {
            auto bad = good;
            for (int k = 0; k < 3; ++k) bad[rng() % bad.size()] = static_cast<std::uint8_t>(rng());
            auto d = ui::ImageCodec::decode(bad);
            if (d.bitmap) {
                EXPECT_GT(d.bitmap->width(), 0);
            }
        }
    }
}

// --- orientation ---

// Inserts an EXIF block with the orientation tag right after the JPEG's SOI.
ns::Bytes withExifOrientation(const ns::Bytes& jpeg, int orientation) {
    ns::Bytes app1 = {0xff, 0xe1, 0, 0, 'E', 'x', 'i', 'f', 0, 0,
                      'M', 'M', 0, 42, 0, 0, 0, 8,                       // TIFF header, IFD at 8
                      0, 1,                                              // one entry
                      0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, std::uint8_t(orientation), 0, 0, // orientation, SHORT
                      0, 0, 0, 0};
    std::size_t len = app1.size() - 2;
    app1[2] = std::uint8_t(len >> 8), app1[3] = std::uint8_t(len & 0xff);
    ns::Bytes out(jpeg.size() + app1.size());
    std::copy_n(jpeg.begin(), 2, out.begin());
    std::copy(app1.begin(), app1.end(), out.begin() + 2);
    std::copy(jpeg.begin() + 2, jpeg.end(), out.begin() + 2 + std::ptrdiff_t(app1.size()));
    return out;
}

TEST(ImageCodec, PixelSizeFromTheHeaderAlone) {
    auto png = fixture("rgba.png"), jpg = fixture("photo.jpg"), gif = fixture("anim.gif");
    using PS = ui::ImageCodec::PixelSize;
    // A JPEG whose frame header sits behind a 60 KB metadata block.
    ns::Bytes padded(jpg.begin(), jpg.begin() + 2);
    ns::Bytes com = {0xff, 0xfe, 0xea, 0x60};
    com.resize(2 + 0xea60, 'c');
    padded.insert(padded.end(), com.begin(), com.end());
    padded.insert(padded.end(), jpg.begin() + 2, jpg.end());
    struct Case {
        const char* what;
        ns::Bytes data;
        PS size;
    } cases[] = {
        {"png", png, {24, 16}},
        {"png header only", truncated(png, 24), {24, 16}},
        {"jpeg", jpg, {32, 24}},
        {"jpeg behind metadata", padded, {32, 24}},
        {"jpeg with a quarter-turn EXIF keeps the stored size", withExifOrientation(jpg, 6), {32, 24}},
        {"jpeg cut before its frame", truncated(jpg, 4), {}},
        {"gif", gif, {20, 12}},
        {"gif cut", truncated(gif, 8), {}},
        {"png claims too much", mutated(mutated(png, 16, 0x7f), 20, 0x7f), {}},
        {"noise", ns::Bytes(64, 0x42), {}},
        {"empty", {}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::ImageCodec::pixelSize(c.data.data(), c.data.size()), c.size) << c.what;

    support::TempDir dir;
    EXPECT_EQ(ui::ImageCodec::pixelSizeOfFile(dir.write("p.jpg", padded)), (PS{32, 24}));
    EXPECT_EQ(ui::ImageCodec::pixelSizeOfFile(dir.write("a.txt", std::string("hello"))), PS{});
    EXPECT_EQ(ui::ImageCodec::pixelSizeOfFile(dir.file("missing.png")), PS{});
}

TEST(ImageOrientation, ExifOrientationIsCarriedAndApplied) {
    // 32 x 16, left half red, right half blue.
    auto bm = Bitmap::create(32, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) bm->setPixel(x, y, x < 16 ? Bitmap::RGBA{255, 0, 0, 255} : Bitmap::RGBA{0, 0, 255, 255});
    auto jpeg = ui::JPEGRepresentation(Image::imageWithCGImage(bm), 0.95);
    auto img = Image::imageWithData(withExifOrientation(jpeg, 6));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->imageOrientation(), ui::ImageOrientation::Right);
    EXPECT_EQ(img->size(), (ui::Size{16, 32}));
    // Turned a quarter clockwise: the stored left (red) half is now on top.
    EXPECT_LE(maxDiff(img->pixelAt(8, 4), {255, 0, 0, 255}), 20);
    EXPECT_LE(maxDiff(img->pixelAt(8, 28), {0, 0, 255, 255}), 20);
    // Encoding writes the upright pixels.
    auto again = Image::imageWithData(ui::PNGRepresentation(img));
    EXPECT_EQ(again->imageOrientation(), ui::ImageOrientation::Up);
    EXPECT_EQ(again->size(), (ui::Size{16, 32}));
}

TEST(ImageOrientation, EachOrientationMapsPixelsAsItsExifCounterpart) {
    // Stored 3 x 2: a b c / d e f. Expected upright images, row by row.
    auto bm = Bitmap::create(3, 2);
    const char* stored = "abcdef";
    for (int i = 0; i < 6; ++i) bm->setPixel(i % 3, i / 3, {std::uint8_t(stored[i]), 0, 0, 255});
    struct Case {
        ui::ImageOrientation o;
        int w, h;
        const char* rows;
    } cases[] = {
        {ui::ImageOrientation::Up, 3, 2, "abcdef"},
        {ui::ImageOrientation::UpMirrored, 3, 2, "cbafed"},
        {ui::ImageOrientation::Down, 3, 2, "fedcba"},
        {ui::ImageOrientation::DownMirrored, 3, 2, "defabc"},
        {ui::ImageOrientation::Right, 2, 3, "daebfc"},
        {ui::ImageOrientation::Left, 2, 3, "cfbead"},
        {ui::ImageOrientation::LeftMirrored, 2, 3, "adbecf"},
        {ui::ImageOrientation::RightMirrored, 2, 3, "fcebda"},
    };
    for (const auto& c : cases) {
        auto img = Image::imageWithCGImage(bm, 1, c.o);
        ASSERT_EQ(img->size(), (ui::Size{double(c.w), double(c.h)}));
        std::string got;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) got += char(img->pixelAt(x, y).r);
        EXPECT_EQ(got, c.rows) << int(c.o);
    }
}

// --- scaling and cropping ---

ns::Ref<Image> halves(int w, int h) {
    auto bm = Bitmap::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) bm->setPixel(x, y, x < w / 2 ? Bitmap::RGBA{255, 0, 0, 255} : Bitmap::RGBA{0, 0, 255, 255});
    return Image::imageWithCGImage(bm);
}

TEST(ImageScaling, FitFillStretchAndCrop) {
    auto img = halves(200, 100);
    auto fit = img->imageScaledAspectFit({100, 100});
    EXPECT_EQ(fit->size(), (ui::Size{100, 50}));
    auto fill = img->imageScaledAspectFill({100, 100});
    EXPECT_EQ(fill->size(), (ui::Size{100, 100}));
    // Fill cuts the sides: the seam stays in the middle, both colours reach the edges.
    EXPECT_LE(maxDiff(fill->pixelAt(2, 50), {255, 0, 0, 255}), 1);
    EXPECT_LE(maxDiff(fill->pixelAt(97, 50), {0, 0, 255, 255}), 1);
    auto stretched = img->imageScaledToSize({20, 40});
    EXPECT_EQ(stretched->size(), (ui::Size{20, 40}));
    EXPECT_LE(maxDiff(stretched->pixelAt(2, 39), {255, 0, 0, 255}), 1);
    auto crop = img->imageCroppedToRect(ui::Rect(90, 10, 20, 5));
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->size(), (ui::Size{20, 5}));
    EXPECT_EQ(crop->pixelAt(0, 0), (Bitmap::RGBA{255, 0, 0, 255}));
    EXPECT_EQ(crop->pixelAt(19, 4), (Bitmap::RGBA{0, 0, 255, 255}));
    EXPECT_FALSE(img->imageCroppedToRect(ui::Rect(300, 0, 10, 10)));
}

TEST(ImageScaling, ScaleTwoKeepsPointsAndDoublesPixels) {
    auto img = Image::imageWithCGImage(halves(40, 20)->CGImage(), 2);
    EXPECT_EQ(img->size(), (ui::Size{20, 10}));
    auto smaller = img->imageScaledToSize({10, 5});
    EXPECT_EQ(smaller->scale(), 2);
    EXPECT_EQ(smaller->CGImage()->width(), 20);
}

// --- stretching ---

TEST(ImageStretching, CapsKeepTheirSizeAndTheMiddleStretches) {
    // 5 x 5 with distinct 2-pixel corners and a green centre column/row.
    auto bm = Bitmap::create(5, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) {
            Bitmap::RGBA c{0, 255, 0, 255};
            if (x < 2 && y < 2) c = {255, 0, 0, 255};
            if (x > 2 && y < 2) c = {0, 0, 255, 255};
            if (x < 2 && y > 2) c = {255, 255, 0, 255};
            if (x > 2 && y > 2) c = {0, 0, 0, 255};
            bm->setPixel(x, y, c);
        }
    auto img = Image::imageWithCGImage(bm)->stretchableImageWithLeftCapWidth(2, 2);
    EXPECT_EQ(img->capInsets(), (ui::EdgeInsets{2, 2, 2, 2}));
    auto ctx = ui::GraphicsContext::imageContext({40, 30}, false, 1);
    img->drawIn(*ctx, ui::Rect(0, 0, 40, 30));
    auto out = ctx->makeImage();
    EXPECT_EQ(out->pixel(0, 0), (Bitmap::RGBA{255, 0, 0, 255}));
    EXPECT_EQ(out->pixel(1, 1), (Bitmap::RGBA{255, 0, 0, 255}));
    EXPECT_EQ(out->pixel(38, 1), (Bitmap::RGBA{0, 0, 255, 255}));
    EXPECT_EQ(out->pixel(1, 28), (Bitmap::RGBA{255, 255, 0, 255}));
    EXPECT_EQ(out->pixel(39, 29), (Bitmap::RGBA{0, 0, 0, 255}));
    EXPECT_EQ(out->pixel(20, 15), (Bitmap::RGBA{0, 255, 0, 255}));
    EXPECT_EQ(out->pixel(3, 15), (Bitmap::RGBA{0, 255, 0, 255}));

    // Drawn smaller than its caps, the caps shrink together and still meet.
    auto tiny = ui::GraphicsContext::imageContext({2, 2}, false, 1);
    img->drawIn(*tiny, ui::Rect(0, 0, 2, 2));
    EXPECT_EQ(tiny->makeImage()->pixel(0, 0), (Bitmap::RGBA{255, 0, 0, 255}));
    EXPECT_EQ(tiny->makeImage()->pixel(1, 1), (Bitmap::RGBA{0, 0, 0, 255}));
}

TEST(ImageStretching, TileModeRepeatsTheMiddle) {
    // 1 x 4 column: cap pixel, then red/blue middle, then cap.
    auto bm = Bitmap::create(3, 4);
    for (int x = 0; x < 3; ++x) {
        bm->setPixel(x, 0, {0, 0, 0, 255});
        bm->setPixel(x, 1, {255, 0, 0, 255});
        bm->setPixel(x, 2, {0, 0, 255, 255});
        bm->setPixel(x, 3, {0, 0, 0, 255});
    }
    auto tiled = Image::imageWithCGImage(bm)->resizableImageWithCapInsets({1, 0, 1, 0});
    EXPECT_EQ(tiled->resizingMode(), ui::ImageResizingMode::Tile);
    auto ctx = ui::GraphicsContext::imageContext({3, 10}, false, 1);
    tiled->drawIn(*ctx, ui::Rect(0, 0, 3, 10));
    auto out = ctx->makeImage();
    std::string col;
    for (int y = 0; y < 10; ++y) {
        auto p = out->pixel(1, y);
        col += p.r == 255 ? 'r' : p.b == 255 ? 'b' : p.r == 0 && p.b == 0 ? 'k' : '?';
    }
    EXPECT_EQ(col, "krbrbrbrbk");
}

// --- named images ---

class NamedImages : public ::testing::Test {
protected:
    support::TempDir dir;
    void put(const std::string& name, int w) {
        dir.write(name, ui::PNGRepresentation(Image::imageWithCGImage(solid(w, 2, {1, 2, 3, 255}))));
    }
    void SetUp() override {
        Image::setAssetDirectory(dir.path());
        put("plain.png", 1);
        put("plain@2x.png", 2);
        put("back.png", 3);
        put("back-ios7.png", 4);
        put("back-ios7@2x.png", 5);
        put("only@2x.png", 6);
        put("sub/inside.png", 7);
        dir.write("photo.jpg", fixture("photo.jpg"));
    }
    // Which file was taken, by its pixel width, and at what scale.
    std::pair<int, double> lookup(const std::string& name) {
        auto img = Image::imageNamed(name);
        if (!img) return {0, 0};
        return {img->CGImage()->width(), img->scale()};
    }
};

TEST_F(NamedImages, ScaleAndSystemVersionChooseTheFile) {
    struct Case {
        double scale, version;
        const char* name;
        int file;
        double scale2;
    } cases[] = {
        {1, 6.1, "plain", 1, 1},       {2, 6.1, "plain", 2, 2},       {2, 6.1, "plain.png", 2, 2},
        {1, 6.1, "plain@2x.png", 2, 2}, {1, 6.1, "only", 6, 2},        {2, 6.1, "only", 6, 2},
        {1, 6.1, "back", 3, 1},        {1, 7.0, "back", 4, 1},        {2, 7.0, "back", 5, 2},
        {2, 7.1, "back@2x.png", 5, 2}, {1, 7.0, "back.png", 4, 1},    {2, 6.0, "back@2x.png", 0, 0},
        {1, 7.0, "plain", 1, 1},       {1, 6.1, "sub/inside", 7, 1},  {1, 6.1, "photo.jpg", 32, 1},
        {1, 6.1, "photo", 32, 1},      {1, 6.1, "missing", 0, 0},     {1, 6.1, "", 0, 0},
        {1, 6.1, "../escape", 0, 0},   {1, 6.1, "sub/../plain", 0, 0}, {1, 6.1, "/etc/passwd", 0, 0},
    };
    for (const auto& c : cases) {
        Image::setAssetEnvironment(c.scale, c.version);
        auto [file, scale] = lookup(c.name);
        EXPECT_EQ(file, c.file) << c.name << " at scale " << c.scale << ", system " << c.version;
        EXPECT_EQ(scale, c.scale2) << c.name << " at scale " << c.scale << ", system " << c.version;
    }
}

TEST_F(NamedImages, LookupsAreCachedUntilTheEnvironmentChanges) {
    Image::setAssetEnvironment(1, 6.0);
    auto a = Image::imageNamed("plain");
    EXPECT_EQ(a, Image::imageNamed("plain"));
    Image::setAssetEnvironment(2, 6.0);
    EXPECT_NE(a, Image::imageNamed("plain"));
}

TEST_F(NamedImages, ContentsOfFilePrefersTheDoubleFileOnAScaleTwoScreen) {
    Image::setAssetEnvironment(2, 7.0);
    auto img = Image::imageWithContentsOfFile(dir.file("plain.png"));
    ASSERT_TRUE(img);
    EXPECT_EQ(img->scale(), 2);
    Image::setAssetEnvironment(1, 7.0);
    EXPECT_EQ(Image::imageWithContentsOfFile(dir.file("plain.png"))->scale(), 1);
    EXPECT_EQ(Image::imageWithContentsOfFile(dir.file("plain@2x.png"))->scale(), 2);
    EXPECT_FALSE(Image::imageWithContentsOfFile(dir.file("nothing.png")));
}

TEST(BundledImages, TheTabBarImagesAreInTheMainBundle) {
    // Without a directory set, named images come from the bundle's images folder.
    for (const char* name : {"tabbar/downloads.png", "tabbar/files.png", "tabbar/browser.png", "tabbar/playlists",
                             "tabbar/settings", "tabbar/songs", "tabbar/albums", "tabbar/artists", "tabbar/video"}) {
        for (ui::Float scale : {1.0, 2.0}) {
            Image::setAssetEnvironment(scale, 7.1);
            auto img = Image::imageNamed(name);
            ASSERT_TRUE(img) << name;
            EXPECT_EQ(img->size(), (ui::Size{30, 30})) << name;
            EXPECT_EQ(img->scale(), scale) << name;
        }
    }
    Image::setAssetEnvironment(2, 7.1);
    struct Named {
        const char* name;
        ui::Size size;
    } others[] = {{"Passcode_background", {320, 480}},         {"Passcode_background-iphone5", {320, 568}},
                  {"Passcode_background-iPad", {768, 1024}},   {"Passcode_background-iPad-landscape", {1024, 768}},
                  {"Passcode_cell_dot", {16, 16}},             {"Passcode_button_empty", {16, 16}},
                  {"normal_pattern_cell.png", {64, 64}},       {"highlighted_pattern_cell.png", {64, 64}},
                  {"selected_pattern_cell.png", {64, 64}},     {"SettingsKit.bundle/destructiveButton.png", {41, 44}},
                  {"address_now_playing_button.png", {64, 30}}, {"zeltomedia/cancel-button-post-background", {60, 30}}};
    for (const auto& n : others) {
        auto img = Image::imageNamed(n.name);
        ASSERT_TRUE(img) << n.name;
        EXPECT_EQ(img->size(), n.size) << n.name;
    }
}

} // namespace

namespace {

ns::Bytes readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return ns::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(ImageCodec, IconsGiveTheirLargestEntryAndBMPsRead) {
    TROVANE_REQUIRE_FFMPEG();
    support::TempDir dir;
    namespace media = support::media;
    struct Case {
        const char* what;
        std::string name;
        std::vector<media::IconEntry> entries;
        int side;
        ui::Bitmap::RGBA color;
    };
    const Case cases[] = {
        {"a BMP and a larger PNG entry", "both.ico", {{16, 16, "red", false}, {32, 32, "blue", true}}, 32, {0, 0, 255, 255}},
        {"the larger entry first", "first.ico", {{32, 32, "lime", true}, {16, 16, "red", false}}, 32, {0, 255, 0, 255}},
        {"one 24-bit BMP entry", "bmp24.ico", {{16, 16, "red", false, 24}}, 16, {255, 0, 0, 255}},
        {"one BMP entry with alpha", "alpha.ico", {{16, 16, "red@0.5", false}}, 16, {255, 0, 0, 128}},
        {"a BMP file", "plain.bmp", {{24, 24, "lime", false, 24}}, 24, {0, 255, 0, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = media::makeIcon(dir.path(), c.name, c.entries);
        ASSERT_FALSE(path.empty());
        ns::Error error;
        auto decoded = ui::ImageCodec::decode(readAll(path), &error);
        ASSERT_TRUE(decoded.bitmap) << error.localizedDescription();
        EXPECT_EQ(decoded.bitmap->width(), c.side);
        EXPECT_EQ(decoded.bitmap->height(), c.side);
        for (auto [x, y] : {std::pair{0, 0}, std::pair{c.side - 1, c.side - 1}}) {
            auto p = decoded.bitmap->pixel(x, y);
            EXPECT_NEAR(p.r, c.color.r, 3);
            EXPECT_NEAR(p.g, c.color.g, 3);
            EXPECT_NEAR(p.b, c.color.b, 3);
            EXPECT_NEAR(p.a, c.color.a, 3);
        }
        EXPECT_EQ(decoded.bitmap->isOpaque(), c.color.a == 255);
        EXPECT_TRUE(Image::imageWithData(readAll(path)));
    }
    auto bmp = readAll(dir.path() + "/plain.bmp");
    EXPECT_EQ(ui::ImageCodec::pixelSize(bmp.data(), bmp.size()), (ui::ImageCodec::PixelSize{24, 24}));

    // Damaged icons and BMPs: no image, an error, no crash.
    auto ico = readAll(dir.path() + "/both.ico");
    std::mt19937 rng(11);
    ns::Bytes noise(600);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    ns::Bytes icoNoise = noise, bmpNoise = noise;
    icoNoise[0] = 0, icoNoise[1] = 0, icoNoise[2] = 1, icoNoise[3] = 0, icoNoise[4] = 2, icoNoise[5] = 0;
    bmpNoise[0] = 'B', bmpNoise[1] = 'M';
    ns::Bytes bmpHuge = bmp;
    for (int at : {18, 22}) bmpHuge[at] = 0x60, bmpHuge[at + 1] = 0xea, bmpHuge[at + 2] = 0, bmpHuge[at + 3] = 0;
    const std::pair<const char*, ns::Bytes> damaged[] = {
        {"icon directory only", truncated(ico, 38)},
        {"icon cut in its first entry", truncated(ico, 100)},
        {"icon header then noise", icoNoise},
        {"bmp cut", truncated(bmp, 60)},
        {"bmp header then noise", bmpNoise},
        {"bmp claiming 60000 x 60000 pixels", bmpHuge},
    };
    for (const auto& [what, data] : damaged) {
        ns::Error err;
        auto d = ui::ImageCodec::decode(data, &err);
        EXPECT_FALSE(d.bitmap) << what;
        EXPECT_EQ(err.code(), ns::FileReadCorruptFileError) << what;
    }
}
