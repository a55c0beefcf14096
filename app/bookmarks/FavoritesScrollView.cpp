#include "bookmarks/FavoritesScrollView.h"

#include <cmath>

#include "bookmarks/Bookmark.h"
#include "bookmarks/Bookmarks.h"
#include "bookmarks/BrowserCurrentUserID.h"
#include "bookmarks/FavoritesFolder.h"
#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "uikit/Application.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Color.h"
#include "uikit/Image.h"
#include "uikit/NavigationItem.h"
#include "uikit/PanGestureRecognizer.h"
#include "uikit/Screen.h"
#include "uikit/TableViewCell.h"
#include "uikit/TapGestureRecognizer.h"

namespace {

bool isPortrait() {
    auto o = ui::Application::sharedApplication()->statusBarOrientation();
    return o == ui::InterfaceOrientation::Portrait || o == ui::InterfaceOrientation::PortraitUpsideDown;
}

struct Geometry {
    ui::Float step, firstX, firstY, row;
};

Geometry geometry() {
    if (BPUtils::isIPad()) return {128, 64, 95, 121};
    if (isPortrait()) return {76, 38, 63, 105};
    return {80, 40, 63, 105};
}

// The portrait flag last laid out, shared by every dial; neither value at start.
int lastPortrait = -1;

} // namespace

FavoritesScrollView::FavoritesScrollView(const ui::Rect& frame) : ui::ScrollView(frame) {
    setMultipleTouchEnabled(false);
    setBackgroundColor(ui::Color::clearColor());
    setBounces(true);
    setScrollsToTop(false);
    setScrollEnabled(true);
    setShowsHorizontalScrollIndicator(false);
    setShowsVerticalScrollIndicator(true);
}

void FavoritesScrollView::wire() {
    if (wired_) return;
    wired_ = true;
    auto me = self<FavoritesScrollView>();
    setDelegate(ns::Weak<ui::ScrollViewDelegate>(std::static_pointer_cast<ui::ScrollViewDelegate>(me)));
    ns::Weak<FavoritesScrollView> weak = me;
    addGestureRecognizer(ns::make<ui::TapGestureRecognizer>(me, [weak](ns::Object*) {
        if (auto v = weak.lock()) v->actionClick();
    }));
}

ns::Ref<Bookmarks> FavoritesScrollView::bookmarks() { return ns::make<Bookmarks>(BrowserCurrentUserID()); }

int FavoritesScrollView::countInRow() {
    const int n = int(std::floor(std::floor(frame().size.width) / geometry().step));
    return n < 1 ? 1 : n;
}

ui::Float FavoritesScrollView::rowHeight() { return geometry().row; }

ui::Point FavoritesScrollView::centerForViewWithTag(int tag) {
    const Geometry g = geometry();
    const int n = countInRow();
    const float margin = float((frame().size.width - n * g.step) / 2);
    return ui::Point{margin + g.firstX + (tag % n) * g.step, g.firstY + (tag / n) * g.row};
}

void FavoritesScrollView::update() {
    wire();
    clear();
    auto tree = bookmarks();
    favoriteBookmarks_ = tree->favoritesFolder();
    contentSubview_.clear();
    const int count = favoriteBookmarks_ ? int(favoriteBookmarks_->count()) : 0;
    const auto [first, inView] = tagRange();
    (void)first;
    isCachingEnabled_ = inView < count;
    for (int i = 0; i < count; ++i) addFavoriteWithTag(i);
    renewSubviewsPosition(false);
    setTransform(ui::AffineTransform::scale(0.95, 0.95));
    ui::View::animateWithDuration(0.25, [this] { setTransform(ui::AffineTransform()); });
}

ns::Ref<FavoritesItemView> FavoritesScrollView::addFavoriteWithTag(int tag) {
    if (!favoriteBookmarks_ || tag < 0 || std::size_t(tag) >= favoriteBookmarks_->count()) return nullptr;
    auto item = favoriteBookmarks_->objectAtIndex(std::size_t(tag));
    ns::Ref<FavoritesItemView> tile;
    if (auto folder = std::dynamic_pointer_cast<Folder>(item)) {
        auto v = ns::make<FavoritesFolderView>();
        v->setFolder(folder);
        tile = v;
    } else if (auto bookmark = std::dynamic_pointer_cast<Bookmark>(item)) {
        auto v = ns::make<FavoritesBookmarkView>();
        v->setFavicon(bookmark->favicon());
        v->setName(bookmark->name());
        v->setUrl(bookmark->url());
        tile = v;
    }
    if (!tile) return nullptr;
    tile->setDelegate(this);
    tile->setTag(tag);
    tile->setCenter(centerForViewWithTag(tag));
    addSubview(tile);
    contentSubview_.push_back(tile);
    return tile;
}

void FavoritesScrollView::clear() {
    favoriteBookmarks_.reset();
    for (auto& v : contentSubview_) v->removeFromSuperview();
    contentSubview_.clear();
    movableView_ = nullptr;
    isCachingEnabled_ = false;
    setContentSize(bounds().size);
}

void FavoritesScrollView::renewSubviewsPosition(bool animated) {
    auto place = [this] {
        for (auto& v : contentSubview_)
            if (v.get() != movableView_) v->setCenter(centerForViewWithTag(v->tag()));
        const std::size_t count = favoriteBookmarks_ ? favoriteBookmarks_->count() : 0;
        const int n = countInRow();
        const ui::Float rows = std::ceil(ui::Float(count) / n);
        setContentSize(ui::Size{bounds().size.width, std::max(bounds().size.height + 0.5, rowHeight() * rows + 10)});
    };
    if (animated)
        ui::View::animateWithDuration(0.25, 0, ui::ViewAnimationOptionBeginFromCurrentState, place);
    else
        place();
}

void FavoritesScrollView::layoutSubviews() {
    ui::ScrollView::layoutSubviews();
    if (BPUtils::isIPad() && superview() && frame() != superview()->bounds()) setFrame(superview()->bounds());
    if (isCachingEnabled_) renewContentSubview();
    const int portrait = isPortrait() ? 1 : 0;
    if (portrait != lastPortrait) {
        lastPortrait = portrait;
        renewSubviewsPosition(false);
    }
}

std::pair<int, int> FavoritesScrollView::tagRange() {
    const int count = favoriteBookmarks_ ? int(favoriteBookmarks_->count()) : 0;
    const ui::Float half = rowHeight() / 2;
    int first = -1, n = 0;
    for (int t = 0; t < count; ++t) {
        const ui::Float d = centerForViewWithTag(t).y - contentOffset().y;
        if (d + half > 0 && d - half < frame().size.height) {
            if (first < 0) first = t;
            ++n;
        }
    }
    return first < 0 ? std::pair{0, 0} : std::pair{first, n};
}

void FavoritesScrollView::renewContentSubview() {
    const auto [first, count] = tagRange();
    std::vector<ns::Ref<FavoritesItemView>> kept;
    for (auto& v : contentSubview_) {
        // The dragged tile stays whatever its row.
        if ((v->tag() >= first && v->tag() < first + count) || v.get() == movableView_) kept.push_back(v);
        else v->removeFromSuperview();
    }
    contentSubview_ = std::move(kept);
    for (int t = first; t < first + count; ++t) {
        bool exists = false;
        for (auto& v : contentSubview_) exists = exists || v->tag() == t;
        if (!exists) addFavoriteWithTag(t);
    }
}

int FavoritesScrollView::tagForPoint(ui::Point p) {
    int best = -1;
    ui::Float bestDy = 0, bestDx = 0;
    for (auto& v : contentSubview_) {
        const ui::Point c = v.get() == movableView_ ? centerForViewWithTag(v->tag()) : v->center();
        const ui::Float dy = std::fabs(c.y - p.y), dx = std::fabs(c.x - p.x);
        if (best < 0 || dy < bestDy || (dy == bestDy && dx < bestDx)) {
            best = v->tag();
            bestDy = dy;
            bestDx = dx;
        }
    }
    const ui::Float height = movableView_ ? movableView_->frame().size.height : FavoritesItemView::tileSize().height;
    if (best < 0 || bestDy > height) return favoriteBookmarks_ ? int(favoriteBookmarks_->count()) - 1 : 0;
    return best;
}

void FavoritesScrollView::actionClick() {
    if (favoritesDelegate_) favoritesDelegate_->didReturnFavorites();
}

void FavoritesScrollView::scrollViewWillBeginDragging(ui::ScrollView&) { favoritesScrollWillBeginDragging(); }

void FavoritesScrollView::favoritesScrollWillBeginDragging() {
    if (favoritesDelegate_) favoritesDelegate_->favoritesScrollWillBeginDragging();
}

void FavoritesScrollView::didSelectFavoritesWithUrl(const std::string& url) {
    if (favoritesDelegate_) favoritesDelegate_->didSelectFavoritesWithUrl(url);
}

void FavoritesScrollView::didSelectFolder(const ns::Ref<Folder>& folder) {
    favoritesTableViewController_ = ns::make<FavoritesTableViewController>(folder);
    favoritesTableViewController_->setFavoritesDelegate(this);
    folderNavigationController_ = ns::make<ui::NavigationController>(favoritesTableViewController_);
    folderNavigationController_->setDelegate(
        ns::Weak<ui::NavigationControllerDelegate>(std::static_pointer_cast<ui::NavigationControllerDelegate>(self<FavoritesScrollView>())));
    ns::Weak<FavoritesScrollView> weak = self<FavoritesScrollView>();
    auto back = ui::BarButtonItem::withTitle(ns::localized("Favorites", "BPBrowser"), ui::BarButtonItemStyle::Bordered,
                                             self<FavoritesScrollView>(), [weak](ns::Object*) {
                                                 if (auto v = weak.lock()) v->backAction();
                                             });
    favoritesTableViewController_->navigationItem()->setLeftBarButtonItem(back);
    auto main = ns::make<ui::ViewController>();
    main->view()->addSubview(folderNavigationController_->view());
    folderNavigationController_->view()->setFrame(main->view()->bounds());
    folderNavigationController_->view()->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth |
                                                             ui::ViewAutoresizingFlexibleHeight);
    main->addChildViewController(folderNavigationController_);
    mainViewController_ = main;
    if (favoritesDelegate_) favoritesDelegate_->pushViewController(main);
}

void FavoritesScrollView::backAction() {
    if (auto main = mainViewController_.lock())
        if (auto nav = main->navigationController()) nav->popViewControllerAnimated(true);
}

void FavoritesScrollView::didSelectSubFolder(const ns::Ref<Folder>& folder) {
    if (!folderNavigationController_) return;
    auto list = ns::make<FavoritesTableViewController>(folder);
    list->setFavoritesDelegate(this);
    folderNavigationController_->pushViewController(list, true);
}

ns::Ref<ui::GestureRecognizer> FavoritesScrollView::favoritesEdgePanGestureRecognizer() {
    if (!folderNavigationController_) return nullptr;
    // The back swipe from the screen's edge, where the platform gives one.
    for (auto& g : folderNavigationController_->view()->gestureRecognizers())
        if (dynamic_cast<ui::PanGestureRecognizer*>(g.get())) return g;
    return nullptr;
}

void FavoritesScrollView::didShowViewController(ui::NavigationController& nav, ui::ViewController&, bool) {
    const std::size_t k = nav.viewControllers().size();
    if (favoritesDelegate_)
        if (auto outer = favoritesDelegate_->favoritesEdgePanGestureRecognizer()) outer->setEnabled(k < 2);
    if (auto inner = favoritesEdgePanGestureRecognizer()) inner->setEnabled(k >= 2);
}

void FavoritesScrollView::didBeginMoveFavoritesView(FavoritesItemView& view, ui::Point) {
    bringSubviewToFront(view.self<FavoritesItemView>());
    movableView_ = &view;
}

void FavoritesScrollView::didMoveFavoritesView(FavoritesItemView& view, ui::Point point) {
    if (!favoriteBookmarks_) return;
    view.setCenter(point);
    const int t = tagForPoint(point);
    const int from = view.tag();
    if (t != from && t >= 0) {
        favoriteBookmarks_->moveObjectAtIndex(std::size_t(from), std::size_t(t));
        for (auto& v : contentSubview_) {
            if (v.get() == &view) continue;
            if (v->tag() > from && v->tag() <= t) v->setTag(v->tag() - 1);
            else if (v->tag() >= t && v->tag() < from) v->setTag(v->tag() + 1);
        }
        view.setTag(t);
    }
    renewSubviewsPosition(true);
}

void FavoritesScrollView::didEndMoveFavoritesView(FavoritesItemView& view, ui::Point) {
    if (movableView_ == &view) movableView_ = nullptr;
    if (favoriteBookmarks_) {
        auto tree = bookmarks();
        if (auto stored = tree->favoritesFolder()) {
            stored->removeAllObjects();
            stored->addObjectsFromArray(favoriteBookmarks_->content());
            tree->save();
        }
    }
    renewSubviewsPosition(true);
}

FavoritesTableViewController::FavoritesTableViewController(const ns::Ref<Folder>& folder) : folder_(folder) {}

void FavoritesTableViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    setTitle(folder_ ? folder_->name() : "");
}

int FavoritesTableViewController::numberOfRowsInSection(ui::TableView&, int) { return folder_ ? int(folder_->count()) : 0; }

ns::Ref<ui::TableViewCell> FavoritesTableViewController::cellForRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier("FavoritesCell");
    if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "FavoritesCell");
    auto item = folder_->objectAtIndex(std::size_t(ip.row()));
    if (auto f = std::dynamic_pointer_cast<Folder>(item)) {
        cell->textLabel()->setText(f->name());
        cell->imageView()->setImage(ui::Image::imageNamed("browser/bookmarks/folder"));
        cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    } else if (auto b = std::dynamic_pointer_cast<Bookmark>(item)) {
        cell->textLabel()->setText(b->name());
        cell->imageView()->setImage(ui::Image::imageNamed("browser/bookmarks/bookmark"));
        cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    }
    return cell;
}

void FavoritesTableViewController::didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    if (!favoritesDelegate_ || !folder_) return;
    auto item = folder_->objectAtIndex(std::size_t(ip.row()));
    if (auto f = std::dynamic_pointer_cast<Folder>(item)) favoritesDelegate_->didSelectSubFolder(f);
    else if (auto b = std::dynamic_pointer_cast<Bookmark>(item)) favoritesDelegate_->didSelectFavoritesWithUrl(b->url());
}

void FavoritesTableViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
    if (favoritesDelegate_) favoritesDelegate_->favoritesScrollWillBeginDragging();
}

void BPFavoritesViewController::loadView() {
    auto dial = ns::make<FavoritesScrollView>(ui::Screen::mainScreen()->applicationFrame());
    dial->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    setView(dial);
}

BPFavoritesNavigationController::BPFavoritesNavigationController(const ns::Ref<ui::ViewController>& root)
    : ui::NavigationController(root) {
    // The dial's bar is transparent and takes no room.
    setNavigationBarHidden(true);
}

ns::Ref<FavoritesScrollView> BPFavoritesNavigationController::favoritesScrollView() {
    if (viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<FavoritesScrollView>(viewControllers().front()->view());
}
