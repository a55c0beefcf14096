#include "core/settings/panes/ZQSettingsNavigationControllerForTabBarViewController.h"

#include "foundation/Localized.h"
#include "uikit/TabBarItem.h"

void ZQSettingsNavigationControllerForTabBarViewController::localizeTab() {
    if (auto item = tabBarItem()) item->setTitle(ns::localized("Settings", "Trovane"));
}

bool ZQSettingsNavigationControllerForTabBarViewController::shouldAutorotateToInterfaceOrientation(
    ui::InterfaceOrientation) {
    return true;
}
