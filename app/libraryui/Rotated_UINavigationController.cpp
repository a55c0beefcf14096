/*
 * Answers the orientation mask and the older per-orientation question from the same iPad test, so
 * a change to one needs the same change in the other.
 */
#include "libraryui/Rotated_UINavigationController.h"

#include "uikit/Device.h"

unsigned Rotated_UINavigationController::supportedInterfaceOrientations() {
    return ui::Device::currentDevice()->isPad() ? ui::InterfaceOrientationMaskAll
                                                : ui::InterfaceOrientationMaskAllButUpsideDown;
}

bool Rotated_UINavigationController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) {
    return ui::Device::currentDevice()->isPad() || o != ui::InterfaceOrientation::PortraitUpsideDown;
}
