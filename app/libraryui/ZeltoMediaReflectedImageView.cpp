#include "libraryui/ZeltoMediaReflectedImageView.h"

#include "uikit/Bitmap.h"
#include "uikit/Color.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"

ZeltoMediaReflectedImageView::ZeltoMediaReflectedImageView(const ui::Rect& frame) : ui::View(frame) {
    setBackgroundColor(ui::Color::clearColor());
    setUserInteractionEnabled(true);
    imageView_ = ns::make<ui::ImageView>(bounds());
    imageView_->setBackgroundColor(ui::Color::clearColor());
    imageView_->setContentMode(ui::ViewContentMode::ScaleToFill);
    relflectionView_ = ns::make<ui::ImageView>(bounds());
    relflectionView_->setBackgroundColor(ui::Color::clearColor());
    relflectionView_->setAlpha(0.7f);
    relflectionView_->setContentMode(ui::ViewContentMode::Top);
    addSubview(imageView_);
    imageView_->addSubview(relflectionView_);
}

void ZeltoMediaReflectedImageView::setImage(const ns::Ref<ui::Image>& image) {
    image_ = image;
    imageView_->setImage(image);
    if (image) {
        ui::Float s = imageView_->contentScaleFactor();
        ui::Size px = image->size();
        px.width *= image->scale(), px.height *= image->scale();
        imageView_->setBounds(ui::Rect(0, 0, px.width / s, px.height / s));
    }
    setNeedsLayout();
}

void ZeltoMediaReflectedImageView::setReflectionVal(float v) {
    reflectionVal_ = v;
    setNeedsLayout();
}

ui::Size ZeltoMediaReflectedImageView::aspectFitSize(ui::Float iw, ui::Float ih, ui::Float bw, ui::Float bh) {
    if (iw == 0 || ih == 0 || bw == 0 || bh == 0) return ui::Size();
    if (bw / bh >= iw / ih) return ui::Size(iw * bh / ih, bh);
    return ui::Size(bw, ih * bw / iw);
}

void ZeltoMediaReflectedImageView::layoutSubviews() {
    ui::View::layoutSubviews();
    ui::Float W = bounds().width(), H = bounds().height();
    ui::Size S;
    if (image_) {
        // The image's size in points on this screen.
        ui::Float scale = imageView_->contentScaleFactor();
        ui::Size i = image_->size();
        i.width = i.width * image_->scale() / scale;
        i.height = i.height * image_->scale() / scale;
        if (scaleImage_ && i.width > 1 && i.height > 1 && W > 1 && H > 1) {
            if (W > i.width && H > i.height) {
                S = i.width > i.height ? ui::Size(W, H * i.height / i.width) : ui::Size(W * i.width / i.height, H);
            } else {
                S = aspectFitSize(i.width, i.height, W, H);
            }
        } else if (i.width < W && i.height < H) {
            S = i;
        } else {
            S = aspectFitSize(i.width, i.height, W, H);
        }
    }
    imageView_->setBounds(ui::Rect(ui::Point(), S));
    relflectionView_->setBounds(ui::Rect(ui::Point(), S));
    imageView_->setCenter(ui::Point(W / 2, H - S.height / 2));
    ui::Float rh = relflectionView_->bounds().height();
    relflectionView_->setCenter(ui::Point(S.width / 2, S.height + rh / 2 + reflectionYOffset_));
    relflectionView_->setImage(reflectedImage(*imageView_, unsigned(rh * reflectionVal_)));
}

ns::Ref<ui::Image> ZeltoMediaReflectedImageView::reflectedImage(ui::ImageView& view, unsigned h) {
    auto image = view.image();
    int w = int(view.bounds().width()), fullH = int(view.bounds().height());
    if (h == 0 || !image || w <= 0 || fullH <= 0) return nullptr;
    // The image as the view shows it, then its lowest rows mirrored with a fade.
    auto drawn = ui::GraphicsContext::imageContext(ui::Size(w, fullH), false, 1);
    image->drawIn(*drawn, ui::Rect(0, 0, w, fullH));
    auto source = drawn->makeImage();
    auto out = ui::Bitmap::create(w, int(h));
    if (!source || !out) return nullptr;
    for (int y = 0; y < int(h); ++y) {
        int from = fullH - 1 - y;
        if (from < 0) break;
        double fade = 1.0 - double(y) / double(h);
        const std::uint8_t* src = source->data() + from * source->stride();
        std::uint8_t* dst = out->data() + y * out->stride();
        // Premultiplied pixels: every channel takes the fade.
        for (int b = 0; b < w * 4; ++b) dst[b] = std::uint8_t(src[b] * fade + 0.5);
    }
    out->markDirty();
    return ui::Image::imageWithCGImage(out, 1);
}
