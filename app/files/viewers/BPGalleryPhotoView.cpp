#include "files/viewers/BPGalleryPhotoView.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/categories/UIImage+Resize.h"
#include "foundation/Dispatch.h"
#include "foundation/Lock.h"
#include "foundation/Thread.h"
#include "uikit/Application.h"
#include "uikit/Color.h"
#include "uikit/Screen.h"
#include "uikit/TapGestureRecognizer.h"

// The page is its own zoom delegate through this link, which dies with it.
class BPGalleryPhotoView::ZoomEvents : public ui::ScrollViewDelegate {
public:
    explicit ZoomEvents(BPGalleryPhotoView* owner) : owner_(owner) {}
    ns::Ref<ui::View> viewForZoomingInScrollView(ui::ScrollView&) override { return owner_->contentView_; }
    void scrollViewDidZoom(ui::ScrollView&) override { owner_->scrollViewDidZoom(); }

private:
    BPGalleryPhotoView* owner_;
};

BPGalleryPhotoView::BPGalleryPhotoView(const ui::Rect& frame) : ui::ScrollView(frame) {
    setBackgroundColor(ui::Color::clearColor());
    setOpaque(false);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(false);

    contentView_ = ns::make<ui::View>(ui::RectZero);
    contentView_->setBackgroundColor(ui::Color::clearColor());
    contentView_->setOpaque(false);
    thumbnailView_ = ns::make<ui::ImageView>(ui::RectZero);
    thumbnailView_->setBackgroundColor(ui::Color::clearColor());
    thumbnailView_->setOpaque(false);
    contentView_->addSubview(thumbnailView_);
    addSubview(contentView_);

    // The recognizer is taken off the content view when the page goes, so it may hold the page raw.
    doubleTap_ = ns::make<ui::TapGestureRecognizer>();
    doubleTap_->setNumberOfTapsRequired(2);
    doubleTap_->addTarget(nullptr, [this](ns::Object*) {
        if (doubleTap_->state() == ui::GestureRecognizerState::Ended) onDoubleTap();
    });
    contentView_->addGestureRecognizer(doubleTap_);

    zoomEvents_ = std::make_shared<ZoomEvents>(this);
    setDelegate(zoomEvents_);
}

BPGalleryPhotoView::~BPGalleryPhotoView() {
    contentView_->removeGestureRecognizer(doubleTap_);
    setDelegate(ns::Weak<ui::ScrollViewDelegate>());
}

void BPGalleryPhotoView::setMaxMinZoomScalesForCurrentBounds() {
    ui::Size b = bounds().size;
    ui::Float fit = 1;
    if (size_.width > 0 && size_.height > 0) fit = std::min(b.width / size_.width, b.height / size_.height);
    ui::Float screenScale = ui::Screen::mainScreen()->scale();
    ui::Float largest = 3 / (screenScale > 0 ? screenScale : 1);
    setMinimumZoomScale(fit);
    setMaximumZoomScale(std::max(fit, largest));
}

void BPGalleryPhotoView::setSize(ui::Size size) {
    size_ = size;
    setZoomScale(1.0);
    // A zoom the old limits kept away from 1 must not shrink the new frame.
    contentView_->setTransform(ui::AffineTransform::identity());
    ui::Rect content(0, 0, size.width, size.height);
    contentView_->setFrame(content);
    thumbnailView_->setFrame(content);
    setContentSize(size);
    setMaxMinZoomScalesForCurrentBounds();
    setZoomScale(minimumZoomScale());
}

void BPGalleryPhotoView::layoutSubviews() {
    ui::ScrollView::layoutSubviews();
    ui::Size b = bounds().size;
    ui::Rect f = contentView_->frame();
    f.origin.x = f.size.width < b.width ? (b.width - f.size.width) / 2 : 0;
    f.origin.y = f.size.height < b.height ? (b.height - f.size.height) / 2 : 0;
    contentView_->setCenter({f.midX(), f.midY()});
    contentView_->setContentScaleFactor(1.0);
}

void BPGalleryPhotoView::onDoubleTap() {
    if (zoomScale() <= minimumZoomScale())
        setZoomScale(std::min(minimumZoomScale() * 2, maximumZoomScale()), true);
    else
        setZoomScale(minimumZoomScale(), true);
}

void BPGalleryPhotoView::scrollViewDidZoom() {
    if (imageView_) return;
    if (zoomScale() - minimumZoomScale() > kLoadThreshold && !isLoading_) {
        isLoading_ = true;
        startLoading();
    }
}

void BPGalleryPhotoView::startLoading() {
    std::string path = imageURL_ ? imageURL_->path() : std::string();
    // One decode at a time across every page: they share the application's lock.
    const void* lockKey = ui::Application::sharedApplication().get();
    auto self = std::static_pointer_cast<BPGalleryPhotoView>(shared_from_this());
    ns::Thread::detachNewThreadWithBlock([self, path, lockKey]() mutable {
        ns::Synchronized hold(lockKey);
        ns::Ref<ui::Image> image = path.empty() ? nullptr : ui::Image::imageWithContentsOfFile(path);
        if (image) {
            ui::Size s = image->size();
            if (s.width > 0 && s.height > 0 && s.width * s.height / 1024 / 1024 > 2.0) {
                double aspect = s.width / s.height;
                double width = std::sqrt(aspect * kMaximumPixels);
                image = UIImageResize::scaledImageToSize(*image, {width, width / aspect}, UIImageResize::AspectFit,
                                                         ui::InterpolationQuality::High, image->scale());
            }
        }
        // The page goes back to the main thread with the picture, never released here.
        ns::dispatch::async(ns::dispatch::mainQueue(),
                            [page = std::move(self), image] { page->pictureLoaded(image); });
    });
}

void BPGalleryPhotoView::pictureLoaded(const ns::Ref<ui::Image>& image) {
    // An unreadable file leaves an empty view over the preview, which stays visible.
    imageView_ = ns::make<ui::ImageView>(thumbnailView_->frame());
    imageView_->setImage(image);
    imageView_->setBackgroundColor(ui::Color::clearColor());
    imageView_->setOpaque(false);
    contentView_->insertSubviewAboveSubview(imageView_, thumbnailView_);
}

void BPGalleryPhotoView::setFrame(const ui::Rect& frame) {
    if (!imageURL_) {
        ui::ScrollView::setFrame(frame);
        return;
    }
    ui::Size page = bounds().size;
    ui::Point offset = contentOffset();
    ui::Point middle = contentView_->convertPointFromView({offset.x + page.width / 2, offset.y + page.height / 2}, this);
    ui::Float restore = zoomScale() <= minimumZoomScale() + FLT_EPSILON ? 0 : zoomScale();

    ui::ScrollView::setFrame(frame);
    setMaxMinZoomScalesForCurrentBounds();
    setZoomScale(std::clamp(restore, minimumZoomScale(), std::max(minimumZoomScale(), maximumZoomScale())));

    page = bounds().size;
    ui::Point back = contentView_->convertPointToView(middle, this);
    ui::Size content = contentSize();
    auto axis = [](ui::Float v, ui::Float contentLength, ui::Float pageLength) {
        ui::Float most = contentLength - pageLength;
        return most <= 0 ? 0 : std::clamp(v, ui::Float(0), most);
    };
    setContentOffset({axis(back.x - page.width / 2, content.width, page.width),
                      axis(back.y - page.height / 2, content.height, page.height)});
}
