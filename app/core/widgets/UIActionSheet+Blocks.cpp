#include "core/widgets/UIActionSheet+Blocks.h"

#include "foundation/Dispatch.h"
#include "uikit/Application.h"

UIActionSheetBlocks::UIActionSheetBlocks(std::string title) : ui::ActionSheet(std::move(title)) {}

UIActionSheetBlocks::~UIActionSheetBlocks() {
    stopObserving();
}

ns::Ref<UIActionSheetBlocks> UIActionSheetBlocks::initWithTitle(
    const std::string& title, const ns::Ref<RIButtonItem>& cancelButtonItem,
    const ns::Ref<RIButtonItem>& destructiveButtonItem, const std::vector<ns::Ref<RIButtonItem>>& otherButtonItems) {
    auto sheet = ns::make<UIActionSheetBlocks>(title);
    sheet->setDelegate(ns::Weak<ui::ActionSheetDelegate>(sheet));
    for (auto& item : otherButtonItems) sheet->addButtonItem(item);
    if (destructiveButtonItem) sheet->setDestructiveButtonIndex(sheet->addButtonItem(destructiveButtonItem));
    if (cancelButtonItem) sheet->setCancelButtonIndex(sheet->addButtonItem(cancelButtonItem));
    ns::Weak<UIActionSheetBlocks> weak = sheet;
    sheet->observer_ = ns::NotificationCenter::defaultCenter().addObserver(
        ui::ApplicationDidChangeStatusBarOrientationNotification, ns::Value(), [weak](const ns::Notification&) {
            auto s = weak.lock();
            if (!s || !s->orientationAction_) return;
            // The sheet lives until its action ran.
            ns::dispatch::after(0.1, ns::dispatch::mainQueue(), [s] {
                if (s->orientationAction_) s->orientationAction_();
            });
        });
    return sheet;
}

int UIActionSheetBlocks::addButtonItem(const ns::Ref<RIButtonItem>& item) {
    int index = addButtonWithTitle(item->label());
    items_.push_back(item);
    return index;
}

void UIActionSheetBlocks::stopObserving() {
    if (observer_) ns::NotificationCenter::defaultCenter().removeObserver(observer_);
    observer_ = 0;
}

void UIActionSheetBlocks::didDismissWithButtonIndex(ui::ActionSheet&, int index) {
    auto keep = self<UIActionSheetBlocks>();
    stopObserving();
    auto items = std::move(items_);
    auto dismissal = std::move(dismissalAction_);
    items_.clear();
    dismissalAction_ = nullptr;
    orientationAction_ = nullptr;
    if (index >= 0 && index < static_cast<int>(items.size()) && items[index]->action()) items[index]->action()();
    if (dismissal) dismissal();
}
