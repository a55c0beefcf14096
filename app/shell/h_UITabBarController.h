#pragma once
// A tab bar controller that stays upright: portrait and upside down only. The
// library's content screen uses it.
#include "uikit/TabBarController.h"

class h_UITabBarController : public ui::TabBarController {
public:
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation o) override;
    unsigned supportedInterfaceOrientations() override;
};
