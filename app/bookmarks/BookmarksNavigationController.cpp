#include "bookmarks/BookmarksNavigationController.h"

#include "bookmarks/BookmarksViewController.h"

ns::Ref<BookmarksNavigationController> BookmarksNavigationController::initWithRootViewController(
    const ns::Ref<ui::ViewController>& vc) {
    auto nav = ns::make<BookmarksNavigationController>();
    nav->pushViewController(ns::make<BookmarksViewController>(nav->root()), false);
    nav->setToolbarHidden(false, false);
    if (vc) vc->presentViewController(nav, true);
    return nav;
}

void BookmarksNavigationController::didSelectBookmarkWithUrl(const std::string& url) {
    if (auto d = bookmarksDelegate_.lock()) d->didSelectBookmarkWithUrl(url);
}
