#pragma once
// The Settings tab's navigation controller: its tab is titled "Settings" and it
// turns to every orientation.
#include "uikit/NavigationController.h"

class ZQSettingsNavigationControllerForTabBarViewController : public ui::NavigationController {
public:
    using ui::NavigationController::NavigationController;

    void localizeTab();
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override;
};
