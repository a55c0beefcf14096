#include "medialibrary/ZeltoMediaArtwork.h"

#include <algorithm>
#include <cmath>

#include "uikit/GraphicsContext.h"
#include "uikit/Screen.h"

namespace {

ui::Size pixelSize(const ui::Image& image) {
    ui::Size s = image.size();
    return {s.width * image.scale(), s.height * image.scale()};
}

} // namespace

ui::Float ZeltoMediaArtwork::normalizedArtworkLimit() {
    auto screen = ui::Screen::mainScreen();
    ui::Rect b = screen->bounds();
    return screen->scale() * std::min(b.size.width, b.size.height);
}

ns::Ref<ui::Image> ZeltoMediaArtwork::squareImage(const ns::Ref<ui::Image>& image, int n) {
    if (!image) return nullptr;
    ui::Size px = pixelSize(*image);
    double w = px.width, h = px.height;
    if (w <= n && h <= n && std::fabs(w - h) < 0.01) return image;
    int side = int(std::min({w, h, double(n)}));
    if (side <= 0 || w <= 0 || h <= 0) return nullptr;
    auto ctx = ui::GraphicsContext::imageContext({ui::Float(side), ui::Float(side)}, false, 1);
    if (!ctx) return nullptr;
    ui::Rect rect;
    if (w < h) {
        double H = side * h / w;
        rect = {0, ui::Float(-(H - side) / 2), ui::Float(side), ui::Float(H)};
    } else {
        double W = side * w / h;
        rect = {ui::Float(-(W - side) / 2), 0, ui::Float(W), ui::Float(side)};
    }
    image->drawIn(*ctx, rect);
    return ui::Image::imageWithCGImage(ctx->makeImage(), 1);
}

ns::Bytes ZeltoMediaArtwork::thumbnailPNG(const ns::Ref<ui::Image>& image) {
    auto square = squareImage(image, 110);
    return square ? ui::PNGRepresentation(square) : ns::Bytes{};
}

ns::Bytes ZeltoMediaArtwork::normalizeArtwork(const ns::Bytes& data) {
    auto image = ui::Image::imageWithData(data);
    if (!image) return data;
    const ui::Float limit = normalizedArtworkLimit();
    ui::Size px = pixelSize(*image);
    if (px.width <= limit && px.height <= limit) return data;
    auto square = squareImage(image, int(std::min(px.width, px.height)));
    if (!square) return data;
    ui::Float side = pixelSize(*square).width;
    if (side < limit) return ui::PNGRepresentation(square);
    int l = int(limit);
    auto ctx = ui::GraphicsContext::imageContext({ui::Float(l), ui::Float(l)}, false, 1);
    if (!ctx) return data;
    square->drawIn(*ctx, {0, 0, ui::Float(l), ui::Float(l)});
    return ui::PNGRepresentation(ui::Image::imageWithCGImage(ctx->makeImage(), 1));
}
