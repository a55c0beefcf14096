#include "files/MDSelectFolderNavigationController.h"

#include "files/MDSelectFolderController.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "uikit/NavigationBar.h"

void MDSelectFolderNavigationController::viewDidLoad() {
    ui::NavigationController::viewDidLoad();
    navigationBar()->setBarStyle(ui::BarStyle::Default);
    auto first = ns::make<MDSelectFolderController>(MDSelectFolderController::nibName());
    first->setFolderDelegate(weakSelf<MDSelectFolderNavigationController>());
    first->setFoldersToSkip(foldersToSkip_);
    pushViewController(first, false);
}

void MDSelectFolderNavigationController::folderSelected(const ns::Ref<ZeltoMediaFolder>& folder) {
    if (auto d = folderDelegate()) d->folderSelected(folder);
}
