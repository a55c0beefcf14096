#pragma once
// A modal navigator holding its own copy of the current user's bookmark tree:
// it saves the tree whenever it is about to disappear and, when asked to, closes
// without animation as the application enters the background. The bookmarks
// navigator and the add-bookmark navigator are both one.
#include "bookmarks/Bookmarks.h"
#include "foundation/Notification.h"
#include "uikit/NavigationController.h"

class BookmarkTreeNavigator : public ui::NavigationController {
public:
    BookmarkTreeNavigator();
    ~BookmarkTreeNavigator() override;

    const ns::Ref<Bookmarks>& root() const { return root_; }
    bool hideOnBackground() const { return hideOnBackground_; }
    void setHideOnBackground(bool hide) { hideOnBackground_ = hide; }

    void didEnterBackground();
    void viewWillDisappear(bool animated) override;
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }

    // The tree of the navigator that holds vc; nil outside one.
    static ns::Ref<Bookmarks> rootOf(const ui::ViewController& vc);

private:
    ns::Ref<Bookmarks> root_;
    bool hideOnBackground_ = false;
    ns::NotificationCenter::Token observer_ = 0;
};
