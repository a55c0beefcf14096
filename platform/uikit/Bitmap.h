#pragma once
// Pixels of an image (what Core Graphics calls an image): premultiplied 32-bit
// ARGB in native byte order, the layout Cairo draws from and into.
#include <cstdint>
#include <memory>

#include "foundation/Object.h"
#include "uikit/Geometry.h"

namespace ui {

class Bitmap : public ns::Object {
    struct Native;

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
    static bool sizeAllowed(std::int64_t width, std::int64_t height);

    // Made by create() and by uikit's own sources (BitmapPrivate.h).
    explicit Bitmap(std::unique_ptr<Native> native);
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

private:
    friend class BitmapPrivate;
    std::unique_ptr<Native> native_; // the drawing library's surface, known to uikit's sources only
    bool opaque_ = false;
    bool gray_ = false;
};

} // namespace ui
