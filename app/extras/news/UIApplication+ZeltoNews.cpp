#include "extras/news/UIApplication+ZeltoNews.h"

#include <optional>

#include "foundation/Singletons.h"
#include "uikit/View.h"

namespace {

// The associated values: the popup's wish and the application's own choice,
// and the marker set while the module itself calls the system.
struct StatusBarState : ns::Object {
    bool hideStatusbar = false;
    std::optional<bool> original;
    bool hooked = false;
};
StatusBarState& state() { return *ns::Singleton<StatusBarState>::get(); }

} // namespace

void UIApplicationZeltoNews::install() {
    // The application's choice so far: a first question while the popup is up
    // would otherwise take the popup's hidden bar for it.
    original_isStatusBarHidden();
    ui::Application::setStatusBarHooks(
        {[](ui::Application&, bool hidden, ui::StatusBarAnimation animation) {
             ZeltoNews_setStatusBarHidden(hidden, animation);
         },
         [](const ui::Application&) { return ZeltoNews_isStatusBarHidden(); }});
}

bool UIApplicationZeltoNews::popupWantsHidden() { return state().hideStatusbar; }

bool UIApplicationZeltoNews::original_isStatusBarHidden() {
    auto& s = state();
    if (!s.original) s.original = ui::Application::sharedApplication()->systemIsStatusBarHidden();
    return *s.original;
}

void UIApplicationZeltoNews::ZeltoNews_updateStatusbarVisibility(ui::StatusBarAnimation animation) {
    auto& s = state();
    bool hidden = s.hideStatusbar || original_isStatusBarHidden();
    s.hooked = true;
    ui::Application::sharedApplication()->systemSetStatusBarHidden(hidden, animation);
    s.hooked = false;
}

void UIApplicationZeltoNews::ZeltoNews_updateStatusbarVisibilityWithAnimation(bool animated) {
    ZeltoNews_updateStatusbarVisibility(animated ? ui::StatusBarAnimation::Fade : ui::StatusBarAnimation::None);
}

void UIApplicationZeltoNews::ZeltoNews_hideStatusbar(bool hide, bool animated) {
    auto& s = state();
    if (s.hideStatusbar == hide) return;
    s.hideStatusbar = hide;
    ZeltoNews_updateStatusbarVisibilityWithAnimation(animated);
}

void UIApplicationZeltoNews::ZeltoNews_setStatusBarHidden(bool hidden, ui::StatusBarAnimation animation) {
    auto& s = state();
    if (s.hooked) {
        ui::Application::sharedApplication()->systemSetStatusBarHidden(hidden, animation);
        return;
    }
    s.original = hidden;
    ZeltoNews_updateStatusbarVisibility(animation);
}

bool UIApplicationZeltoNews::ZeltoNews_isStatusBarHidden() { return original_isStatusBarHidden(); }

ns::Ref<ui::View> ZeltoNewsFindFirstResponder_findFirstResponder(const ns::Ref<ui::View>& view) {
    if (!view) return nullptr;
    if (view->isFirstResponder()) return view;
    for (auto& sub : view->subviews())
        if (auto found = ZeltoNewsFindFirstResponder_findFirstResponder(sub)) return found;
    return nullptr;
}
