#pragma once
// The bar at the top of a navigation controller: a stack of navigation items,
// showing the top item's title (or title view), its left and right items and a
// back button titled after the item below it.
#include <map>
#include <vector>

#include "uikit/Button.h"
#include "uikit/NavigationItem.h"
#include "uikit/View.h"

namespace ui {

class NavigationBar;

enum class BarStyle { Default = 0, Black = 1, BlackTranslucent = 2 };
enum class BarMetrics { Default, LandscapePhone };

class NavigationBarDelegate {
public:
    virtual ~NavigationBarDelegate() = default;
    virtual bool shouldPushItem(NavigationBar&, NavigationItem&) { return true; }
    virtual void didPushItem(NavigationBar&, NavigationItem&) {}
    virtual bool shouldPopItem(NavigationBar&, NavigationItem&) { return true; }
    virtual void didPopItem(NavigationBar&, NavigationItem&) {}
};

class NavigationBar : public View {
public:
    explicit NavigationBar(const Rect& frame = Rect());
    ~NavigationBar() override;

    const std::vector<ns::Ref<NavigationItem>>& items() const { return items_; }
    void setItems(std::vector<ns::Ref<NavigationItem>> items, bool animated = false);
    void pushNavigationItem(const ns::Ref<NavigationItem>& item, bool animated = false);
    ns::Ref<NavigationItem> popNavigationItemAnimated(bool animated = false);
    ns::Ref<NavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
    ns::Ref<NavigationItem> backItem() const {
        return items_.size() < 2 ? nullptr : items_[items_.size() - 2];
    }

    NavigationBarDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<NavigationBarDelegate>& d) { delegate_ = d; }
    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle s) { barStyle_ = s; }
    const ns::Ref<Color>& barTintColor() const { return barTint_; }
    void setBarTintColor(const ns::Ref<Color>& c) { barTint_ = c; }
    bool isTranslucent() const { return translucent_; }
    // The controller's content moves under the bar or below it: its container lays out again.
    void setTranslucent(bool on) {
        if (translucent_ == on) return;
        translucent_ = on;
        if (View* s = superviewPtr()) s->setNeedsLayout();
    }
    void setBackgroundImage(const ns::Ref<Image>& image, BarMetrics metrics = BarMetrics::Default);
    ns::Ref<Image> backgroundImage(BarMetrics metrics = BarMetrics::Default) const;
    const ns::Value& titleTextAttributes() const { return titleAttributes_; }
    void setTitleTextAttributes(ns::Value v) { titleAttributes_ = std::move(v); }

    // What the bar shows now (for the screen dump and the test driver).
    ns::Ref<Button> backButton() const { return backButton_; }
    const ns::Ref<Label>& titleLabel() const { return titleLabel_; }
    // The views of the shown bar button items, left ones then right ones.
    std::vector<ns::Ref<View>> itemViews() const;
    // The view that stands for an item while it is shown.
    ns::Ref<View> viewForItem(const BarButtonItem* item) const;
    // The back button's tap: asks the delegate, then pops the top item.
    void backButtonTapped();

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void drawRect(const Rect& rect) override;

private:
    void rebuild();
    ns::Ref<View> makeItemView(const ns::Ref<BarButtonItem>& item);

    std::vector<ns::Ref<NavigationItem>> items_;
    ns::Weak<NavigationBarDelegate> delegate_;
    BarStyle barStyle_ = BarStyle::Default;
    ns::Ref<Color> barTint_;
    bool translucent_;
    std::map<BarMetrics, ns::Ref<Image>> backgrounds_;
    ns::Value titleAttributes_;
    ns::Ref<Button> backButton_;
    ns::Ref<Label> titleLabel_;
    ns::Ref<View> titleView_;
    std::vector<std::pair<ns::Ref<BarButtonItem>, ns::Ref<View>>> left_, right_;
    std::map<const BarButtonItem*, ns::Ref<View>> viewCache_;
};

} // namespace ui
