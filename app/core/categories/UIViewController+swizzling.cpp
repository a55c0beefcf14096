/*
 * Chooses one of two sets of view controller hooks by system version and installs it for the whole
 * process. load starts from the hooks in force, fills in those its branch needs and sets the
 * result, so the other hooks stay as they were.
 */
#include "core/categories/UIViewController+swizzling.h"

#include "core/categories/TDMemoryManagerForIOS6.h"
#include "uikit/Device.h"
#include "uikit/NavigationController.h"
#include "uikit/TabBar.h"
#include "uikit/TabBarController.h"

void UIViewControllerSwizzling::fixBars(ui::ViewController& vc) {
    // A controller may sit in a navigation controller, a tab bar controller, both or neither, so
    // each is tested by itself.
    if (auto* nav = vc.navigationController()) {
        nav->navigationBar()->setUserInteractionEnabled(true);
        nav->toolbar()->setUserInteractionEnabled(true);
        nav->navigationBar()->setTranslucent(false);
    }
    if (auto* tabs = vc.tabBarController()) tabs->tabBar()->setUserInteractionEnabled(true);
}

void UIViewControllerSwizzling::load() {
    auto hooks = ui::ViewController::hooks();
    if (ui::Device::currentDevice()->systemVersionNumber() < 7.0) {
        auto manager = TDMemoryManagerForIOS6::sharedManager();
        // The hooks outlive this call, so they hold the manager weakly: one that fires after the
        // manager is gone does nothing.
        ns::Weak<TDMemoryManagerForIOS6> weak = manager;
        hooks.created = [weak](ui::ViewController* vc) {
            if (auto m = weak.lock()) m->addObject(vc);
        };
        hooks.destroyed = [weak](ui::ViewController* vc) {
            if (auto m = weak.lock()) m->removeObject(vc);
        };
        // The controllers made before the manager.
        for (auto& vc : ui::ViewController::allViewControllers()) manager->addObject(vc.get());
    } else {
        hooks.beforeViewDidAppear = [](ui::ViewController& vc, bool) { fixBars(vc); };
    }
    ui::ViewController::setHooks(std::move(hooks));
}
