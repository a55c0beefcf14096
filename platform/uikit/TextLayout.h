#pragma once
// Breaks a string into lines for a font and a box: word or character wrap,
// clipping, or truncation with an ellipsis at the head, tail or middle.
#include <string>
#include <vector>

#include "uikit/Font.h"

namespace ui {

class GraphicsContext;

class TextLayout {
public:
    struct Line {
        std::string text;
        Float width = 0; // advance in points, unrounded
    };

    // maxSize.height 0 or less means unlimited height; maxLines 0 means no line limit.
    // Explicit newlines always start a new line (except in a single-line layout).
    TextLayout(const std::string& text, ns::Ref<Font> font, Size maxSize, LineBreakMode mode, int maxLines = 0);

    // One line fitted to width (0: unlimited); the text stops at its first line break.
    static TextLayout singleLine(const std::string& text, ns::Ref<Font> font, Float width, LineBreakMode mode);

    const std::vector<Line>& lines() const { return lines_; }
    const ns::Ref<Font>& font() const { return font_; }
    // Widest line by the number of lines times the line height, rounded up.
    Size size() const;
    // Unrounded width of the widest line.
    Float usedWidth() const;

    // Draws the lines in the context's fill colour, the first line's top at rect's top.
    void draw(GraphicsContext& ctx, const Rect& rect, TextAlignment alignment) const;

private:
    TextLayout() = default;
    ns::Ref<Font> font_;
    std::vector<Line> lines_;
};

// Cuts text to fit width with an ellipsis at the given place ("…"); text that fits is returned as is.
std::string truncateToWidth(const std::string& text, const Font& font, Float width, LineBreakMode mode);

} // namespace ui
