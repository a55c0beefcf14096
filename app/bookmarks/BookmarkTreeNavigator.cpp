#include "bookmarks/BookmarkTreeNavigator.h"

#include "bookmarks/BrowserCurrentUserID.h"
#include "core/ZQAppNotifications.h"

BookmarkTreeNavigator::BookmarkTreeNavigator() {
    observer_ = ns::NotificationCenter::defaultCenter().addObserver(
        didEnterBackgroundNotification, ns::Value(), [this](const ns::Notification&) { didEnterBackground(); });
    root_ = ns::make<Bookmarks>(BrowserCurrentUserID());
}

BookmarkTreeNavigator::~BookmarkTreeNavigator() { ns::NotificationCenter::defaultCenter().removeObserver(observer_); }

void BookmarkTreeNavigator::didEnterBackground() {
    if (hideOnBackground_) dismissViewControllerAnimated(false);
}

void BookmarkTreeNavigator::viewWillDisappear(bool animated) {
    ui::NavigationController::viewWillDisappear(animated);
    // The screen on top commits its edits first, as it does on the device.
    if (auto top = topViewController(); top && top->isViewLoaded()) top->beginAppearanceTransition(false, animated);
    // A failed save is not reported: the tree in memory goes with the navigator.
    root_->save();
}

ns::Ref<Bookmarks> BookmarkTreeNavigator::rootOf(const ui::ViewController& vc) {
    auto nav = std::dynamic_pointer_cast<BookmarkTreeNavigator>(vc.navigationControllerRef());
    return nav ? nav->root() : nullptr;
}
