#include "uikit/TextLayout.h"

#include <algorithm>
#include <cmath>

#include "uikit/GraphicsContext.h"

namespace ui {

namespace {

const char* const kEllipsis = "\xE2\x80\xA6";

// The characters of a valid UTF-8 string with their advances and byte offsets.
struct Chars {
    std::string text;
    std::vector<char32_t> cps;
    std::vector<std::size_t> offsets; // offsets[i] = byte offset of char i; offsets[n] = size
    std::vector<Float> prefix;        // prefix[i] = advance of chars [0, i)

    Chars(std::string t, const Font& font) : text(std::move(t)) {
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        std::size_t i = 0, n = text.size();
        prefix.push_back(0);
        while (i < n) {
            unsigned c = p[i];
            int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
            char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1f) : len == 3 ? (c & 0x0f) : (c & 0x07);
            for (int k = 1; k < len && i + k < n; ++k) cp = (cp << 6) | (p[i + k] & 0x3f);
            cps.push_back(cp);
            offsets.push_back(i);
            prefix.push_back(prefix.back() + font.advanceOf(cp));
            i += len;
        }
        offsets.push_back(n);
    }
    std::size_t size() const { return cps.size(); }
    Float width(std::size_t a, std::size_t b) const { return prefix[b] - prefix[a]; }
    std::string sub(std::size_t a, std::size_t b) const { return text.substr(offsets[a], offsets[b] - offsets[a]); }
    bool isSpace(std::size_t i) const { return cps[i] == ' ' || cps[i] == '\t' || cps[i] == 0x3000; }
    // End of [a, b) without trailing spaces.
    std::size_t trimEnd(std::size_t a, std::size_t b) const {
        while (b > a && isSpace(b - 1)) --b;
        return b;
    }
};

struct Range {
    std::size_t begin, end;
};

// Lines of one paragraph for a width (0 or less: one line).
std::vector<Range> wrap(const Chars& c, Float width, bool byCharacter) {
    std::vector<Range> lines;
    std::size_t n = c.size(), i = 0;
    if (n == 0 || !(width > 0)) {
        lines.push_back({0, c.trimEnd(0, n)});
        return lines;
    }
    while (i < n) {
        std::size_t j = i;
        bool haveBreak = false;
        std::size_t breakEnd = 0, breakNext = 0;
        while (j < n) {
            // Spaces may hang past the edge; anything else that overflows ends the line.
            if (j > i && !c.isSpace(j) && c.width(i, j + 1) > width + 1e-9) break;
            if (c.isSpace(j) && j > i) {
                haveBreak = true;
                breakEnd = j;
                breakNext = j + 1;
            }
            ++j;
            if (c.cps[j - 1] == '-' && j < n && !c.isSpace(j)) {
                haveBreak = true;
                breakEnd = breakNext = j;
            }
        }
        if (j == n) {
            lines.push_back({i, c.trimEnd(i, n)});
            break;
        }
        if (byCharacter || !haveBreak) {
            lines.push_back({i, c.trimEnd(i, j) > i ? c.trimEnd(i, j) : j});
            i = j;
        } else {
            lines.push_back({i, c.trimEnd(i, breakEnd)});
            i = breakNext;
        }
        while (i < n && c.isSpace(i)) ++i;
    }
    return lines;
}

std::vector<std::string> paragraphs(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char ch = text[i];
        if (ch == '\r' || ch == '\n') {
            out.push_back(cur);
            cur.clear();
            if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cur += ch;
        }
    }
    out.push_back(cur);
    return out;
}

} // namespace

std::string truncateToWidth(const std::string& text, const Font& font, Float width, LineBreakMode mode) {
    Chars c(validUTF8(text), font);
    std::size_t n = c.size();
    if (!(width > 0) || c.width(0, n) <= width + 1e-9) return c.text;
    Float ell = font.widthOfString(kEllipsis);
    if (ell > width + 1e-9) return "";
    Float room = width - ell + 1e-9;
    switch (mode) {
    case LineBreakMode::TruncatingHead: {
        std::size_t a = n;
        while (a > 0 && c.width(a - 1, n) <= room) --a;
        while (a < n && c.isSpace(a)) ++a;
        return kEllipsis + c.sub(a, n);
    }
    case LineBreakMode::TruncatingMiddle: {
        // Keep k characters in all, the extra one at the front.
        std::size_t lo = 0, hi = n;
        auto fits = [&](std::size_t k) {
            std::size_t front = (k + 1) / 2, back = k / 2;
            return c.width(0, front) + c.width(n - back, n) <= room;
        };
        while (lo < hi) {
            std::size_t mid = (lo + hi + 1) / 2;
            if (fits(mid)) lo = mid;
            else hi = mid - 1;
        }
        std::size_t front = (lo + 1) / 2, back = lo / 2;
        return c.sub(0, c.trimEnd(0, front)) + kEllipsis + c.sub(n - back, n);
    }
    default: {
        std::size_t b = 0;
        while (b < n && c.width(0, b + 1) <= room) ++b;
        return c.sub(0, c.trimEnd(0, b)) + kEllipsis;
    }
    }
}

TextLayout::TextLayout(const std::string& text, ns::Ref<Font> font, Size maxSize, LineBreakMode mode, int maxLines)
    : font_(std::move(font)) {
    if (!font_ || text.empty()) return;
    const Font& f = *font_;
    Float width = maxSize.width;
    std::size_t limit = SIZE_MAX;
    if (maxLines > 0) limit = static_cast<std::size_t>(maxLines);
    if (maxSize.height > 0) {
        auto byHeight = static_cast<std::size_t>(std::floor(maxSize.height / f.lineHeight() + 1e-6));
        limit = std::min(limit, std::max<std::size_t>(1, byHeight));
    }
    bool byChar = mode == LineBreakMode::CharacterWrap;
    auto paras = paragraphs(validUTF8(text));
    for (std::size_t p = 0; p < paras.size(); ++p) {
        Chars c(paras[p], f);
        auto ranges = wrap(c, width, byChar);
        for (std::size_t r = 0; r < ranges.size(); ++r) {
            bool last = lines_.size() + 1 == limit;
            bool more = r + 1 < ranges.size() || p + 1 < paras.size();
            if (last && more && mode != LineBreakMode::WordWrap && mode != LineBreakMode::CharacterWrap) {
                // The last line that fits takes the rest of its paragraph, cut to the width.
                std::string rest = c.sub(ranges[r].begin, c.size());
                if (mode == LineBreakMode::Clip) {
                    Float w = f.widthOfString(rest);
                    lines_.push_back({rest, width > 0 ? std::min(w, width) : w});
                } else {
                    std::string t = truncateToWidth(rest, f, width, mode);
                    lines_.push_back({t, f.widthOfString(t)});
                }
                return;
            }
            lines_.push_back({c.sub(ranges[r].begin, ranges[r].end), c.width(ranges[r].begin, ranges[r].end)});
            if (lines_.size() >= limit) return;
        }
    }
}

TextLayout TextLayout::singleLine(const std::string& text, ns::Ref<Font> font, Float width, LineBreakMode mode) {
    TextLayout t;
    t.font_ = std::move(font);
    if (!t.font_ || text.empty()) return t;
    const Font& f = *t.font_;
    std::string line = validUTF8(text.substr(0, text.find_first_of("\r\n")));
    Chars c(line, f);
    Float full = c.width(0, c.size());
    if (!(width > 0) || full <= width + 1e-9) {
        t.lines_.push_back({line, full});
        return t;
    }
    switch (mode) {
    case LineBreakMode::WordWrap:
    case LineBreakMode::CharacterWrap: {
        auto r = wrap(c, width, mode == LineBreakMode::CharacterWrap).front();
        t.lines_.push_back({c.sub(r.begin, r.end), c.width(r.begin, r.end)});
        break;
    }
    case LineBreakMode::Clip: t.lines_.push_back({line, width}); break;
    default: {
        std::string cut = truncateToWidth(line, f, width, mode);
        t.lines_.push_back({cut, f.widthOfString(cut)});
        break;
    }
    }
    return t;
}

Float TextLayout::usedWidth() const {
    Float w = 0;
    for (const auto& l : lines_) w = std::max(w, l.width);
    return w;
}

Size TextLayout::size() const {
    if (lines_.empty() || !font_) return {};
    Float h = font_->lineHeight() * static_cast<Float>(lines_.size());
    return {std::ceil(usedWidth() - 1e-9), std::ceil(h - 1e-9)};
}

void TextLayout::draw(GraphicsContext& ctx, const Rect& rect, TextAlignment alignment) const {
    if (!font_) return;
    ctx.saveGState();
    // Clipped lines must not spill out of their box.
    ctx.clipToRect(Rect(rect.x(), rect.y() - font_->lineHeight(), rect.width() > 0 ? rect.width() : 1e7,
                        std::max<Float>(rect.height(), font_->lineHeight() * static_cast<Float>(lines_.size())) +
                            2 * font_->lineHeight()));
    Float y = rect.y();
    for (const auto& l : lines_) {
        Float x = rect.x();
        if (alignment == TextAlignment::Center) x += (rect.width() - l.width) / 2;
        else if (alignment == TextAlignment::Right) x += rect.width() - l.width;
        ctx.showTextAtPoint({x, y + font_->ascender()}, l.text, *font_);
        y += font_->lineHeight();
    }
    ctx.restoreGState();
}

} // namespace ui
