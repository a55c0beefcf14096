#include "downloads/ui/ZQDownloadsTabBarNavigationControllerViewController.h"

#include "foundation/Localized.h"
#include "uikit/Image.h"
#include "uikit/TabBarItem.h"

ZQDownloadsTabBarNavigationControllerViewController::ZQDownloadsTabBarNavigationControllerViewController() {
    localizeTab();
}

ZQDownloadsTabBarNavigationControllerViewController::ZQDownloadsTabBarNavigationControllerViewController(
    const ns::Ref<ui::ViewController>& root)
    : ui::NavigationController(root) {
    localizeTab();
}

void ZQDownloadsTabBarNavigationControllerViewController::localizeTab() {
    auto item = tabBarItem();
    item->setImage(ui::Image::imageNamed("tabbar/downloads.png"));
    item->setTitle(ns::localized("Downloads", "Trovane"));
}
