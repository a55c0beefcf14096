#include "libraryui/UITabBarController+HideTabbar.h"

#include "uikit/TabBar.h"
#include "uikit/View.h"

namespace UITabBarControllerHideTabbar {

bool isTabBarHidden(ui::TabBarController& c) { return c.tabBar() && c.tabBar()->isHidden(); }

void setTabBarHidden(ui::TabBarController& c, bool hidden) {
    if (c.isTabBarHiddenByApplication() == hidden && isTabBarHidden(c) == hidden) return;
    // The shown controller's view grows or shrinks by the bar's height with it.
    c.setTabBarHiddenByApplication(hidden);
}

void setTabBarHidden(ui::TabBarController& c, bool hidden, bool animated) {
    if (!animated) {
        setTabBarHidden(c, hidden);
        return;
    }
    auto weak = c.weakSelf<ui::TabBarController>();
    ui::View::animateWithDuration(0.3, [weak, hidden] {
        if (auto t = weak.lock()) setTabBarHidden(*t, hidden);
    });
}

} // namespace UITabBarControllerHideTabbar
