#pragma once
// Artwork pictures as the library keeps them: cut to squares, and artwork from
// tags brought down to what the screen can show.
#include "foundation/Value.h"
#include "uikit/Geometry.h"
#include "uikit/Image.h"

class ZeltoMediaArtwork {
public:
    // The largest side stored artwork keeps: the screen's scale times the
    // shorter side of its bounds (640 on a 320-point screen of scale 2).
    static ui::Float normalizedArtworkLimit();

    // The data unchanged when it fits the limit or cannot be decoded; else the
    // PNG of its centre square, no larger than limit x limit.
    static ns::Bytes normalizeArtwork(const ns::Bytes& data);

    // A square of side n pixels at most (the shorter side when that is smaller)
    // cut from the middle of the image, which is scaled so its shorter side fills
    // the square. An image already square and no larger comes back as it is.
    static ns::Ref<ui::Image> squareImage(const ns::Ref<ui::Image>& image, int n);

    // An item's thumbnail: the PNG of the image's square of side 110; empty
    // when there is no image. Safe off the main thread.
    static ns::Bytes thumbnailPNG(const ns::Ref<ui::Image>& image);
};
