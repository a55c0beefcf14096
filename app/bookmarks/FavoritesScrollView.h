#pragma once
// The favorites dial: a scrolling grid of tiles, one per item of the current
// user's favorites folder. A tap opens a bookmark or lists a folder; a long
// press drags a tile to a new place, and the new order is saved.
#include <vector>

#include "bookmarks/FavoritesBookmarkView.h"
#include "bookmarks/FavoritesFolderView.h"
#include "bookmarks/Folder.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/NavigationController.h"
#include "uikit/ScrollView.h"
#include "uikit/TableViewController.h"

class Bookmarks;
class FavoritesTableViewController;

// What the dial asks of the page view.
class FavoritesScrollViewDelegate {
public:
    virtual ~FavoritesScrollViewDelegate() = default;
    virtual void favoritesScrollWillBeginDragging() = 0;
    virtual void didReturnFavorites() = 0;
    virtual void didSelectFavoritesWithUrl(const std::string& url) = 0;
    virtual void pushViewController(const ns::Ref<ui::ViewController>& controller) = 0;
    virtual ns::Ref<ui::GestureRecognizer> favoritesEdgePanGestureRecognizer() = 0;
};

class FavoritesScrollView : public ui::ScrollView,
                            public ui::ScrollViewDelegate,
                            public FavoritesBookmarkViewDelegate,
                            public FavoritesFolderViewDelegate,
                            public ui::NavigationControllerDelegate {
public:
    explicit FavoritesScrollView(const ui::Rect& frame = ui::Rect());

    FavoritesScrollViewDelegate* favoritesDelegate() const { return favoritesDelegate_; }
    void setFavoritesDelegate(FavoritesScrollViewDelegate* d) { favoritesDelegate_ = d; }
    const ns::Ref<Folder>& favoriteBookmarks() const { return favoriteBookmarks_; }
    const std::vector<ns::Ref<FavoritesItemView>>& contentSubview() const { return contentSubview_; }
    const ns::Ref<ui::NavigationController>& folderNavigationController() const { return folderNavigationController_; }

    void update();
    void clear();
    // A new tree of the current user.
    ns::Ref<Bookmarks> bookmarks();
    int countInRow();
    ui::Point centerForViewWithTag(int tag);
    int tagForPoint(ui::Point p);
    void renewSubviewsPosition(bool animated = false);
    // (first, count) of the tiles whose rows are in view.
    std::pair<int, int> tagRange();
    // Keeps tiles only for the items in view (when not all fit).
    void renewContentSubview();
    bool isCachingEnabled() const { return isCachingEnabled_; }
    ns::Ref<FavoritesItemView> addFavoriteWithTag(int tag);
    void actionClick();
    void layoutSubviews() override;

    void scrollViewWillBeginDragging(ui::ScrollView&) override;
    void favoritesScrollWillBeginDragging() override;
    void didSelectFavoritesWithUrl(const std::string& url) override;
    void didSelectFolder(const ns::Ref<Folder>& folder) override;
    void didSelectSubFolder(const ns::Ref<Folder>& folder) override;
    void backAction();
    void didBeginMoveFavoritesView(FavoritesItemView& view, ui::Point point) override;
    void didMoveFavoritesView(FavoritesItemView& view, ui::Point point) override;
    void didEndMoveFavoritesView(FavoritesItemView& view, ui::Point point) override;
    ns::Ref<ui::GestureRecognizer> favoritesEdgePanGestureRecognizer();
    void didShowViewController(ui::NavigationController& nav, ui::ViewController& vc, bool animated) override;

private:
    ui::Float rowHeight();
    void wire();
    FavoritesScrollViewDelegate* favoritesDelegate_ = nullptr;
    ns::Ref<Folder> favoriteBookmarks_;
    ns::Ref<ui::NavigationController> folderNavigationController_;
    ns::Weak<ui::ViewController> mainViewController_;
    ns::Ref<FavoritesTableViewController> favoritesTableViewController_;
    std::vector<ns::Ref<FavoritesItemView>> contentSubview_;
    FavoritesItemView* movableView_ = nullptr;
    bool isCachingEnabled_ = false;
    bool wired_ = false;
};

// The list of one folder's items, opened from the dial.
class FavoritesTableViewController : public ui::TableViewController {
public:
    explicit FavoritesTableViewController(const ns::Ref<Folder>& folder);
    const ns::Ref<Folder>& folder() const { return folder_; }
    FavoritesScrollView* favoritesDelegate() const { return favoritesDelegate_; }
    void setFavoritesDelegate(FavoritesScrollView* d) { favoritesDelegate_ = d; }

    void viewWillAppear(bool animated) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void scrollViewWillBeginDragging(ui::ScrollView&) override;

private:
    ns::Ref<Folder> folder_;
    FavoritesScrollView* favoritesDelegate_ = nullptr;
};

// Root of the dial's navigation.
class BPFavoritesViewController : public ui::ViewController {
public:
    void loadView() override;
};

// The dial's navigation controller; its bar is transparent and takes no height.
class BPFavoritesNavigationController : public ui::NavigationController {
public:
    explicit BPFavoritesNavigationController(const ns::Ref<ui::ViewController>& root);
    // The root controller's view when it is a dial.
    ns::Ref<FavoritesScrollView> favoritesScrollView();
};
