#pragma once
// A record of the action sheet on screen, so that the application can dismiss it
// when it goes to the background, when the lock screen appears or when a
// settings screen rotates. The record does not keep the sheet alive.
#include "uikit/ActionSheet.h"

class UIActionSheetSwizzling {
public:
    // Every show records the sheet; its dismissal clears the record (once at start-up).
    static void load();
};

class UIActionSheetCategory {
public:
    static ns::Ref<ui::ActionSheet> visibleActionSheet();
    static void setVisibleActionSheet(const ns::Ref<ui::ActionSheet>& sheet);
    // With needReplace, stores sheet and returns it; else returns the record.
    static ns::Ref<ui::ActionSheet> visibleActionSheet(const ns::Ref<ui::ActionSheet>& sheet, bool needReplace);
    // Dismisses the recorded sheet with its cancel index, then tells its delegate
    // actionSheetCancel. Nothing when no sheet is recorded.
    static void dismissVisibleActionSheetAnimated(bool animated);
};
