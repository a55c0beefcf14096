#include "uikit/NavigationItem.h"

namespace ui {

void NavigationItem::setTitle(std::string t) {
    title_ = std::move(t);
    changed();
}
void NavigationItem::setTitleView(const ns::Ref<View>& v) {
    titleView_ = v;
    changed();
}
void NavigationItem::setPrompt(std::string p) {
    prompt_ = std::move(p);
    changed();
}
void NavigationItem::setBackBarButtonItem(const ns::Ref<BarButtonItem>& b) {
    back_ = b;
    changed();
}
void NavigationItem::setHidesBackButton(bool h, bool) {
    hidesBack_ = h;
    changed();
}
void NavigationItem::setLeftItemsSupplementBackButton(bool on) {
    supplementBack_ = on;
    changed();
}
void NavigationItem::setLeftBarButtonItem(const ns::Ref<BarButtonItem>& item, bool) {
    left_.clear();
    if (item) left_.push_back(item);
    changed();
}
void NavigationItem::setRightBarButtonItem(const ns::Ref<BarButtonItem>& item, bool) {
    right_.clear();
    if (item) right_.push_back(item);
    changed();
}
void NavigationItem::setLeftBarButtonItems(std::vector<ns::Ref<BarButtonItem>> items, bool) {
    left_ = std::move(items);
    changed();
}
void NavigationItem::setRightBarButtonItems(std::vector<ns::Ref<BarButtonItem>> items, bool) {
    right_ = std::move(items);
    changed();
}

} // namespace ui
