#pragma once
// The navigation controller of the Downloads tab; the shell finds the tab by it.
#include "uikit/NavigationController.h"

class ZQDownloadsTabBarNavigationControllerViewController : public ui::NavigationController {
public:
    ZQDownloadsTabBarNavigationControllerViewController();
    explicit ZQDownloadsTabBarNavigationControllerViewController(const ns::Ref<ui::ViewController>& root);

    void localizeTab();
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
};
