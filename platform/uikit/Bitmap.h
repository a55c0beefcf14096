#pragma once
// Pixels of an image (what Core Graphics calls an image): premultiplied 32-bit
// ARGB in native byte order, the layout Cairo draws from and into.
#include <cstdint>

#include "foundation/Object.h"
#include "uikit/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace ui {

class Bitmap : public ns::Object {
public:
    // Largest bitmap made or decoded: a side of 32768 and 64 mega-pixels in all.
    static constexpr int kMaxSide = 32768;
    static constexpr std::int64_t kMaxPixels = 64LL * 1024 * 1024;

    struct RGBA {
        std::uint8_t r = 0, g = 0, b = 0, a = 0;
        bool operator==(const RGBA&) const = default;
    };

    // Transparent black pixels; null when the size is not positive or too large.
    static ns::Ref<Bitmap> create(int width, int height);
    // Takes over a Cairo image surface in ARGB32 or RGB24 format.
    static ns::Ref<Bitmap> fromSurface(cairo_surface_t* surface);
    static bool sizeAllowed(std::int64_t width, std::int64_t height);

    explicit Bitmap(cairo_surface_t* surface);
    ~Bitmap() override;

    int width() const;
    int height() const;
    int stride() const;
    std::uint8_t* data();
    const std::uint8_t* data() const;
    // Call after writing through data().
    void markDirty();

    // Every pixel has full alpha (JPEGs, opaque PNGs); set by decoders and contexts.
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o) { opaque_ = o; }
    // Decoded from a grey-only source: as a clipping mask its grey level counts, not its alpha.
    bool isGrayscale() const { return gray_; }
    void setGrayscale(bool g) { gray_ = g; }

    // Unpremultiplied colour of a pixel; transparent black outside the bitmap.
    RGBA pixel(int x, int y) const;
    void setPixel(int x, int y, RGBA c);

    // A copy of the part inside rect (pixels, clipped to the bitmap); null when empty.
    ns::Ref<Bitmap> croppedTo(const Rect& rect) const;
    ns::Ref<Bitmap> copy() const;

    cairo_surface_t* surface() const { return surface_; }

private:
    cairo_surface_t* surface_;
    bool opaque_ = false;
    bool gray_ = false;
};

} // namespace ui
