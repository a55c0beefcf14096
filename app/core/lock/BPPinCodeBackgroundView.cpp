/*
 * Picks a background image name from the device idiom, the orientation and the screen height, and
 * loads the picture during layout only when that name differs from the one shown.
 */
#include "core/lock/BPPinCodeBackgroundView.h"

#include "core/categories/UIImage+ThemeSupport.h"
#include "uikit/Device.h"
#include "uikit/Screen.h"

std::string BPPinCodeBackgroundView::imageNameForCurrentDevice() {
    auto device = ui::Device::currentDevice();
    if (device->userInterfaceIdiom() == ui::UserInterfaceIdiom::Pad) {
        auto o = device->orientation();
        // Any other orientation, such as lying flat, falls through to the upright iPad image.
        if (o == ui::DeviceOrientation::LandscapeLeft || o == ui::DeviceOrientation::LandscapeRight)
            return "Passcode_background-iPad-landscape";
        return "Passcode_background-iPad";
    }
    if (ui::Screen::mainScreen()->bounds().size.height == 568) return "Passcode_background-iphone5";
    return "Passcode_background";
}

void BPPinCodeBackgroundView::layoutSubviews() {
    ui::ImageView::layoutSubviews();
    std::string name = imageNameForCurrentDevice();
    // Repeated layouts with the same name skip the image lookup; the first one gets through
    // because imageName_ starts empty.
    if (name == imageName_) return;
    imageName_ = name;
    setImage(UIImageThemeSupport::imageNamed(name));
}
