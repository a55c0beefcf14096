#pragma once
// Shows an image (or its highlighted one) placed by the content mode; a list of
// images can be "animated" (the state is kept, the first image is shown).
#include <vector>

#include "uikit/View.h"

namespace ui {

class ImageView : public View {
public:
    explicit ImageView(const Rect& frame = Rect());
    // Sized to the image.
    explicit ImageView(const ns::Ref<Image>& image, const ns::Ref<Image>& highlightedImage = nullptr);

    const ns::Ref<Image>& image() const { return image_; }
    void setImage(const ns::Ref<Image>& i);
    const ns::Ref<Image>& highlightedImage() const { return highlightedImage_; }
    void setHighlightedImage(const ns::Ref<Image>& i);
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool on);
    const std::vector<ns::Ref<Image>>& animationImages() const { return animationImages_; }
    void setAnimationImages(std::vector<ns::Ref<Image>> images) { animationImages_ = std::move(images); }
    const std::vector<ns::Ref<Image>>& highlightedAnimationImages() const { return highlightedAnimationImages_; }
    void setHighlightedAnimationImages(std::vector<ns::Ref<Image>> images) {
        highlightedAnimationImages_ = std::move(images);
    }
    double animationDuration() const { return animationDuration_; }
    void setAnimationDuration(double d) { animationDuration_ = d; }
    int animationRepeatCount() const { return repeatCount_; }
    void setAnimationRepeatCount(int n) { repeatCount_ = n; }
    void startAnimating();
    void stopAnimating() { animating_ = false; }
    bool isAnimating() const { return animating_; }

    // The image shown now.
    ns::Ref<Image> displayedImage() const;
    Size sizeThatFits(Size size) const override;
    void drawRect(const Rect& rect) override;

private:
    ns::Ref<Image> image_, highlightedImage_;
    std::vector<ns::Ref<Image>> animationImages_, highlightedAnimationImages_;
    double animationDuration_ = 0;
    int repeatCount_ = 0;
    bool highlighted_ = false, animating_ = false;
};

} // namespace ui
