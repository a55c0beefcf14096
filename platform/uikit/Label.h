#pragma once
// A read-only text: font, colours, alignment, line breaking, number of lines and
// shrinking to fit; measured with the real font metrics.
#include <string>

#include "uikit/Font.h"
#include "uikit/View.h"

namespace ui {

class Label : public View {
public:
    explicit Label(const Rect& frame = Rect());

    const std::string& text() const { return text_; }
    void setText(std::string t);
    const ns::Ref<Font>& font() const { return font_; }
    void setFont(const ns::Ref<Font>& f);
    const ns::Ref<Color>& textColor() const { return textColor_; }
    void setTextColor(const ns::Ref<Color>& c);
    const ns::Ref<Color>& highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(const ns::Ref<Color>& c) { highlightedTextColor_ = c; }
    const ns::Ref<Color>& shadowColor() const { return shadowColor_; }
    void setShadowColor(const ns::Ref<Color>& c) { shadowColor_ = c; }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size s) { shadowOffset_ = s; }
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment a);
    LineBreakMode lineBreakMode() const { return lineBreak_; }
    void setLineBreakMode(LineBreakMode m);
    // 0: as many lines as the text needs.
    int numberOfLines() const { return lines_; }
    void setNumberOfLines(int n);
    bool adjustsFontSizeToFitWidth() const { return adjusts_; }
    void setAdjustsFontSizeToFitWidth(bool on) { adjusts_ = on; }
    Float minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(Float s) { minimumFontSize_ = s; }
    Float minimumScaleFactor() const { return minimumScale_; }
    void setMinimumScaleFactor(Float s) { minimumScale_ = s; }
    BaselineAdjustment baselineAdjustment() const { return baseline_; }
    void setBaselineAdjustment(BaselineAdjustment b) { baseline_ = b; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool on) {
        highlighted_ = on;
        setNeedsDisplay();
    }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on) {
        enabled_ = on;
        setNeedsDisplay();
    }
    Float preferredMaxLayoutWidth() const { return preferredMaxWidth_; }
    void setPreferredMaxLayoutWidth(Float w) { preferredMaxWidth_ = w; }

    // The font size the text is drawn with in the current bounds (smaller than the
    // font's when the label shrinks its text to fit).
    Float actualFontSize() const;
    // Where the text goes inside bounds for at most numberOfLines (0: any) lines.
    virtual Rect textRectForBounds(const Rect& bounds, int numberOfLines) const;
    virtual void drawTextInRect(const Rect& rect);

    Size sizeThatFits(Size size) const override;
    void drawRect(const Rect& rect) override;
    std::string description() const override;

private:
    ns::Ref<Font> effectiveFont() const;
    std::string text_;
    ns::Ref<Font> font_;
    ns::Ref<Color> textColor_, highlightedTextColor_, shadowColor_;
    Size shadowOffset_{0, -1};
    TextAlignment alignment_ = TextAlignment::Left;
    LineBreakMode lineBreak_ = LineBreakMode::TruncatingTail;
    int lines_ = 1;
    bool adjusts_ = false;
    Float minimumFontSize_ = 0;
    Float minimumScale_ = 0;
    BaselineAdjustment baseline_ = BaselineAdjustment::AlignBaselines;
    bool highlighted_ = false, enabled_ = true;
    Float preferredMaxWidth_ = 0;
};

} // namespace ui
