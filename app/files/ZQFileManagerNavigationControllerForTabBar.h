#pragma once
// The Files tab: a stack of folder screens, its tab item titled "Files".
#include "uikit/NavigationController.h"

class ZQFileManagerNavigationControllerForTabBar : public ui::NavigationController {
public:
    ZQFileManagerNavigationControllerForTabBar();
    explicit ZQFileManagerNavigationControllerForTabBar(const ns::Ref<ui::ViewController>& root);
    // The Files tab as the application builds it: the product's screen on the root folder.
    static ns::Ref<ZQFileManagerNavigationControllerForTabBar> makeFilesTab();
    void localizeTab();
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
};
