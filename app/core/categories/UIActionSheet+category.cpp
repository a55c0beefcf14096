#include "core/categories/UIActionSheet+category.h"

#include "foundation/Singletons.h"

namespace {
struct SheetRecord {
    ns::Weak<ui::ActionSheet> visible;
};
SheetRecord& record() { return *ns::Singleton<SheetRecord>::get(); }

ns::Ref<ui::ActionSheet> refOf(ui::ActionSheet& sheet) {
    return std::static_pointer_cast<ui::ActionSheet>(sheet.shared_from_this());
}
} // namespace

void UIActionSheetSwizzling::load() {
    ui::ActionSheet::Hooks hooks;
    hooks.willShow = [](ui::ActionSheet& sheet) { UIActionSheetCategory::setVisibleActionSheet(refOf(sheet)); };
    hooks.willDismiss = [](ui::ActionSheet& sheet) {
        if (UIActionSheetCategory::visibleActionSheet().get() == &sheet)
            UIActionSheetCategory::setVisibleActionSheet(nullptr);
    };
    ui::ActionSheet::setHooks(std::move(hooks));
}

ns::Ref<ui::ActionSheet> UIActionSheetCategory::visibleActionSheet(const ns::Ref<ui::ActionSheet>& sheet,
                                                                   bool needReplace) {
    if (needReplace) {
        record().visible = sheet;
        return sheet;
    }
    return record().visible.lock();
}

ns::Ref<ui::ActionSheet> UIActionSheetCategory::visibleActionSheet() { return visibleActionSheet(nullptr, false); }

void UIActionSheetCategory::setVisibleActionSheet(const ns::Ref<ui::ActionSheet>& sheet) {
    visibleActionSheet(sheet, true);
}

void UIActionSheetCategory::dismissVisibleActionSheetAnimated(bool animated) {
    auto sheet = visibleActionSheet();
    if (!sheet) return;
    sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), animated);
    if (auto* d = sheet->delegate()) d->actionSheetCancel(*sheet);
}
