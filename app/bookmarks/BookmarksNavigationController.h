#pragma once
// The modal navigator of the bookmarks button: the current user's tree as a list
// per folder, with history and the editors pushed inside it. It forwards the
// chosen address to its bookmarks delegate.
#include "bookmarks/BookmarkTreeNavigator.h"
#include "bookmarks/BookmarksDelegate.h"

class BookmarksNavigationController : public BookmarkTreeNavigator, public BookmarksDelegate {
public:
    // initWithRootViewController:: makes the navigator and presents it over vc (it
    // does not become the root); the presentation keeps it alive.
    static ns::Ref<BookmarksNavigationController> initWithRootViewController(const ns::Ref<ui::ViewController>& vc);

    const ns::Weak<BookmarksDelegate>& bookmarksDelegate() const { return bookmarksDelegate_; }
    void setBookmarksDelegate(const ns::Weak<BookmarksDelegate>& delegate) { bookmarksDelegate_ = delegate; }

    void didSelectBookmarkWithUrl(const std::string& url) override;

private:
    ns::Weak<BookmarksDelegate> bookmarksDelegate_;
};
