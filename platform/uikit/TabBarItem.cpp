#include "uikit/TabBarItem.h"

namespace ui {

TabBarItem::TabBarItem(std::string title, const ns::Ref<Image>& image, int tag) {
    BarItem::setTitle(std::move(title));
    BarItem::setImage(image);
    setTag(tag);
}

TabBarItem::TabBarItem(TabBarSystemItem item, int tag) : isSystem_(true), system_(item) {
    static const char* titles[] = {"More",     "Favorites", "Featured",  "Top Rated",   "Recents",     "Contacts",
                                   "History",  "Bookmarks", "Search",    "Downloads",   "Most Recent", "Most Viewed"};
    BarItem::setTitle(titles[int(item)]);
    setTag(tag);
}

} // namespace ui
