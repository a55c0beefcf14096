#include "uikit/ImageView.h"

#include <algorithm>

#include "uikit/Image.h"

namespace ui {

ImageView::ImageView(const Rect& frame) : View(frame) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

ImageView::ImageView(const ns::Ref<Image>& image, const ns::Ref<Image>& highlighted)
    : View(Rect(Point{0, 0}, image ? image->size() : Size{})), image_(image), highlightedImage_(highlighted) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

void ImageView::setImage(const ns::Ref<Image>& i) {
    image_ = i;
    setNeedsDisplay();
}

void ImageView::setHighlightedImage(const ns::Ref<Image>& i) {
    highlightedImage_ = i;
    setNeedsDisplay();
}

void ImageView::setHighlighted(bool on) {
    highlighted_ = on;
    setNeedsDisplay();
}

void ImageView::startAnimating() {
    if (!animationImages_.empty()) animating_ = true;
}

ns::Ref<Image> ImageView::displayedImage() const {
    if (animating_) {
        const auto& list = (highlighted_ && !highlightedAnimationImages_.empty()) ? highlightedAnimationImages_
                                                                                 : animationImages_;
        if (!list.empty()) return list.front();
    }
    if (highlighted_ && highlightedImage_) return highlightedImage_;
    return image_;
}

Size ImageView::sizeThatFits(Size) const {
    auto i = displayedImage();
    return i ? i->size() : Size{0, 0};
}

void ImageView::drawRect(const Rect&) {
    ns::Ref<Image> img = displayedImage();
    if (!img) return;
    Rect b = bounds();
    Size s = img->size();
    if (s.width <= 0 || s.height <= 0) return;
    Rect r = b;
    auto place = [&](Float x, Float y) { r = Rect(x, y, s.width, s.height); };
    switch (contentMode()) {
    case ViewContentMode::ScaleToFill:
    case ViewContentMode::Redraw: r = b; break;
    case ViewContentMode::ScaleAspectFit:
    case ViewContentMode::ScaleAspectFill: {
        Float k = contentMode() == ViewContentMode::ScaleAspectFit
                      ? std::min(b.size.width / s.width, b.size.height / s.height)
                      : std::max(b.size.width / s.width, b.size.height / s.height);
        Size d{s.width * k, s.height * k};
        r = Rect(b.midX() - d.width / 2, b.midY() - d.height / 2, d.width, d.height);
        break;
    }
    case ViewContentMode::Center: place(b.midX() - s.width / 2, b.midY() - s.height / 2); break;
    case ViewContentMode::Top: place(b.midX() - s.width / 2, b.minY()); break;
    case ViewContentMode::Bottom: place(b.midX() - s.width / 2, b.maxY() - s.height); break;
    case ViewContentMode::Left: place(b.minX(), b.midY() - s.height / 2); break;
    case ViewContentMode::Right: place(b.maxX() - s.width, b.midY() - s.height / 2); break;
    case ViewContentMode::TopLeft: place(b.minX(), b.minY()); break;
    case ViewContentMode::TopRight: place(b.maxX() - s.width, b.minY()); break;
    case ViewContentMode::BottomLeft: place(b.minX(), b.maxY() - s.height); break;
    case ViewContentMode::BottomRight: place(b.maxX() - s.width, b.maxY() - s.height); break;
    }
    img->drawInRect(r);
}

} // namespace ui
