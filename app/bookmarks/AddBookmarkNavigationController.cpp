#include "bookmarks/AddBookmarkNavigationController.h"

#include "bookmarks/AddBookmarkViewController.h"
#include "bookmarks/Bookmark.h"

ns::Ref<AddBookmarkNavigationController> AddBookmarkNavigationController::initWithRootViewController(
    const ns::Ref<ui::ViewController>& vc, const std::string& title, const std::optional<std::string>& url) {
    auto nav = ns::make<AddBookmarkNavigationController>();
    auto bookmark = Bookmark::bookmarkWithName(title, url && !url->empty() ? *url : std::string("about:blank"));
    nav->pushViewController(ns::make<AddBookmarkViewController>(bookmark, nav->root()->lastRootFolderForAddBookmark()),
                            false);
    if (vc) vc->presentViewController(nav, true);
    return nav;
}
