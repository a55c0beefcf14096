#include "extras/releasenotes/UIImage+ImageEffects.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace UIImageImageEffects {
namespace {

// One running-sum pass along rows (horizontal) or columns of float RGBA planes.
void boxPass(std::vector<float>& px, int w, int h, int r, bool horizontal) {
    const int n = horizontal ? w : h, lines = horizontal ? h : w;
    std::vector<float> line(std::size_t(n) * 4);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float* {
            int x = horizontal ? i : l, y = horizontal ? l : i;
            return &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
        };
        float sum[4] = {0, 0, 0, 0};
        auto clampAt = [&](int i) { return at(std::clamp(i, 0, n - 1)); };
        for (int i = -r; i <= r; ++i)
            for (int c = 0; c < 4; ++c) sum[c] += clampAt(i)[c];
        const float k = 1.0f / float(2 * r + 1);
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < 4; ++c) line[std::size_t(i) * 4 + std::size_t(c)] = sum[c] * k;
            const float* out = clampAt(i - r);
            const float* in = clampAt(i + r + 1);
            for (int c = 0; c < 4; ++c) sum[c] += in[c] - out[c];
        }
        for (int i = 0; i < n; ++i) std::copy_n(&line[std::size_t(i) * 4], 4, at(i));
    }
}

} // namespace

ns::Ref<ui::Image> applyBlur(const ns::Ref<ui::Image>& image, ui::Float radius, const ns::Ref<ui::Color>& tintColor,
                             ui::Float saturationFactor) {
    if (!image) return nullptr;
    auto src = image->uprightBitmap();
    if (!src) return nullptr;
    const int w = src->width(), h = src->height();
    std::vector<float> px(std::size_t(w) * std::size_t(h) * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            auto p = src->pixel(x, y);
            float* d = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            // Premultiplied while blurring, so transparent pixels do not darken edges.
            float a = p.a / 255.0f;
            d[0] = p.r / 255.0f * a, d[1] = p.g / 255.0f * a, d[2] = p.b / 255.0f * a, d[3] = a;
        }
    int r = int(std::lround(radius * image->scale()));
    if (r > 0)
        for (int pass = 0; pass < 3; ++pass) {
            boxPass(px, w, h, r, true);
            boxPass(px, w, h, r, false);
        }
    auto out = ui::Bitmap::create(w, h);
    if (!out) return nullptr;
    float tr = 0, tg = 0, tb = 0, ta = 0;
    if (tintColor && !tintColor->isPattern()) tr = float(tintColor->r()), tg = float(tintColor->g()), tb = float(tintColor->b()), ta = float(tintColor->a());
    const float s = float(saturationFactor);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float* d = &px[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
            float a = d[3];
            float c[3] = {0, 0, 0};
            if (a > 0)
                for (int i = 0; i < 3; ++i) c[i] = d[i] / a;
            // Saturation about the luminance (Rec. 709 weights).
            float lum = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
            for (float& v : c) v = std::clamp(lum + (v - lum) * s, 0.0f, 1.0f);
            const float t[3] = {tr, tg, tb};
            for (int i = 0; i < 3; ++i) c[i] = c[i] * (1 - ta) + t[i] * ta;
            float outA = std::clamp(a + ta * (1 - a), 0.0f, 1.0f);
            auto byte = [](float v) { return std::uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
            out->setPixel(x, y, {byte(c[0]), byte(c[1]), byte(c[2]), byte(outA)});
        }
    out->markDirty();
    return ui::Image::imageWithCGImage(out, image->scale());
}

ns::Ref<ui::Image> applySubtleEffect(const ns::Ref<ui::Image>& image) {
    return applyBlur(image, 5, ui::Color::colorWithWhite(1, 0.3), 1.8);
}

} // namespace UIImageImageEffects
