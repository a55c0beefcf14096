/*
 * Shows an entered digit by swapping the marker's image instead of hiding the marker, and records
 * each image name so that the state can be read back. Layout and entry handling come from the base
 * class.
 */
#include "core/lock/BPPinCodeViewController_IOS7.h"

#include "core/categories/UIImage+ThemeSupport.h"

BPPinCodeViewController_IOS7::~BPPinCodeViewController_IOS7() = default;

void BPPinCodeViewController_IOS7::viewDidLoad() {
    BPPinCodeViewController::viewDidLoad();
    if (delete_) delete_->setTitle(text("Delete"));
}

void BPPinCodeViewController_IOS7::placeTitleLabel() {
    // In these two modes the title keeps the frame from loadView and is not moved onto the
    // passcode bar.
    if (type() == TypeLogin || type() == TypeSetNewFullScreen) return;
    BPPinCodeViewController::placeTitleLabel();
}

void BPPinCodeViewController_IOS7::showMarker(int index) {
    markerImageName_[index] = "Passcode_cell_dot";
    if (auto& s = stars_[index]) s->setImage(UIImageThemeSupport::imageNamed(markerImageName_[index]));
}

void BPPinCodeViewController_IOS7::hideMarker(int index) {
    markerImageName_[index] = "Passcode_button_empty";
    if (auto& s = stars_[index]) s->setImage(UIImageThemeSupport::imageNamed(markerImageName_[index]));
}

void BPPinCodeViewController_IOS7::hideAllMarkers() {
    for (int i = 0; i < kCodeLength; ++i) {
        markerImageName_[i] = "Passcode_button_empty-ios7";
        if (auto& s = stars_[i]) s->setImage(UIImageThemeSupport::imageNamed(markerImageName_[i]));
    }
}

bool BPPinCodeViewController_IOS7::isMarkerShown(int index) const {
    // The markers are never hidden here, so the recorded name tells whether a digit is shown, even
    // when no image view is loaded.
    return markerImageName_.at(index) == "Passcode_cell_dot";
}
