#pragma once
// The navigation controller that hosts the "Save to..." dialog and its folder screens.
#include "uikit/NavigationController.h"

class BPDownloadSaveToNavigationController : public ui::NavigationController {
public:
    using ui::NavigationController::NavigationController;
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }
};
