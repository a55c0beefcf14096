#include "shell/ZQTabBarController.h"

#include "foundation/Notification.h"
#include "shell/ZQTabBarController+DownloadWarnings.h"
#include "uikit/TabBarItem.h"

void ZQTabBarController::setupViewControllers() {
    const auto& roots = viewControllers();
    std::vector<ns::Ref<ui::ViewController>> rearrangeable;
    for (std::size_t i = 0; i < roots.size(); ++i) {
        roots[i]->tabBarItem()->setTag(static_cast<int>(i));
        if (i > 0) rearrangeable.push_back(roots[i]);
    }
    setCustomizableViewControllers(rearrangeable);
}

void ZQTabBarController::viewDidLoad() {
    ui::TabBarController::viewDidLoad();
    ZQTabBarControllerDownloadWarnings::addObservers(self());
}

void ZQTabBarController::viewDidUnload() {
    ns::NotificationCenter::defaultCenter().removeObserver(this);
    ui::TabBarController::viewDidUnload();
}
