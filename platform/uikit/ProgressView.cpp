#include "uikit/ProgressView.h"

#include <algorithm>
#include <cmath>

#include "uikit/Color.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/SystemLook.h"

namespace ui {

ProgressView::ProgressView(ProgressViewStyle style) : style_(style) {
    setFrame(Rect(0, 0, 150, 9));
    setUserInteractionEnabled(false);
}

void ProgressView::setProgress(float p, bool) {
    progress_ = std::clamp(p, 0.0f, 1.0f);
    setNeedsDisplay();
}

Size ProgressView::sizeThatFits(Size size) const { return {size.width > 0 ? size.width : bounds().size.width, 9}; }

void ProgressView::drawRect(const Rect&) {
    auto ctx = currentContext();
    if (!ctx) return;
    Rect b = bounds();
    bool flat = SystemLook::isFlat();
    if (trackImage_ || progressImage_) {
        Rect done(b.minX(), b.minY(), b.size.width * progress_, b.size.height);
        if (trackImage_) trackImage_->drawInRect(b);
        if (progressImage_) progressImage_->drawInRect(done);
        return;
    }
    ns::Ref<Color> ink = progressTint_ ? progressTint_
                         : flat        ? SystemLook::tintOf(*this)
                                       : Color::colorWithRed(0.16, 0.45, 0.9, 1);
    if (flat) {
        // A line two points thick across the middle.
        Rect line(b.minX(), std::round(b.midY() - 1), b.size.width, 2);
        ctx->setFillColor(trackTint_                             ? trackTint_
                          : style_ == ProgressViewStyle::Bar ? Color::colorWithWhite(0, 0)
                                                             : Color::colorWithRed(0.72, 0.72, 0.72, 1));
        ctx->fillRect(line);
        ctx->setFillColor(ink);
        ctx->fillRect(Rect(line.minX(), line.minY(), line.size.width * progress_, line.size.height));
        return;
    }
    // The older look: a rounded groove (white, or dark on a bar) filled with blue glass.
    Rect groove = b.insetBy(0, std::max<Float>(0, (b.size.height - 9) / 2));
    Float r = groove.size.height / 2;
    bool bar = style_ == ProgressViewStyle::Bar;
    SystemLook::fillGlossy(*ctx, groove, r,
                           trackTint_ ? *trackTint_ : *Color::colorWithWhite(bar ? 0.35 : 0.9, 1));
    Float w = groove.size.width * progress_;
    if (w > 0) SystemLook::fillGlossy(*ctx, Rect(groove.minX(), groove.minY(), std::max(w, 2 * r), groove.size.height), r, *ink);
    ctx->setStrokeColor(Color::colorWithWhite(bar ? 0.15 : 0.5, 1));
    ctx->setLineWidth(1);
    ctx->beginPath();
    ctx->addRoundedRect(groove.insetBy(0.5, 0.5), r - 0.5);
    ctx->strokePath();
}

} // namespace ui
