#pragma once
// One gallery page showing a picture the user can zoom and pan. It shows the
// prepared preview at the picture's full size scaled to fit; only when the user
// zooms in does it decode the picture itself (on a thread of its own, one decode
// at a time, reduced to about two megapixels) and lay it over the preview.
#include <memory>

#include "files/viewers/BPGalleryView.h"
#include "foundation/URL.h"
#include "uikit/Image.h"
#include "uikit/ImageView.h"
#include "uikit/ScrollView.h"

namespace ui {
class TapGestureRecognizer;
}

class BPGalleryPhotoView : public ui::ScrollView, public BPGalleryPage {
public:
    // Pictures above this many pixels are reduced after decoding.
    static constexpr double kMaximumPixels = 2097152;
    // How far past the fit the zoom must go before the picture is decoded.
    static constexpr double kLoadThreshold = 0.1;

    explicit BPGalleryPhotoView(const ui::Rect& frame = ui::Rect());
    ~BPGalleryPhotoView() override;

    int index() const override { return index_; }
    void setIndex(int index) override { index_ = index; }

    ui::Size size() const { return size_; }
    // Lays the content out for a picture of that pixel size and fits it.
    void setSize(ui::Size size);
    const ns::Ref<ns::URL>& imageURL() const { return imageURL_; }
    void setImageURL(const ns::Ref<ns::URL>& url) { imageURL_ = url; }
    ns::Ref<ui::Image> thumbnailImage() const { return thumbnailView_->image(); }
    void setThumbnailImage(const ns::Ref<ui::Image>& image) { thumbnailView_->setImage(image); }

    const ns::Ref<ui::View>& contentView() const { return contentView_; }
    const ns::Ref<ui::ImageView>& thumbnailView() const { return thumbnailView_; }
    // The decoded picture; null until it has been loaded.
    const ns::Ref<ui::ImageView>& imageView() const { return imageView_; }
    bool isLoading() const { return isLoading_; }

    // Minimum: the picture fits; maximum: 3 points per screen pixel, never below fit.
    void setMaxMinZoomScalesForCurrentBounds();
    void onDoubleTap();

    void layoutSubviews() override;
    // Keeps the same spot of the picture in the middle of the page.
    void setFrame(const ui::Rect& frame) override;

private:
    class ZoomEvents;
    void scrollViewDidZoom();
    void startLoading();
    void pictureLoaded(const ns::Ref<ui::Image>& image);

    int index_ = 0;
    ui::Size size_;
    ns::Ref<ns::URL> imageURL_;
    ns::Ref<ui::View> contentView_;
    ns::Ref<ui::ImageView> thumbnailView_;
    ns::Ref<ui::ImageView> imageView_;
    ns::Ref<ui::TapGestureRecognizer> doubleTap_;
    ns::Ref<ZoomEvents> zoomEvents_;
    bool isLoading_ = false;
};
