#include "uikit/ActivityIndicatorView.h"

#include <algorithm>
#include <cmath>

#include "uikit/Color.h"
#include "uikit/GraphicsContext.h"
#include "uikit/SystemLook.h"

namespace ui {

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style) : style_(style) {
    Size s = sizeThatFits({});
    setFrame(Rect(0, 0, s.width, s.height));
    setHidden(true);
    setUserInteractionEnabled(false);
    setOpaque(false);
}

void ActivityIndicatorView::setActivityIndicatorViewStyle(ActivityIndicatorViewStyle s) {
    style_ = s;
    Rect f = frame();
    f.size = sizeThatFits({});
    setFrame(f);
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicatorView::setHidesWhenStopped(bool on) {
    hidesWhenStopped_ = on;
    if (!animating_) setHidden(on);
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
    return style_ == ActivityIndicatorViewStyle::WhiteLarge ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicatorView::drawRect(const Rect&) {
    auto ctx = currentContext();
    if (!ctx) return;
    Rect b = bounds();
    ns::Ref<Color> ink = color_ ? color_
                         : style_ == ActivityIndicatorViewStyle::Gray ? Color::colorWithWhite(0.43, 1)
                                                                      : Color::whiteColor();
    Float r = std::min(b.size.width, b.size.height) / 2;
    Float inner = r * 0.45, width = std::max<Float>(1.5, r * (SystemLook::isFlat() ? 0.16 : 0.2));
    ctx->saveGState();
    ctx->setLineCap(LineCap::Round);
    ctx->setLineWidth(width);
    for (int i = 0; i < 12; ++i) {
        Float a = Float(i) * 3.14159265358979323846 / 6 - 3.14159265358979323846 / 2;
        Float fade = 1 - Float(i) / 14;
        ctx->setStrokeColor(ink->colorWithAlphaComponent(ink->a() * fade));
        ctx->beginPath();
        ctx->moveToPoint(b.midX() + std::cos(a) * inner, b.midY() + std::sin(a) * inner);
        ctx->addLineToPoint(b.midX() + std::cos(a) * (r - width / 2), b.midY() + std::sin(a) * (r - width / 2));
        ctx->strokePath();
    }
    ctx->restoreGState();
}

} // namespace ui
