#pragma once
// The modal navigator of "Add bookmark": a new bookmark for the page, proposed
// in the folder used last; the tree is saved when the navigator closes.
#include <optional>
#include <string>

#include "bookmarks/BookmarkTreeNavigator.h"

class AddBookmarkNavigationController : public BookmarkTreeNavigator {
public:
    // initWithRootViewController:bookmarkTitle:bookmarkUrl:: makes the navigator
    // and presents it over vc.
    static ns::Ref<AddBookmarkNavigationController> initWithRootViewController(const ns::Ref<ui::ViewController>& vc,
                                                                              const std::string& title,
                                                                              const std::optional<std::string>& url);
};
