#pragma once
// An item of a tab bar: title, image, tag and an optional badge.
#include <optional>
#include <string>

#include "uikit/BarItem.h"

namespace ui {

enum class TabBarSystemItem {
    More,
    Favorites,
    Featured,
    TopRated,
    Recents,
    Contacts,
    History,
    Bookmarks,
    Search,
    Downloads,
    MostRecent,
    MostViewed,
};

class TabBarItem : public BarItem {
public:
    TabBarItem() = default;
    TabBarItem(std::string title, const ns::Ref<Image>& image, int tag);
    TabBarItem(TabBarSystemItem item, int tag);

    bool isSystemItem() const { return isSystem_; }
    TabBarSystemItem systemItem() const { return system_; }

    // No badge when empty.
    const std::optional<std::string>& badgeValue() const { return badge_; }
    void setBadgeValue(std::optional<std::string> b) {
        if (b && b->empty()) b.reset();
        badge_ = std::move(b);
        changed();
    }
    const ns::Ref<Image>& selectedImage() const { return selectedImage_; }
    void setFinishedSelectedImage(const ns::Ref<Image>& selected, const ns::Ref<Image>& unselected) {
        selectedImage_ = selected;
        unselectedImage_ = unselected;
        changed();
    }
    const ns::Ref<Image>& finishedUnselectedImage() const { return unselectedImage_; }
    void setSelectedImage(const ns::Ref<Image>& i) { selectedImage_ = i; }

private:
    bool isSystem_ = false;
    TabBarSystemItem system_ = TabBarSystemItem::More;
    std::optional<std::string> badge_;
    ns::Ref<Image> selectedImage_, unselectedImage_;
};

} // namespace ui
