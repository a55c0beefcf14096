#pragma once
// The crop step of "Choose from Camera Roll": the picked picture with a square
// frame over it that the finger moves; Choose gives the square, Cancel nothing.
#include <functional>

#include "uikit/ImageView.h"
#include "uikit/Toolbar.h"
#include "uikit/ViewController.h"

class ZeltoMediaArtworkCropViewController : public ui::ViewController {
public:
    // cropRect in the picture's points.
    using Chosen = std::function<void(const ns::Ref<ui::Image>& edited, const ui::Rect& cropRect)>;
    ZeltoMediaArtworkCropViewController(ns::Ref<ui::Image> image, Chosen chosen, std::function<void()> cancelled);

    void loadView() override;
    void viewDidLayoutSubviews() override;

    void choose();
    void cancel();
    // The square, in the picture's points.
    ui::Rect cropRect() const;
    // Moves the square by a distance on the screen, kept inside the picture.
    void moveFrameBy(ui::Point screenDelta);
    const ns::Ref<ui::View>& frameView() const { return frame_; }

private:
    ui::Rect shownPicture() const; // where the picture lies in the view
    void placeFrame();

    ns::Ref<ui::Image> image_;
    Chosen chosen_;
    std::function<void()> cancelled_;
    ns::Ref<ui::ImageView> imageView_;
    ns::Ref<ui::View> frame_;
    ns::Ref<ui::Toolbar> toolbar_;
    // The square's offset along the picture's longer side, in picture points.
    ui::Float offset_ = -1;
    ui::Point panStart_;
    bool done_ = false;
};
