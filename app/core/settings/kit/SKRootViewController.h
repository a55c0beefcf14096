#pragma once
// The Settings tab: always exactly one screen to start with, the pane
// "Settings-Root", under the tab item "Settings".
#include "core/settings/panes/ZQSettingsNavigationControllerForTabBarViewController.h"

class SKRootViewController : public ZQSettingsNavigationControllerForTabBarViewController {
public:
    SKRootViewController();
};
