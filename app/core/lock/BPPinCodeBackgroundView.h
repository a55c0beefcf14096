#pragma once
// The background picture of the lock layouts: at every layout it takes the image
// for the device, its screen and its orientation.
#include <string>

#include "uikit/ImageView.h"

class BPPinCodeBackgroundView : public ui::ImageView {
public:
    explicit BPPinCodeBackgroundView(const ui::Rect& frame = ui::Rect()) : ui::ImageView(frame) {}
    // The name of the image for the current device and orientation.
    static std::string imageNameForCurrentDevice();
    // The name of the image shown now ("" before the first layout).
    const std::string& imageName() const { return imageName_; }
    void layoutSubviews() override;

private:
    std::string imageName_;
};
