#include "uikit/GradientLayer.h"

#include "uikit/Gradient.h"
#include "uikit/GraphicsContext.h"

namespace ui {

ns::Ref<Bitmap> GradientLayer::renderBitmap(Float scale) const {
    if (frame_.size.width <= 0 || frame_.size.height <= 0 || colors_.empty()) return nullptr;
    auto ctx = GraphicsContext::imageContext(frame_.size, false, scale);
    if (!ctx) return nullptr;
    auto gradient = Gradient::gradientWithColors(colors_, locations_);
    const Size s = frame_.size;
    ctx->drawLinearGradient(*gradient, Point{start_.x * s.width, start_.y * s.height},
                            Point{end_.x * s.width, end_.y * s.height},
                            GradientDrawsBeforeStartLocation | GradientDrawsAfterEndLocation);
    return ctx->makeImage();
}

} // namespace ui
