#pragma once
// The status-bar exchange of the news popup: the application's own calls are
// recorded as its choice; what the system shows is hidden while the popup wants
// it hidden, else the application's choice. The getter answers the
// application's choice throughout. Installed by the news module at load.
#include "uikit/Application.h"

class UIApplicationZeltoNews {
public:
    static void install();
    // The application's own choice (the system's state until it made one).
    static bool original_isStatusBarHidden();
    // The popup's wish; applied at once when it changed.
    static void ZeltoNews_hideStatusbar(bool hide, bool animated);
    static void ZeltoNews_updateStatusbarVisibility(ui::StatusBarAnimation animation);
    static void ZeltoNews_updateStatusbarVisibilityWithAnimation(bool animated);
    static void ZeltoNews_setStatusBarHidden(bool hidden, ui::StatusBarAnimation animation);
    static bool ZeltoNews_isStatusBarHidden();
    static bool popupWantsHidden();
};

// The first responder in the view's tree (the view itself first, then depth-first), or null.
ns::Ref<ui::View> ZeltoNewsFindFirstResponder_findFirstResponder(const ns::Ref<ui::View>& view);
