#include <gtest/gtest.h>

#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/TextLayout.h"

namespace {

using ui::Font;
using ui::LineBreakMode;
using ui::Size;

ns::Ref<Font> font(const std::string& which) {
    if (which == "system17") return Font::systemFontOfSize(17);
    if (which == "bold12") return Font::boldSystemFontOfSize(12);
    if (which == "italic15") return Font::italicSystemFontOfSize(15);
    if (which == "courier14") return Font::fontWithName("Courier", 14);
    return Font::fontWithName("Georgia", 13);
}

std::string joined(const ui::TextLayout& t) {
    std::string s;
    for (const auto& l : t.lines()) s += "{" + l.text + "}";
    return s;
}

TEST(Font, PlatformNamesMapOntoTheInstalledFaces) {
    struct Case {
        const char* name;
        const char* family;
        Font::Face face;
    } cases[] = {
        {"Helvetica", "Helvetica", Font::Face::Sans},
        {"Helvetica-Bold", "Helvetica", Font::Face::SansBold},
        {"Helvetica-BoldOblique", "Helvetica", Font::Face::SansBoldOblique},
        {"HelveticaNeue", "Helvetica Neue", Font::Face::Sans},
        {"HelveticaNeue-Medium", "Helvetica Neue", Font::Face::SansBold},
        {"HelveticaNeue-Light", "Helvetica Neue", Font::Face::Sans},
        {"HelveticaNeue-Italic", "Helvetica Neue", Font::Face::SansOblique},
        {"Helvetica Neue", "Helvetica Neue", Font::Face::Sans},
        {"ArialMT", "Arial", Font::Face::Sans},
        {"Arial-BoldItalicMT", "Arial", Font::Face::SansBoldOblique},
        {"Courier", "Courier", Font::Face::Mono},
        {"Courier-Bold", "Courier", Font::Face::MonoBold},
        {"CourierNewPSMT", "Courier New", Font::Face::Mono},
        {"Menlo-Regular", "Menlo", Font::Face::Mono},
        {"Georgia-Bold", "Georgia", Font::Face::SerifBold},
        {"TimesNewRomanPSMT", "Times New Roman", Font::Face::Serif},
    };
    for (const auto& c : cases) {
        auto f = Font::fontWithName(c.name, 10);
        ASSERT_TRUE(f) << c.name;
        EXPECT_EQ(f->fontName(), c.name);
        EXPECT_EQ(f->familyName(), c.family) << c.name;
        EXPECT_EQ(f->face(), c.face) << c.name;
        EXPECT_EQ(f->pointSize(), 10);
    }
    EXPECT_FALSE(Font::fontWithName("NoSuchFont", 12));
    EXPECT_FALSE(Font::fontWithName("", 12));
    EXPECT_EQ(Font::systemFontOfSize(14)->fontName(), "Helvetica");
    EXPECT_EQ(Font::boldSystemFontOfSize(14)->face(), Font::Face::SansBold);
    auto families = Font::familyNames();
    EXPECT_NE(std::find(families.begin(), families.end(), "Helvetica"), families.end());
    EXPECT_EQ(Font::fontNamesForFamilyName("Courier").size(), 4u);
}

TEST(Font, MetricsAreTheRecordedNumbersAndScaleWithTheSize) {
    auto f = Font::systemFontOfSize(17);
    EXPECT_NEAR(f->ascender(), 15.7798, 1e-3);
    EXPECT_NEAR(f->descender(), -4.0093, 1e-3);
    EXPECT_NEAR(f->lineHeight(), 19.7891, 1e-3);
    EXPECT_NEAR(f->capHeight(), 12.3931, 1e-3);
    EXPECT_NEAR(f->xHeight(), 9.2969, 1e-3);
    auto big = f->fontWithSize(34);
    EXPECT_NEAR(big->lineHeight(), 2 * f->lineHeight(), 1e-6);
    EXPECT_NEAR(big->widthOfString("Downloads"), 2 * f->widthOfString("Downloads"), 1e-6);
    EXPECT_TRUE(f->isEqual(Font::fontWithName("Helvetica", 17)));
    EXPECT_FALSE(f->isEqual(big));
}

TEST(Font, OneLineSizes) {
    struct Case {
        const char* font;
        const char* text;
        double width;
        Size size;
    } cases[] = {
        {"system17", "Hello, World", 103.6104, {104, 20}},
        {"system17", "Downloads", 93.3589, {94, 20}},
        {"system17", "The quick brown fox jumps over the lazy dog", 383.2554, {384, 20}},
        {"bold12", "Hello, World", 83.4902, {84, 14}},
        {"bold12", "iiiiWWWW", 69.3984, {70, 14}},
        {"courier14", "iiiiWWWW", 67.4297, {68, 17}},
        {"italic15", "Downloads", 82.3755, {83, 18}},
        {"georgia13", "The quick brown fox jumps over the lazy dog", 296.3022, {297, 16}},
    };
    for (const auto& c : cases) {
        auto f = font(c.font);
        EXPECT_NEAR(f->widthOfString(c.text), c.width, 1e-3) << c.font << " " << c.text;
        EXPECT_EQ(ui::sizeWithFont(c.text, f), c.size) << c.font << " " << c.text;
        // The attributes form gives the same box unrounded.
        Size exact = ui::sizeWithAttributes(c.text, f);
        EXPECT_NEAR(exact.width, c.width, 1e-3) << c.text;
        EXPECT_NEAR(exact.height, f->lineHeight(), 1e-9) << c.text;
    }
    auto sys17 = Font::systemFontOfSize(17);
    EXPECT_NEAR(ui::sizeWithAttributes("Downloads\nHello, World", sys17).width, 103.6104, 1e-3);
    EXPECT_NEAR(ui::sizeWithAttributes("Downloads\nHello, World", sys17).height, 2 * sys17->lineHeight(), 1e-9);
    EXPECT_EQ(ui::sizeWithAttributes("", sys17), (Size{0, 0}));
    EXPECT_EQ(ui::sizeWithFont("", Font::systemFontOfSize(17)), (Size{0, 0}));
    EXPECT_EQ(ui::sizeWithFont("abc", nullptr), (Size{0, 0}));
}

TEST(Font, WrappingToAWidth) {
    struct Case {
        const char* font;
        const char* text;
        double width;
        LineBreakMode mode;
        const char* lines;
        Size size;
    } cases[] = {
        {"system17", "Hello, World", 60, LineBreakMode::WordWrap, "{Hello,}{World}", {50, 40}},
        {"system17", "Hello, World", 120, LineBreakMode::WordWrap, "{Hello, World}", {104, 20}},
        // A word longer than the line breaks between characters.
        {"system17", "Downloads", 60, LineBreakMode::WordWrap, "{Downl}{oads}", {53, 40}},
        {"system17", "The quick brown fox jumps over the lazy dog", 120, LineBreakMode::WordWrap,
         "{The quick}{brown fox}{jumps over}{the lazy dog}", {105, 80}},
        {"bold12", "The quick brown fox jumps over the lazy dog", 120, LineBreakMode::WordWrap,
         "{The quick brown}{fox jumps over}{the lazy dog}", {112, 42}},
        {"courier14", "The quick brown fox jumps over the lazy dog", 120, LineBreakMode::WordWrap,
         "{The quick}{brown fox}{jumps over the}{lazy dog}", {119, 66}},
        {"system17", "Hello, World", 80, LineBreakMode::WordWrap, "{Hello,}{World}", {50, 40}},
        {"system17", "Hello, World", 80, LineBreakMode::CharacterWrap, "{Hello, W}{orld}", {71, 40}},
        {"system17", "line one\nline two", 0, LineBreakMode::WordWrap, "{line one}{line two}", {0, 40}},
        {"system17", "two\n\nblank", 0, LineBreakMode::WordWrap, "{two}{}{blank}", {0, 60}},
    };
    for (const auto& c : cases) {
        auto f = font(c.font);
        ui::TextLayout t(c.text, f, {c.width, 0}, c.mode);
        EXPECT_EQ(joined(t), c.lines) << c.font << " " << c.text << " at " << c.width;
        if (c.size.width > 0) {
            EXPECT_EQ(t.size(), c.size) << c.text;
        }
        if (c.size.height > 0) {
            EXPECT_EQ(ui::sizeWithFont(c.text, f, Size{c.width, 1000}, c.mode).height, c.size.height);
        }
    }
}

TEST(Font, TruncationKeepsTheRightEnd) {
    struct Case {
        const char* font;
        const char* text;
        double width;
        LineBreakMode mode;
        const char* result;
    } cases[] = {
        {"system17", "Hello, World", 60, LineBreakMode::TruncatingTail, "Hell…"},
        {"system17", "Hello, World", 60, LineBreakMode::TruncatingHead, "…orld"},
        {"system17", "Hello, World", 60, LineBreakMode::TruncatingMiddle, "He…ld"},
        {"system17", "Hello, World", 120, LineBreakMode::TruncatingTail, "Hello, World"},
        {"system17", "The quick brown fox jumps over the lazy dog", 120, LineBreakMode::TruncatingTail, "The quick b…"},
        {"system17", "The quick brown fox jumps over the lazy dog", 120, LineBreakMode::TruncatingMiddle,
         "The q…y dog"},
        {"bold12", "Downloads", 60, LineBreakMode::TruncatingHead, "…nloads"},
        {"courier14", "iiiiWWWW", 60, LineBreakMode::TruncatingMiddle, "iii…WWW"},
        // Not even the ellipsis fits.
        {"system17", "Hello", 5, LineBreakMode::TruncatingTail, ""},
    };
    for (const auto& c : cases) {
        auto f = font(c.font);
        EXPECT_EQ(ui::truncateToWidth(c.text, *f, c.width, c.mode), c.result) << c.text << " at " << c.width;
        auto one = ui::TextLayout::singleLine(c.text, f, c.width, c.mode);
        ASSERT_EQ(one.lines().size(), 1u);
        EXPECT_EQ(one.lines()[0].text, c.result);
        EXPECT_LE(one.usedWidth(), c.width + 1e-9);
    }
}

TEST(Font, HeightAndLineLimitsCutTheLastLine) {
    auto f = Font::systemFontOfSize(17);
    const char* text = "The quick brown fox jumps over the lazy dog";
    // Two lines fit in 45 points.
    EXPECT_EQ(joined(ui::TextLayout(text, f, {120, 45}, LineBreakMode::WordWrap)), "{The quick}{brown fox}");
    EXPECT_EQ(joined(ui::TextLayout(text, f, {120, 45}, LineBreakMode::TruncatingTail)), "{The quick}{brown fox j…}");
    EXPECT_EQ(joined(ui::TextLayout(text, f, {120, 0}, LineBreakMode::TruncatingTail, 1)), "{The quick b…}");
    EXPECT_EQ(ui::sizeWithFont(text, f, Size{120, 45}, LineBreakMode::WordWrap), (Size{85, 40}));
    // A box lower than one line still shows one.
    EXPECT_EQ(ui::TextLayout(text, f, {120, 5}, LineBreakMode::WordWrap).lines().size(), 1u);
    // A single line stops at the first line break.
    EXPECT_EQ(ui::TextLayout::singleLine("first\nsecond", f, 0, LineBreakMode::Clip).lines()[0].text, "first");
}

TEST(Font, ShrinkingToFit) {
    auto f = Font::systemFontOfSize(17);
    double actual = 0;
    auto s = ui::sizeWithFont("Downloads", f, 8, &actual, 60, LineBreakMode::TruncatingTail);
    EXPECT_NEAR(actual, 17 * 60 / 93.3589, 1e-3);
    EXPECT_EQ(s.width, 60);
    // At the minimum size the text is cut.
    ui::sizeWithFont("The quick brown fox jumps", f, 8, &actual, 100, LineBreakMode::TruncatingTail);
    EXPECT_EQ(actual, 8);
    // Text that fits keeps the size.
    ui::sizeWithFont("Hi", f, 8, &actual, 100, LineBreakMode::TruncatingTail);
    EXPECT_EQ(actual, 17);
}

TEST(Font, InvalidUTF8IsMeasuredAndLeavesTheFontWorking) {
    auto f = Font::systemFontOfSize(17);
    double before = f->widthOfString("Hello, World");
    EXPECT_EQ(ui::validUTF8("ok\xff\xfe!"), "ok\xEF\xBF\xBD\xEF\xBF\xBD!");
    EXPECT_EQ(ui::validUTF8("\xC0\x80 overlong"), "\xEF\xBF\xBD\xEF\xBF\xBD overlong");
    EXPECT_EQ(ui::validUTF8("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(ui::validUTF8(std::string("a\0b", 3)), "ab");
    Size s = ui::sizeWithFont("bad \xff\xfe\xfd text \xe2\x82", f, Size{80, 0}, LineBreakMode::WordWrap);
    EXPECT_GT(s.height, 0);
    ui::beginImageContext({100, 30});
    ui::drawInRect("\xff\xfe broken \xc3", ui::Rect(0, 0, 100, 30), f);
    ui::endImageContext();
    EXPECT_EQ(f->widthOfString("Hello, World"), before);
}

// Bounding box of the dark pixels.
ui::Rect ink(const ns::Ref<ui::Image>& img) {
    int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
    auto bm = img->CGImage();
    for (int y = 0; y < bm->height(); ++y)
        for (int x = 0; x < bm->width(); ++x)
            if (bm->pixel(x, y).a > 128) x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    if (x1 < 0) return ui::Rect();
    return ui::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

TEST(Font, DrawingPlacesTheTextByAlignment) {
    auto f = Font::boldSystemFontOfSize(20);
    Size measured = ui::sizeWithFont("WWW", f);
    struct Case {
        ui::TextAlignment alignment;
        double expectMidX;
    } cases[] = {{ui::TextAlignment::Left, measured.width / 2}, {ui::TextAlignment::Center, 100},
                 {ui::TextAlignment::Right, 200 - measured.width / 2}};
    for (const auto& c : cases) {
        ui::beginImageContext({200, 40});
        ui::Color::redColor()->setFill();
        Size drawn = ui::drawInRect("WWW", ui::Rect(0, 0, 200, 40), f, LineBreakMode::WordWrap, c.alignment);
        auto img = ui::imageFromCurrentImageContext();
        ui::endImageContext();
        EXPECT_EQ(drawn, measured);
        auto box = ink(img);
        ASSERT_FALSE(box.isEmpty());
        EXPECT_NEAR(box.midX(), c.expectMidX, 3) << int(c.alignment);
        // Capitals stand on the baseline, cap height above it.
        EXPECT_NEAR(box.maxY(), f->ascender(), 1.5);
        EXPECT_NEAR(box.height(), f->capHeight(), 1.5);
        auto mid = img->pixelAt(int(box.midX()), int(box.midY()));
        if (mid.a == 255) {
            EXPECT_EQ(mid.r, 255);
        }
    }
}

TEST(Font, DrawingAtAPointWithAWidthTruncates) {
    auto f = Font::systemFontOfSize(17);
    ui::beginImageContext({300, 30});
    Size s = ui::drawAtPoint("The quick brown fox jumps over the lazy dog", {10, 5}, 100, f, LineBreakMode::TruncatingTail);
    auto img = ui::imageFromCurrentImageContext();
    ui::endImageContext();
    EXPECT_LE(s.width, 100);
    auto box = ink(img);
    EXPECT_GE(box.minX(), 10);
    EXPECT_LE(box.maxX(), 111);
    EXPECT_GE(box.minY(), 5);
}

} // namespace
