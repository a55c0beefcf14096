#include "core/categories/UIImage+Resize.h"

#include <cmath>

namespace {
bool turnedAcross(ui::ImageOrientation o) {
    using O = ui::ImageOrientation;
    return o == O::Left || o == O::Right || o == O::LeftMirrored || o == O::RightMirrored;
}
} // namespace

ui::AffineTransform UIImageResize::transformForOrientation(ui::ImageOrientation o, ui::Size size) {
    using O = ui::ImageOrientation;
    ui::AffineTransform t;
    ui::Float w = size.width, h = size.height;
    switch (o) {
    case O::Down:
    case O::DownMirrored:
        t = ui::AffineTransform::rotation(M_PI).concat(ui::AffineTransform::translation(w, h).concat(t));
        break;
    case O::Left:
    case O::LeftMirrored:
        t = ui::AffineTransform::rotation(-M_PI / 2).concat(ui::AffineTransform::translation(0, h).concat(t));
        break;
    case O::Right:
    case O::RightMirrored:
        t = ui::AffineTransform::rotation(M_PI / 2).concat(ui::AffineTransform::translation(w, 0).concat(t));
        break;
    default:
        break;
    }
    switch (o) {
    case O::UpMirrored:
    case O::DownMirrored:
        t = ui::AffineTransform::scale(-1, 1).concat(ui::AffineTransform::translation(w, 0).concat(t));
        break;
    case O::LeftMirrored:
    case O::RightMirrored:
        t = ui::AffineTransform::scale(-1, 1).concat(ui::AffineTransform::translation(h, 0).concat(t));
        break;
    default:
        break;
    }
    return t;
}

ns::Ref<ui::Image> UIImageResize::scaledImageToSize(const ui::Image& image, ui::Size target, int mode,
                                                    ui::InterpolationQuality quality, ui::Float scale) {
    ui::Size own = image.size();
    if (own.width <= 0 || own.height <= 0 || target.width <= 0 || target.height <= 0 || !image.CGImage())
        return nullptr;
    ui::Float rw = target.width / own.width, rh = target.height / own.height;
    ui::Size drawn = target, canvas = target;
    switch (mode) {
    case Stretch:
        break;
    case AspectFit:
        drawn = canvas = {own.width * std::min(rw, rh), own.height * std::min(rw, rh)};
        break;
    case AspectFillCropped:
        drawn = {own.width * std::max(rw, rh), own.height * std::max(rw, rh)};
        break;
    case AspectFitPadded:
        drawn = {own.width * std::min(rw, rh), own.height * std::min(rw, rh)};
        break;
    case AspectFill:
        drawn = canvas = {own.width * std::max(rw, rh), own.height * std::max(rw, rh)};
        break;
    default:
        return nullptr;
    }
    drawn = {std::round(drawn.width), std::round(drawn.height)};
    canvas = {std::round(canvas.width), std::round(canvas.height)};
    auto ctx = ui::GraphicsContext::imageContext(canvas, false, scale > 0 ? scale : 1);
    if (!ctx) return nullptr;
    ctx->clearRect(ui::Rect(0, 0, canvas.width, canvas.height));
    ctx->setInterpolationQuality(quality);
    auto o = image.imageOrientation();
    ctx->concatCTM(transformForOrientation(o, drawn));
    ui::Float freeW = canvas.width - drawn.width, freeH = canvas.height - drawn.height;
    ui::Size stored = drawn;
    if (turnedAcross(o)) {
        std::swap(stored.width, stored.height);
        std::swap(freeW, freeH);
    }
    ctx->translateCTM(0, stored.height);
    ctx->scaleCTM(1, -1);
    // Signs by orientation: up, down, left, right, then the mirrored four.
    static const int hSign[] = {1, -1, -1, 1, -1, 1, 1, -1};
    static const int vSign[] = {-1, 1, -1, 1, -1, 1, -1, 1};
    int i = static_cast<int>(o);
    ctx->drawImage(ui::Rect(hSign[i] * freeW / 2, vSign[i] * freeH / 2, stored.width, stored.height), image.CGImage());
    return ctx->makeUIImage();
}
