#pragma once
// Fonts and the string measuring and drawing functions. Every font maps onto one
// of the DejaVu faces, loaded from their files with hinting off, so that measured
// sizes are the same numbers on every machine.
#include <memory>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "uikit/Geometry.h"

namespace ui {

enum class LineBreakMode {
    WordWrap,
    CharacterWrap,
    Clip,
    TruncatingHead,
    TruncatingTail,
    TruncatingMiddle,
};

enum class TextAlignment { Left, Center, Right, Justified, Natural };

enum class BaselineAdjustment { AlignBaselines, AlignCenters, None };

class Font : public ns::Object {
public:
    // The installed face a font draws with.
    enum class Face { Sans, SansBold, SansOblique, SansBoldOblique, Mono, MonoBold, Serif, SerifBold };

    Font(std::string name, std::string family, Face face, Float pointSize);
    ~Font() override;

    static ns::Ref<Font> systemFontOfSize(Float size);
    static ns::Ref<Font> boldSystemFontOfSize(Float size);
    static ns::Ref<Font> italicSystemFontOfSize(Float size);
    // Platform font names ("Helvetica", "Helvetica-Bold", "HelveticaNeue-Medium",
    // "Arial", "Courier", "Georgia", ...); null for a name no family knows.
    static ns::Ref<Font> fontWithName(const std::string& name, Float size);

    static Float systemFontSize() { return 14; }
    static Float smallSystemFontSize() { return 12; }
    static Float labelFontSize() { return 17; }
    static Float buttonFontSize() { return 18; }

    static std::vector<std::string> familyNames();
    static std::vector<std::string> fontNamesForFamilyName(const std::string& family);

    const std::string& fontName() const { return name_; }
    const std::string& familyName() const { return family_; }
    Float pointSize() const { return size_; }
    Face face() const { return face_; }
    // Vertical metrics in points; descender is negative.
    Float ascender() const;
    Float descender() const;
    Float lineHeight() const;
    Float capHeight() const;
    Float xHeight() const;
    Float leading() const { return 0; }

    ns::Ref<Font> fontWithSize(Float size) const;
    bool isEqual(const ns::Ref<Font>& other) const;

    // Advance width of a single line of text, in points (unrounded); the text must be valid UTF-8.
    Float widthOfString(const std::string& text) const;
    // Advance of one character.
    Float advanceOf(char32_t c) const;

    std::string description() const override;

private:
    std::string name_, family_;
    Face face_;
    Float size_;
    struct Cache;
    std::shared_ptr<Cache> cache_; // shared by all fonts of the same face and size
};

// The text with every invalid UTF-8 sequence replaced by U+FFFD (Cairo refuses
// invalid text, and a font must never be put out of order by outside input).
std::string validUTF8(const std::string& text);

// --- String measuring (sizes are rounded up to whole points) ---

// One line, no wrapping.
Size sizeWithFont(const std::string& text, const ns::Ref<Font>& font);
// Wrapped (or truncated) to the width, as many lines as fit in the height.
Size sizeWithFont(const std::string& text, const ns::Ref<Font>& font, Size constrainedTo,
                  LineBreakMode lineBreakMode = LineBreakMode::WordWrap);
// One line fitted to a width.
Size sizeWithFont(const std::string& text, const ns::Ref<Font>& font, Float forWidth, LineBreakMode lineBreakMode);
// One line; the font shrinks (not below minFontSize) until the text fits the width.
Size sizeWithFont(const std::string& text, const ns::Ref<Font>& font, Float minFontSize, Float* actualFontSize,
                  Float forWidth, LineBreakMode lineBreakMode);

// The attributes form with only the font (newer systems' measuring): every line
// of the text, unwrapped, unrounded.
Size sizeWithAttributes(const std::string& text, const ns::Ref<Font>& font);

// --- String drawing into the current context, in its fill colour ---

Size drawAtPoint(const std::string& text, Point point, const ns::Ref<Font>& font);
Size drawAtPoint(const std::string& text, Point point, Float forWidth, const ns::Ref<Font>& font,
                 LineBreakMode lineBreakMode);
Size drawAtPoint(const std::string& text, Point point, Float forWidth, const ns::Ref<Font>& font,
                 Float minFontSize, Float* actualFontSize, LineBreakMode lineBreakMode,
                 BaselineAdjustment baselineAdjustment);
Size drawInRect(const std::string& text, const Rect& rect, const ns::Ref<Font>& font,
                LineBreakMode lineBreakMode = LineBreakMode::WordWrap,
                TextAlignment alignment = TextAlignment::Left);

} // namespace ui
