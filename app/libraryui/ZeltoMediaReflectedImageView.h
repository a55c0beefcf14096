#pragma once
// A cover resting on the bottom edge of the view with a fading mirror image of
// its lowest part under it.
#include "uikit/ImageView.h"

class ZeltoMediaReflectedImageView : public ui::View {
public:
    explicit ZeltoMediaReflectedImageView(const ui::Rect& frame = ui::Rect());

    const ns::Ref<ui::Image>& image() const { return image_; }
    void setImage(const ns::Ref<ui::Image>& image);
    bool scaleImage() const { return scaleImage_; }
    void setScaleImage(bool on) { scaleImage_ = on; setNeedsLayout(); }
    float reflectionVal() const { return reflectionVal_; }
    void setReflectionVal(float v);
    float reflectionYOffset() const { return reflectionYOffset_; }
    void setReflectionYOffset(float v) { reflectionYOffset_ = v; setNeedsLayout(); }
    float reflectionAlpha() const { return float(relflectionView_->alpha()); }
    void setReflectionAlpha(float a) { relflectionView_->setAlpha(a); }
    const ns::Ref<ui::ImageView>& imageView() const { return imageView_; }
    const ns::Ref<ui::ImageView>& reflectionView() const { return relflectionView_; }

    void layoutSubviews() override;

    // The aspect-fit size of an image iw x ih in a box bw x bh; zero when any is 0.
    static ui::Size aspectFitSize(ui::Float iw, ui::Float ih, ui::Float bw, ui::Float bh);
    // The mirror of the lowest h pixels of the view's image as drawn in its bounds,
    // opaque where it touches the image and fading out; null for h = 0.
    static ns::Ref<ui::Image> reflectedImage(ui::ImageView& view, unsigned h);

private:
    ns::Ref<ui::Image> image_;
    ns::Ref<ui::ImageView> imageView_;
    ns::Ref<ui::ImageView> relflectionView_;
    bool scaleImage_ = false;
    float reflectionVal_ = 0.25f;
    float reflectionYOffset_ = 1.0f;
};
