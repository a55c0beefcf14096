#include "core/categories/UINavigationController+swizzling.h"

#include "core/lock/BPPassLockViewController.h"
#include "foundation/Clock.h"
#include "foundation/Singletons.h"

namespace {
struct Stamps {
    double present = 0, push = 0;
};
Stamps& stamps() { return *ns::Singleton<Stamps>::get(); }

bool stampTest(double& stamp) {
    double now = ns::Clock::now();
    if (stamp != 0 && now - stamp < UINavigationControllerSwizzling::kGuardInterval) return false;
    stamp = now;
    return true;
}
} // namespace

bool UINavigationControllerGuard::disablePresentThroughoutAnimation() { return stampTest(stamps().present); }
bool UINavigationControllerGuard::canAnimate() { return stampTest(stamps().push); }
double UINavigationControllerGuard::presentStamp() { return stamps().present; }
double UINavigationControllerGuard::pushStamp() { return stamps().push; }

bool UINavigationControllerGuard::isLockScreen(const ui::ViewController& vc) {
    if (dynamic_cast<const BPPassLockViewController*>(&vc)) return true;
    if (auto* nav = dynamic_cast<const ui::NavigationController*>(&vc))
        if (auto top = nav->topViewController()) return dynamic_cast<BPPassLockViewController*>(top.get()) != nullptr;
    return false;
}

void UINavigationControllerSwizzling::load() {
    ui::NavigationHooks hooks = ui::NavigationController::hooks();
    hooks.shouldPresent = [](ui::NavigationController&, ui::ViewController& presented, bool) {
        if (UINavigationControllerGuard::isLockScreen(presented)) {
            // It still counts as a present, so a tap that follows it is held off.
            stamps().present = ns::Clock::now();
            return true;
        }
        return UINavigationControllerGuard::disablePresentThroughoutAnimation();
    };
    auto appearance = [](ui::NavigationController&, bool animated) {
        if (animated) UINavigationControllerGuard::disablePresentThroughoutAnimation();
    };
    hooks.willAppear = appearance;
    hooks.didAppear = appearance;
    hooks.shouldPush = [](ui::NavigationController&, ui::ViewController&, bool animated) {
        return !animated || UINavigationControllerGuard::canAnimate();
    };
    hooks.shouldPopToRoot = [](ui::NavigationController&, bool animated) {
        return !animated || UINavigationControllerGuard::canAnimate();
    };
    ui::NavigationController::setHooks(std::move(hooks));
}
