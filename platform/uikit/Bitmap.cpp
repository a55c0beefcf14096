#include "uikit/Bitmap.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/Assert.h"
#include "uikit/BitmapPrivate.h"

namespace ui {

struct Bitmap::Native {
    explicit Native(cairo_surface_t* s) : surface(s) {}
    ~Native() { cairo_surface_destroy(surface); }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;
    cairo_surface_t* surface;
};

cairo_surface_t* BitmapPrivate::surface(const Bitmap& bitmap) { return bitmap.native_->surface; }

bool Bitmap::sizeAllowed(std::int64_t width, std::int64_t height) {
    return width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

ns::Ref<Bitmap> Bitmap::create(int width, int height) {
    if (!sizeAllowed(width, height)) return nullptr;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return nullptr;
    }
    return ns::make<Bitmap>(std::make_unique<Native>(s));
}

ns::Ref<Bitmap> BitmapPrivate::fromSurface(cairo_surface_t* surface) {
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) {
        if (surface) cairo_surface_destroy(surface);
        return nullptr;
    }
    auto fmt = cairo_image_surface_get_format(surface);
    if (fmt != CAIRO_FORMAT_ARGB32 && fmt != CAIRO_FORMAT_RGB24) {
        cairo_surface_destroy(surface);
        return nullptr;
    }
    if (fmt == CAIRO_FORMAT_ARGB32) return ns::make<Bitmap>(std::make_unique<Bitmap::Native>(surface));
    // Everything downstream reads ARGB32 only.
    auto b = Bitmap::create(cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
    if (b) {
        cairo_t* cr = cairo_create(b->native_->surface);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_paint(cr);
        cairo_destroy(cr);
        b->setOpaque(true);
    }
    cairo_surface_destroy(surface);
    return b;
}

Bitmap::Bitmap(std::unique_ptr<Native> native) : native_(std::move(native)) { NS_ASSERT(native_ && native_->surface); }

Bitmap::~Bitmap() = default;

int Bitmap::width() const { return cairo_image_surface_get_width(native_->surface); }
int Bitmap::height() const { return cairo_image_surface_get_height(native_->surface); }
int Bitmap::stride() const { return cairo_image_surface_get_stride(native_->surface); }

std::uint8_t* Bitmap::data() {
    cairo_surface_flush(native_->surface);
    return cairo_image_surface_get_data(native_->surface);
}

const std::uint8_t* Bitmap::data() const {
    cairo_surface_flush(native_->surface);
    return cairo_image_surface_get_data(native_->surface);
}

void Bitmap::markDirty() { cairo_surface_mark_dirty(native_->surface); }

Bitmap::RGBA Bitmap::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return {};
    const auto* row = data() + static_cast<std::size_t>(y) * stride();
    std::uint32_t p;
    std::memcpy(&p, row + 4 * x, 4);
    std::uint8_t a = p >> 24;
    std::uint8_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    if (a == 0) return {0, 0, 0, 0};
    if (a < 255) {
        auto un = [a](std::uint8_t c) { return static_cast<std::uint8_t>(std::min(255, (c * 255 + a / 2) / a)); };
        r = un(r), g = un(g), b = un(b);
    }
    return {r, g, b, a};
}

void Bitmap::setPixel(int x, int y, RGBA c) {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return;
    auto pm = [&](std::uint8_t v) { return static_cast<std::uint32_t>((v * c.a + 127) / 255); };
    std::uint32_t p = (static_cast<std::uint32_t>(c.a) << 24) | (pm(c.r) << 16) | (pm(c.g) << 8) | pm(c.b);
    auto* row = data() + static_cast<std::size_t>(y) * stride();
    std::memcpy(row + 4 * x, &p, 4);
    markDirty();
}

ns::Ref<Bitmap> Bitmap::croppedTo(const Rect& rect) const {
    Rect r = rect.integral().intersection(Rect(0, 0, width(), height()));
    if (r.isEmpty()) return nullptr;
    int x0 = static_cast<int>(r.x()), y0 = static_cast<int>(r.y());
    int w = static_cast<int>(r.width()), h = static_cast<int>(r.height());
    auto out = create(w, h);
    if (!out) return nullptr;
    const auto* src = data();
    auto* dst = out->data();
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + static_cast<std::size_t>(y) * out->stride(),
                    src + static_cast<std::size_t>(y0 + y) * stride() + 4 * x0, 4 * static_cast<std::size_t>(w));
    out->markDirty();
    out->opaque_ = opaque_;
    out->gray_ = gray_;
    return out;
}

ns::Ref<Bitmap> Bitmap::copy() const { return croppedTo(Rect(0, 0, width(), height())); }

} // namespace ui
