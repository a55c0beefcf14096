#include "uikit/ProgressView.h"

#include <algorithm>

#include "uikit/Color.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"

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
    Rect done(b.minX(), b.minY(), b.size.width * progress_, b.size.height);
    if (trackImage_) trackImage_->drawInRect(b);
    else {
        ctx->setFillColor(trackTint_ ? trackTint_ : Color::colorWithWhite(0.72, 1));
        ctx->fillRect(b);
    }
    if (progressImage_) progressImage_->drawInRect(done);
    else {
        ctx->setFillColor(progressTint_ ? progressTint_ : Color::colorWithRed(0, 122.0 / 255, 1, 1));
        ctx->fillRect(done);
    }
}

} // namespace ui
