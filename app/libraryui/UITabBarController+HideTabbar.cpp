#include "libraryui/UITabBarController+HideTabbar.h"

#include <vector>

#include "core/BPUtils.h"
#include "uikit/TabBar.h"
#include "uikit/View.h"

namespace UITabBarControllerHideTabbar {

namespace {

// The older look keeps the flag on the controller: the bar is moved, never hidden.
std::vector<std::pair<ns::Weak<ui::TabBarController>, bool>>& flags() {
    static std::vector<std::pair<ns::Weak<ui::TabBarController>, bool>> all;
    return all;
}

bool storedHidden(ui::TabBarController& c) {
    for (auto& [weak, hidden] : flags())
        if (weak.lock().get() == &c) return hidden;
    return false;
}

void storeHidden(ui::TabBarController& c, bool hidden) {
    auto& all = flags();
    std::erase_if(all, [](const auto& e) { return e.first.expired(); });
    for (auto& [weak, value] : all)
        if (weak.lock().get() == &c) {
            value = hidden;
            return;
        }
    all.emplace_back(c.weakSelf<ui::TabBarController>(), hidden);
}

// The view beside the bar that shows the selected controller.
ns::Ref<ui::View> contentView(ui::TabBarController& c) {
    auto bar = c.tabBar();
    auto holder = bar ? bar->superview() : nullptr;
    if (!holder) return nullptr;
    for (auto& v : holder->subviews())
        if (v != bar) return v;
    return nullptr;
}

void moveForOlderLook(ui::TabBarController& c, bool hidden) {
    if (storedHidden(c) == hidden) return;
    auto bar = c.tabBar();
    auto content = contentView(c);
    auto holder = bar ? bar->superview() : nullptr;
    if (!content || !holder) return;
    storeHidden(c, hidden);
    // The bar's own container: it sits below the status bar, so its bounds and not
    // the window's are the screen the bar moves off.
    ui::Rect reference = holder->bounds();
    auto o = c.interfaceOrientation();
    if (o == ui::InterfaceOrientation::LandscapeLeft || o == ui::InterfaceOrientation::LandscapeRight)
        reference = ui::Rect(reference.x(), reference.y(), reference.height(), reference.width());
    ui::Rect barFrame = bar->frame();
    if (hidden) {
        bar->setFrame(ui::Rect(barFrame.x(), reference.maxY(), barFrame.width(), barFrame.height()));
        content->setFrame(reference);
    } else {
        bar->setFrame(ui::Rect(barFrame.x(), reference.maxY() - barFrame.height(), barFrame.width(), barFrame.height()));
        ui::Rect f = content->frame();
        content->setFrame(ui::Rect(f.x(), f.y(), f.width(), reference.height() - barFrame.height()));
    }
}

} // namespace

bool isTabBarHidden(ui::TabBarController& c) {
    if (!BPUtils::isIOS7AndLater()) return storedHidden(c);
    return c.tabBar() && c.tabBar()->isHidden();
}

void setTabBarHidden(ui::TabBarController& c, bool hidden) {
    if (!BPUtils::isIOS7AndLater()) {
        moveForOlderLook(c, hidden);
        return;
    }
    if (c.isTabBarHiddenByApplication() == hidden && isTabBarHidden(c) == hidden) return;
    // The shown controller's view grows or shrinks by the bar's height with it.
    c.setTabBarHiddenByApplication(hidden);
}

void setTabBarHidden(ui::TabBarController& c, bool hidden, bool animated) {
    if (!animated) {
        setTabBarHidden(c, hidden);
        return;
    }
    auto weak = c.weakSelf<ui::TabBarController>();
    ui::View::animateWithDuration(0.3, 0, ui::ViewAnimationOptionBeginFromCurrentState, [weak, hidden] {
        if (auto t = weak.lock()) setTabBarHidden(*t, hidden);
    });
}

} // namespace UITabBarControllerHideTabbar
