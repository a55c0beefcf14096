#include "system/SystemScreens.h"

#include "uikit/Window.h"

namespace sys {

ns::Ref<ui::ViewController> topPresenter() {
    auto window = ui::Window::keyWindow();
    if (!window) return nullptr;
    auto vc = window->rootViewController();
    while (vc && vc->presentedViewController()) vc = vc->presentedViewController();
    return vc;
}

bool presentSystemScreen(const ns::Ref<ui::ViewController>& vc) {
    auto top = topPresenter();
    if (!top || !vc) return false;
    top->presentViewController(vc, true);
    return true;
}

void dismissSystemScreen(const ns::Ref<ui::ViewController>& vc) {
    if (!vc) return;
    if (auto presenter = vc->presentingViewController())
        if (presenter->presentedViewController() == vc) presenter->dismissViewControllerAnimated(true);
}

} // namespace sys
