#include "core/widgets/UIAlertView+Blocks.h"

namespace {
std::string trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}
} // namespace

UIAlertViewBlocks::UIAlertViewBlocks(std::string title, std::string message, std::optional<std::string> cancelTitle)
    : ui::AlertView(std::move(title), std::move(message), {}, std::move(cancelTitle)) {}

ns::Ref<UIAlertViewBlocks> UIAlertViewBlocks::initWithTitle(const std::string& title, const std::string& message,
                                                            const ns::Ref<RIButtonItem>& cancelButtonItem,
                                                            const std::vector<ns::Ref<RIButtonItem>>& otherButtonItems) {
    auto alert = ns::make<UIAlertViewBlocks>(
        title, message, cancelButtonItem ? std::optional<std::string>(cancelButtonItem->label()) : std::nullopt);
    for (auto& item : otherButtonItems) alert->addButtonWithTitle(item->label());
    if (cancelButtonItem) alert->items_.push_back(cancelButtonItem);
    alert->items_.insert(alert->items_.end(), otherButtonItems.begin(), otherButtonItems.end());
    alert->setDelegate(ns::Weak<ui::AlertViewDelegate>(alert));
    return alert;
}

int UIAlertViewBlocks::addButtonItem(const ns::Ref<RIButtonItem>& item) {
    int index = addButtonWithTitle(item->label());
    items_.push_back(item);
    return index;
}

void UIAlertViewBlocks::didDismissWithButtonIndex(ui::AlertView&, int index) {
    auto keep = self<UIAlertViewBlocks>();
    auto items = std::move(items_);
    items_.clear();
    if (index < 0 || index >= static_cast<int>(items.size())) return;
    auto& item = items[index];
    std::optional<std::string> text, second;
    auto style = alertViewStyle();
    if (style != ui::AlertViewStyle::Default) {
        if (auto f = textFieldAtIndex(0)) text = trimmed(f->text());
        if (style == ui::AlertViewStyle::LoginAndPasswordInput)
            if (auto f = textFieldAtIndex(1)) second = f->text();
    }
    if (text && item->actionWithText()) return item->actionWithText()(*text, second);
    if (item->action()) item->action()();
}
