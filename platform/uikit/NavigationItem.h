#pragma once
// What a navigation bar shows for one controller: title or title view, prompt,
// back item, left and right items.
#include <functional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "uikit/BarButtonItem.h"

namespace ui {

class View;

class NavigationItem : public ns::Object {
public:
    NavigationItem() = default;
    explicit NavigationItem(std::string title) : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    void setTitle(std::string t);
    const ns::Ref<View>& titleView() const { return titleView_; }
    void setTitleView(const ns::Ref<View>& v);
    const std::string& prompt() const { return prompt_; }
    void setPrompt(std::string p);

    // The item shown on the bar as "back" when another item is pushed above this one.
    const ns::Ref<BarButtonItem>& backBarButtonItem() const { return back_; }
    void setBackBarButtonItem(const ns::Ref<BarButtonItem>& b);
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool h, bool animated = false);
    bool leftItemsSupplementBackButton() const { return supplementBack_; }
    void setLeftItemsSupplementBackButton(bool on);

    ns::Ref<BarButtonItem> leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
    void setLeftBarButtonItem(const ns::Ref<BarButtonItem>& item, bool animated = false);
    ns::Ref<BarButtonItem> rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
    void setRightBarButtonItem(const ns::Ref<BarButtonItem>& item, bool animated = false);
    const std::vector<ns::Ref<BarButtonItem>>& leftBarButtonItems() const { return left_; }
    void setLeftBarButtonItems(std::vector<ns::Ref<BarButtonItem>> items, bool animated = false);
    const std::vector<ns::Ref<BarButtonItem>>& rightBarButtonItems() const { return right_; }
    void setRightBarButtonItems(std::vector<ns::Ref<BarButtonItem>> items, bool animated = false);

    // The bar showing the item relays out when it changes.
    void setChangeHandler(std::function<void()> h) { onChange_ = std::move(h); }

private:
    void changed() {
        if (onChange_) onChange_();
    }
    std::string title_, prompt_;
    ns::Ref<View> titleView_;
    ns::Ref<BarButtonItem> back_;
    bool hidesBack_ = false;
    bool supplementBack_ = false;
    std::vector<ns::Ref<BarButtonItem>> left_, right_;
    std::function<void()> onChange_;
};

} // namespace ui
