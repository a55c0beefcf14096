#pragma once
// Blur with tint and saturation for frosted backgrounds.
#include "uikit/Color.h"
#include "uikit/Image.h"

namespace UIImageImageEffects {

// Box blur of radius points (three passes), then saturation scaled by
// saturationFactor, then the tint laid over. Null in, null out.
ns::Ref<ui::Image> applyBlur(const ns::Ref<ui::Image>& image, ui::Float radius, const ns::Ref<ui::Color>& tintColor,
                             ui::Float saturationFactor);
// Radius 5, white at alpha 0.3, saturation 1.8.
ns::Ref<ui::Image> applySubtleEffect(const ns::Ref<ui::Image>& image);

} // namespace UIImageImageEffects
