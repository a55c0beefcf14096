#include "uikit/GradientLayer.h"

#include "uikit/Gradient.h"
#include "uikit/GraphicsContext.h"

namespace ui {

void GradientLayer::drawInContext(GraphicsContext& ctx) {
    if (colors_.empty()) return;
    // Locations that do not match the colours are not used, as the platform ignores them.
    std::vector<Float> locations = locations_.size() == colors_.size() ? locations_ : std::vector<Float>{};
    auto gradient = colors_.size() == 1 ? Gradient::gradientWithColors({colors_[0], colors_[0]})
                                        : Gradient::gradientWithColors(colors_, locations);
    Size s = frame().size;
    ctx.drawLinearGradient(*gradient, Point{start_.x * s.width, start_.y * s.height},
                           Point{end_.x * s.width, end_.y * s.height},
                           GradientDrawsBeforeStartLocation | GradientDrawsAfterEndLocation);
}

} // namespace ui
