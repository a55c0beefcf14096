#include "uikit/PageControl.h"

#include <algorithm>

#include "uikit/Color.h"
#include "uikit/GraphicsContext.h"

namespace ui {

void PageControl::setNumberOfPages(int n) {
    pages_ = std::max(0, n);
    current_ = std::clamp(current_, 0, std::max(0, pages_ - 1));
    setNeedsDisplay();
}

void PageControl::setCurrentPage(int p) {
    current_ = std::clamp(p, 0, std::max(0, pages_ - 1));
    setNeedsDisplay();
}

void PageControl::touchesEnded(const TouchSet& touches, Event* event) {
    Control::touchesEnded(touches, event);
    if (touches.empty() || !isEnabled()) return;
    Point p = touches.front()->locationInView(this);
    int next = p.x < bounds().midX() ? current_ - 1 : current_ + 1;
    if (next < 0 || next >= pages_) return;
    current_ = next;
    if (!defers_) setNeedsDisplay();
    sendActionsForControlEvents(ControlEventValueChanged);
}

void PageControl::drawRect(const Rect&) {
    if (pages_ == 0 || (hidesForSingle_ && pages_ == 1)) return;
    auto ctx = currentContext();
    if (!ctx) return;
    Rect b = bounds();
    Float x0 = b.midX() - Float(pages_) * 8;
    for (int i = 0; i < pages_; ++i) {
        ctx->setFillColor(i == current_ ? (currentTint_ ? currentTint_ : Color::whiteColor())
                                        : (tint_ ? tint_ : Color::colorWithWhite(1, 0.3)));
        ctx->fillEllipseInRect(Rect(x0 + 16 * i + 4.5, b.midY() - 3.5, 7, 7));
    }
}

} // namespace ui
