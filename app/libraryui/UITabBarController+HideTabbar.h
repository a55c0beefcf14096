#pragma once
// Hiding the tab bar of a tab bar controller (the edit mode of the lists hides it).
#include "uikit/TabBarController.h"

namespace UITabBarControllerHideTabbar {
bool isTabBarHidden(ui::TabBarController& c);
void setTabBarHidden(ui::TabBarController& c, bool hidden);
void setTabBarHidden(ui::TabBarController& c, bool hidden, bool animated);
} // namespace UITabBarControllerHideTabbar
