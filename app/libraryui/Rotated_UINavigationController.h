#pragma once
// The navigation controller that carries the tag editor: every orientation on
// the iPad, all but upside-down portrait on the iPhone.
#include "uikit/NavigationController.h"

class Rotated_UINavigationController : public ui::NavigationController {
public:
    using ui::NavigationController::NavigationController;
    unsigned supportedInterfaceOrientations() override;
    bool shouldAutorotate() override { return true; }
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override;
};
