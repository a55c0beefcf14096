#include "libraryui/ZeltoMediaCoverFlowReflectionView.h"

#include "core/BPUtils.h"
#include "uikit/Color.h"

namespace {
ui::Rect taller(const ui::Rect& r) {
    return BPUtils::isIOS7AndLater() ? ui::Rect(r.x(), r.y(), r.width(), r.height() + 200) : r;
}
} // namespace

ZeltoMediaCoverFlowReflectionView::ZeltoMediaCoverFlowReflectionView(const ui::Rect& frame) : ui::View(taller(frame)) {
    bool seven = BPUtils::isIOS7AndLater();
    ui::Float w = frame.width(), h = frame.height();
    imageView_ = ns::make<ui::ImageView>(ui::Rect(0, 0, w, h));
    imageView_->setClipsToBounds(true);
    imageView_->setContentMode(ui::ViewContentMode::ScaleAspectFill);
    imageView_->setBackgroundColor(ui::Color::blackColor());
    reflectionImageView_ = ns::make<ui::ImageView>(ui::Rect(0, h, w, h));
    reflectionImageView_->setTransform(ui::AffineTransform::scale(1, -1));
    reflectionImageView_->setClipsToBounds(true);
    reflectionImageView_->setContentMode(ui::ViewContentMode::ScaleAspectFill);
    reflectionImageView_->setBackgroundColor(ui::Color::blackColor());
    reflectionImageView_->setAlpha(seven ? 0.5f : 0.8f);
    setBackgroundColor(seven ? ui::Color::whiteColor() : ui::Color::blackColor());
    addSubview(imageView_);
    addSubview(reflectionImageView_);
}

void ZeltoMediaCoverFlowReflectionView::setImage(const ns::Ref<ui::Image>& image) {
    if (imageView_) imageView_->setImage(image);
    if (reflectionImageView_) reflectionImageView_->setImage(image);
}

void ZeltoMediaCoverFlowReflectionView::releaseAll() {
    if (imageView_) imageView_->removeFromSuperview();
    if (reflectionImageView_) reflectionImageView_->removeFromSuperview();
    imageView_ = reflectionImageView_ = nullptr;
}
