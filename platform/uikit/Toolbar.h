#pragma once
// A bar of bar button items; flexible spaces share the room the others leave.
#include <map>
#include <vector>

#include "uikit/BarButtonItem.h"
#include "uikit/NavigationBar.h"
#include "uikit/View.h"

namespace ui {

class Toolbar : public View {
public:
    explicit Toolbar(const Rect& frame = Rect());
    ~Toolbar() override;

    const std::vector<ns::Ref<BarButtonItem>>& items() const { return items_; }
    void setItems(std::vector<ns::Ref<BarButtonItem>> items, bool animated = false);
    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle s) {
        barStyle_ = s;
        setNeedsDisplay();
    }
    const ns::Ref<Color>& barTintColor() const { return barTint_; }
    void setBarTintColor(const ns::Ref<Color>& c) { barTint_ = c; }
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool on) {
        translucent_ = on;
        setNeedsDisplay();
    }
    void setBackgroundImage(const ns::Ref<Image>& image) { background_ = image; }
    const ns::Ref<Image>& backgroundImage() const { return background_; }

    // The view standing for an item (null for spaces).
    ns::Ref<View> viewForItem(const BarButtonItem* item) const;

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void drawRect(const Rect& rect) override;

private:
    void rebuild();
    std::vector<ns::Ref<BarButtonItem>> items_;
    std::map<const BarButtonItem*, ns::Ref<View>> views_;
    BarStyle barStyle_ = BarStyle::Default;
    ns::Ref<Color> barTint_;
    ns::Ref<Image> background_;
    bool translucent_ = false;
};

// The button a bar shows for an item without a custom view (also used by toolbars).
// On a toolbar the older look's icon items stand bare, without the bordered shape.
ns::Ref<Button> makeBarItemButton(const ns::Ref<BarButtonItem>& item, bool onToolbar = false);

} // namespace ui
