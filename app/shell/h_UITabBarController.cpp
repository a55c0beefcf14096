/*
 * Answers both the older per-orientation question and the newer mask with the same two upright
 * orientations, whatever the device.
 */
#include "shell/h_UITabBarController.h"

bool h_UITabBarController::shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) {
    return o == ui::InterfaceOrientation::Portrait || o == ui::InterfaceOrientation::PortraitUpsideDown;
}

unsigned h_UITabBarController::supportedInterfaceOrientations() {
    return ui::InterfaceOrientationMaskPortrait | ui::InterfaceOrientationMaskPortraitUpsideDown;
}
