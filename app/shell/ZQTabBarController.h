#pragma once
// The window's root: the platform's tab bar controller with the application's
// five tabs (browser, downloads, files, playlists, settings), each tagged with
// its first position. The browser tab stays in place; the others may be rearranged.
#include "uikit/TabBarController.h"

class ZQTabBarController : public ui::TabBarController, public ui::TabBarControllerDelegate {
public:
    // Tags the tabs with their positions and sets the rearrangeable ones.
    virtual void setupViewControllers();

    // The download warnings are observed while the view is loaded.
    void viewDidLoad() override;
    void viewDidUnload() override;
};

// The product's tab bar controller; no behaviour of its own.
class ZQTabBarNuvalk : public ZQTabBarController {};
