#include "shell/ZQTabBarController.h"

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
