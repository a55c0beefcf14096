#include "uikit/Label.h"

#include <algorithm>
#include <cmath>

#include "uikit/Color.h"
#include "uikit/GraphicsContext.h"

namespace ui {

namespace {
constexpr Float kUnlimited = 1e7;
}

Label::Label(const Rect& frame) : View(frame) {
    font_ = Font::systemFontOfSize(17);
    textColor_ = Color::blackColor();
    setUserInteractionEnabled(false);
    setOpaque(false);
}

void Label::setText(std::string t) {
    if (t == text_) return;
    text_ = std::move(t);
    setNeedsDisplay();
}

void Label::setFont(const ns::Ref<Font>& f) {
    font_ = f ? f : Font::systemFontOfSize(17);
    setNeedsDisplay();
}

void Label::setTextColor(const ns::Ref<Color>& c) {
    textColor_ = c ? c : Color::blackColor();
    setNeedsDisplay();
}

void Label::setTextAlignment(TextAlignment a) {
    alignment_ = a;
    setNeedsDisplay();
}

void Label::setLineBreakMode(LineBreakMode m) {
    lineBreak_ = m;
    setNeedsDisplay();
}

void Label::setNumberOfLines(int n) {
    lines_ = std::max(n, 0);
    setNeedsDisplay();
}

Float Label::actualFontSize() const {
    if (!adjusts_ || lines_ != 1 || text_.empty()) return font_->pointSize();
    Float min = minimumFontSize_;
    if (minimumScale_ > 0) min = font_->pointSize() * minimumScale_;
    if (min <= 0 || min >= font_->pointSize()) return font_->pointSize();
    Float actual = font_->pointSize();
    sizeWithFont(text_, font_, min, &actual, bounds().size.width, lineBreak_);
    return actual;
}

ns::Ref<Font> Label::effectiveFont() const {
    Float s = actualFontSize();
    return s == font_->pointSize() ? font_ : font_->fontWithSize(s);
}

Rect Label::textRectForBounds(const Rect& b, int numberOfLines) const {
    if (text_.empty()) return Rect(b.origin, Size{0, 0});
    ns::Ref<Font> f = effectiveFont();
    Size s;
    if (numberOfLines == 1) {
        s = sizeWithFont(text_, f, b.size.width, lineBreak_);
    } else {
        Float maxH = b.size.height;
        if (numberOfLines > 0) maxH = std::min(maxH, std::ceil(f->lineHeight() * numberOfLines));
        s = sizeWithFont(text_, f, Size{b.size.width, maxH}, LineBreakMode::WordWrap);
    }
    s.width = std::min(s.width, b.size.width);
    s.height = std::min(s.height, b.size.height);
    return Rect(b.origin, s);
}

Size Label::sizeThatFits(Size size) const {
    if (text_.empty()) return Size{0, 0};
    if (lines_ == 1) return sizeWithFont(text_, font_);
    Float w = size.width > 0 ? size.width : kUnlimited;
    if (preferredMaxWidth_ > 0) w = std::min(w, preferredMaxWidth_);
    Float h = lines_ > 0 ? std::ceil(font_->lineHeight() * lines_) : kUnlimited;
    return sizeWithFont(text_, font_, Size{w, h}, LineBreakMode::WordWrap);
}

void Label::drawTextInRect(const Rect& rect) {
    if (text_.empty()) return;
    ns::Ref<Color> c = (highlighted_ && highlightedTextColor_) ? highlightedTextColor_ : textColor_;
    if (!enabled_) c = c->colorWithAlphaComponent(c->a() * 0.44);
    ns::Ref<Font> f = effectiveFont();
    LineBreakMode mode = lines_ == 1 ? lineBreak_ : LineBreakMode::WordWrap;
    if (shadowColor_) {
        shadowColor_->setFill();
        drawInRect(text_, rect.offsetBy(shadowOffset_.width, shadowOffset_.height), f, mode, alignment_);
    }
    c->setFill();
    drawInRect(text_, rect, f, mode, alignment_);
}

void Label::drawRect(const Rect&) {
    Rect b = bounds();
    Rect t = textRectForBounds(b, lines_);
    // The text sits in the middle of the label vertically, across its full width.
    Rect r(b.origin.x, b.origin.y + std::floor((b.size.height - t.size.height) / 2), b.size.width, t.size.height);
    drawTextInRect(r);
}

std::string Label::description() const {
    std::string d = View::description();
    d.insert(d.size() - 1, "; text = '" + text_ + "'");
    return d;
}

} // namespace ui
