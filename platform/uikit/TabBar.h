#pragma once
// The bar of tab items at the bottom of a tab bar controller: one button per item
// with its title, image and badge, the selected item, and the customizing mode in
// which items are rearranged.
#include <vector>

#include "uikit/Button.h"
#include "uikit/TabBarItem.h"
#include "uikit/View.h"

namespace ui {

class TabBar;

class TabBarDelegate {
public:
    virtual ~TabBarDelegate() = default;
    virtual void didSelectItem(TabBar&, TabBarItem&) {}
    virtual void willBeginCustomizingItems(TabBar&, const std::vector<ns::Ref<TabBarItem>>&) {}
    virtual void didBeginCustomizingItems(TabBar&, const std::vector<ns::Ref<TabBarItem>>&) {}
    virtual void willEndCustomizingItems(TabBar&, const std::vector<ns::Ref<TabBarItem>>&, bool) {}
    virtual void didEndCustomizingItems(TabBar&, const std::vector<ns::Ref<TabBarItem>>&, bool) {}
};

// The button of one tab item (title, image, badge).
class TabBarButton : public Button {
public:
    explicit TabBarButton(const ns::Ref<TabBarItem>& item);
    const ns::Ref<TabBarItem>& item() const { return item_; }
    const ns::Ref<Label>& badgeLabel() const { return badge_; }
    void refreshFromItem();
    void layoutSubviews() override;
    void drawRect(const Rect& rect) override;

private:
    ns::Ref<Color> titleInk(bool selected) const;
    ns::Ref<TabBarItem> item_;
    ns::Ref<Label> badge_;
};

class TabBar : public View {
public:
    explicit TabBar(const Rect& frame = Rect());
    ~TabBar() override;

    const std::vector<ns::Ref<TabBarItem>>& items() const { return items_; }
    void setItems(std::vector<ns::Ref<TabBarItem>> items, bool animated = false);
    const ns::Ref<TabBarItem>& selectedItem() const { return selected_; }
    void setSelectedItem(const ns::Ref<TabBarItem>& item);

    TabBarDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<TabBarDelegate>& d) { delegate_ = d; }

    void beginCustomizingItems(std::vector<ns::Ref<TabBarItem>> items);
    // True when the items changed since the customizing began.
    bool endCustomizingAnimated(bool animated);
    bool isCustomizing() const { return customizing_; }
    const std::vector<ns::Ref<TabBarItem>>& customizableItems() const { return customizable_; }

    const ns::Ref<Color>& selectedImageTintColor() const { return selectedTint_; }
    void setSelectedImageTintColor(const ns::Ref<Color>& c) { selectedTint_ = c; }
    const ns::Ref<Color>& barTintColor() const { return barTint_; }
    void setBarTintColor(const ns::Ref<Color>& c) { barTint_ = c; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool on) {
        translucent_ = on;
        setNeedsDisplay();
    }
    void setBackgroundImage(const ns::Ref<Image>& i) { background_ = i; }
    const ns::Ref<Image>& backgroundImage() const { return background_; }

    ns::Ref<TabBarButton> buttonForItem(const TabBarItem* item) const;
    // What a tap on an item's button does.
    void itemTapped(const ns::Ref<TabBarItem>& item);

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void drawRect(const Rect& rect) override;

private:
    std::vector<ns::Ref<TabBarItem>> items_, customizable_, itemsAtBegin_;
    std::vector<ns::Ref<TabBarButton>> buttons_;
    ns::Ref<TabBarItem> selected_;
    ns::Weak<TabBarDelegate> delegate_;
    bool customizing_ = false, translucent_ = false;
    ns::Ref<Color> selectedTint_, barTint_;
    ns::Ref<Image> background_;
};

} // namespace ui
