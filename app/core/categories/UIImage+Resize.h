#pragma once
// Redrawing an image at a new size, with its orientation corrected.
#include "uikit/Image.h"

class UIImageResize {
public:
    // Modes: 0 stretch to size; 1 fit inside (the result is the fitted size);
    // 2 fill size, centred and cut; 3 fit, centred in size with clear margins;
    // 4 fill (the result is the filled size).
    enum ScalingMode : int { Stretch = 0, AspectFit = 1, AspectFillCropped = 2, AspectFitPadded = 3, AspectFill = 4 };

    static ns::Ref<ui::Image> scaledImageToSize(const ui::Image& image, ui::Size size, int scalingMode,
                                                ui::InterpolationQuality quality, ui::Float scale);
    // The transform that draws an image of the orientation upright into size.
    static ui::AffineTransform transformForOrientation(ui::ImageOrientation orientation, ui::Size size);
};
