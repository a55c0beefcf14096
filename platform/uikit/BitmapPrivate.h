#pragma once
// The Cairo surface behind ui::Bitmap, for platform/uikit's own sources.
#include <cairo.h>

#include "uikit/Bitmap.h"

namespace ui {

class BitmapPrivate {
public:
    // The bitmap's ARGB32 image surface, owned by the bitmap.
    static cairo_surface_t* surface(const Bitmap& bitmap);
    // Takes over an image surface in ARGB32 or RGB24 format; null (the surface
    // let go) for any other or a failed one.
    static ns::Ref<Bitmap> fromSurface(cairo_surface_t* surface);
};

} // namespace ui
