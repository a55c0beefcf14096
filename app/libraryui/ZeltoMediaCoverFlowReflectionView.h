#pragma once
// A cover picture with its mirrored reflection below it.
#include "uikit/ImageView.h"
#include "uikit/View.h"

class ZeltoMediaCoverFlowReflectionView : public ui::View {
public:
    // On systems 7.0 and later the view is 200 points taller than asked, to hold the reflection.
    explicit ZeltoMediaCoverFlowReflectionView(const ui::Rect& frame = ui::Rect());

    void setImage(const ns::Ref<ui::Image>& image);
    ns::Ref<ui::Image> image() const { return imageView_ ? imageView_->image() : nullptr; }
    void releaseAll();
    const ns::Ref<ui::ImageView>& imageView() const { return imageView_; }
    const ns::Ref<ui::ImageView>& reflectionImageView() const { return reflectionImageView_; }

private:
    ns::Ref<ui::ImageView> imageView_, reflectionImageView_;
};
