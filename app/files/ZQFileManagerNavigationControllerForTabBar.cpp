#include "files/ZQFileManagerNavigationControllerForTabBar.h"

#include "files/ZQFileManagerViewControllerNuvalk.h"
#include "foundation/Localized.h"
#include "uikit/Image.h"
#include "uikit/TabBarItem.h"

ZQFileManagerNavigationControllerForTabBar::ZQFileManagerNavigationControllerForTabBar() { localizeTab(); }

ZQFileManagerNavigationControllerForTabBar::ZQFileManagerNavigationControllerForTabBar(
    const ns::Ref<ui::ViewController>& root)
    : ui::NavigationController(root) {
    localizeTab();
}

ns::Ref<ZQFileManagerNavigationControllerForTabBar> ZQFileManagerNavigationControllerForTabBar::makeFilesTab() {
    auto root = ns::make<ZQFileManagerViewControllerNuvalk>(MDFolderViewController::nibName());
    root->setCurrentFolder(nullptr);
    return ns::make<ZQFileManagerNavigationControllerForTabBar>(root);
}

void ZQFileManagerNavigationControllerForTabBar::localizeTab() {
    tabBarItem()->setImage(ui::Image::imageNamed("tabbar/files.png"));
    tabBarItem()->setTitle(ns::localized("Files", "Trovane"));
}
