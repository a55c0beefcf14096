/*
 * Builds the settings tab: loads the root pane, hands it to the navigation controller as its first
 * screen and sets the tab item. rootScreen() is a free function because its result is an argument
 * of the base constructor, which runs before this object's own members can be used. If the pane
 * fails to load, the reason is logged and an empty titled screen takes its place.
 */
#include "core/settings/kit/SKRootViewController.h"

#include "core/settings/panes/SKSettingsViewController.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "uikit/Image.h"
#include "uikit/TabBarItem.h"

namespace {

ns::Ref<ui::ViewController> rootScreen() {
    // The root pane names SKSettingsViewController; touching its services keeps
    // that class (and its registration) in the program.
    (void)SKSettingsViewController::Services::shared();
    ns::Error error;
    ns::Ref<ui::ViewController> screen = SKViewController::viewControllerWithContentsOfFile("Settings-Root", nullptr,
                                                                                          nullptr, &error);
    if (!screen) {
        ns::log("settings: the root pane cannot be shown: {}", error.localizedDescription());
        screen = ns::make<ui::ViewController>();
        screen->setTitle(ns::localized("Settings", "Trovane"));
    }
    return screen;
}

} // namespace

SKRootViewController::SKRootViewController() : ZQSettingsNavigationControllerForTabBarViewController(rootScreen()) {
    std::string title = ns::localized("Settings", "Trovane");
    setTitle(title);
    setTabBarItem(ns::make<ui::TabBarItem>(title, ui::Image::imageNamed("tabbar/settings"), 0));
}
