// The list's search: the feed filtered by the search bar, and the library-wide search
// that the plain songs, albums and artists lists hand it to.
#include "libraryui/ZeltoMediaListController.h"

#include "libraryui/ZeltoMediaTableViewCell.h"
#include "uikit/Font.h"
#include "uikit/GraphicsContext.h"
#include "uikit/Image.h"
#include "uikit/Layer.h"
#include "uikit/Screen.h"

#include <algorithm>
#include <typeinfo>

#include "core/BPUtils.h"
#include "core/widgets/ZeltoMediaActionSheet.h"
#include "core/widgets/ZeltoMediaHud.h"
#include "foundation/Assert.h"
#include "foundation/Dispatch.h"
#include "foundation/Localized.h"
#include "foundation/Log.h"
#include "foundation/Properties.h"
#include "foundation/Strings.h"
#include "libraryui/MediaViewWithToolbar.h"
#include "libraryui/UITabBarController+HideTabbar.h"
#include "libraryui/ZeltoMediaAlbumsViewController.h"
#include "libraryui/ZeltoMediaIpodItemTableViewCell.h"
#include "libraryui/ZeltoMediaItemsViewController.h"
#include "libraryui/ZeltoMediaListTitles.h"
#include "libraryui/ZeltoMediaNowPlayingButton.h"
#include "libraryui/ZeltoMediaUITableViewHeaderFooterView.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaPlaylist.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "playerscreen/UIViewController+ZeltoMediaPlayerController.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"
#include "uikit/TabBarController.h"
#include "uikit/Window.h"

namespace {

std::string text(const std::string& s) { return ns::localized(s, "ZeltoMedia"); }

} // namespace

// Rebuilds what the table shows from allItems_: filter by search text, filter by add-mode choice,
// split into sections, size the checks, start or release the library-wide search, then refresh
// toolbar, footer and table. Later steps read what earlier ones leave, so the order matters.
void ZeltoMediaListController::update() {
    foldedSearch_ = ns::strings::fold(searchString_, true, false);
    if (!searchString_.empty() && filtersByShownTitle()) {
        // feedEntries_ matches allItems_ by position and points into the title cache, so typing
        // compares folded titles without looking them up again. Objects that aren't a
        // ZeltoMediaItem get null and stay visible whatever is typed.
        if (feedEntries_.size() != allItems_.size()) {
            feedEntries_.clear();
            feedEntries_.reserve(allItems_.size());
            for (auto& o : allItems_)
                feedEntries_.push_back(dynamic_cast<ZeltoMediaItem*>(o.get()) ? &titleEntry(o) : nullptr);
        }
        visibleItems_.clear();
        for (std::size_t n = 0; n < allItems_.size(); ++n)
            if (!feedEntries_[n] || feedEntries_[n]->folded.find(foldedSearch_) != std::string::npos)
                visibleItems_.push_back(allItems_[n]);
    } else if (!searchString_.empty()) {
        visibleItems_.clear();
        for (auto& o : allItems_)
            if (filterItem(o, searchString_)) visibleItems_.push_back(o);
    } else {
        visibleItems_ = allItems_;
    }
    if (mode_ == ZeltoMediaListControllerAddMode) {
        int filter = getAddModeFilter();
        if (filter != 0) {
            // Filter 1 keeps the objects that can't be deleted and filter 2 those that can: for 1
            // the right side of the comparison is false, so an object with allowDeleteForItem
            // false is kept.
            Objects kept;
            for (auto& o : visibleItems_)
                if (allowDeleteForItem(o) == (filter == 2)) kept.push_back(o);
            visibleItems_ = std::move(kept);
        }
    }
    // doNotClearCheckbox_ carries the checks over a reload after a screen was closed without Done.
    // A section whose length changed is still reset below, since a check belongs to a row number
    // and not to an object.
    if (!doNotClearCheckbox_) selectionChecks_.clear();
    refillAlphabetical();
    if (multiEditMode()) {
        for (auto& [key, objects] : sections_) {
            auto& checks = selectionChecks_[key];
            if (checks.size() != objects.size()) checks.assign(objects.size(), false);
        }
    }
    // Only the plain songs, albums and artists lists hand their searches to the library-wide search.
    const std::type_info& kind = typeid(*this);
    auto items = dynamic_cast<ZeltoMediaItemsViewController*>(this);
    // Comparing typeid matches the exact class, so a screen derived from one of these three keeps
    // its own filtering. A songs list that shows videos does too.
    globalSearchMode_ = kind == typeid(ZeltoMediaArtistsViewController) || kind == typeid(ZeltoMediaAlbumsViewController) ||
                        (kind == typeid(ZeltoMediaItemsViewController) && !items->videoList());
    if (globalSearchMode_ && !searchString_.empty() && tableView_) {
        if (!globalSearchController_) {
            globalSearchController_ = ZeltoMediaGlobalSearchController::make();
            globalSearchController_->setManagedTableView(tableView_);
            globalSearchController_->setNavigationController(navigationControllerRef());
            globalSearchController_->setTargetPlaylist(targetPlaylist_);
            globalSearchController_->setEditMode(mode_ == ZeltoMediaListControllerEditMode);
            globalSearchController_->setEditModeToolbar(toolbar_);
            globalSearchController_->setSelectDelegate(weakSelf<ZeltoMediaListController>());
            globalSearchController_->setFirstSectionType(items ? 2 : kind == typeid(ZeltoMediaAlbumsViewController) ? 1 : 0);
        }
        tableView_->setPopupDelegate(globalSearchController_);
        // Mode and toolbar can change while the search lives, so they are passed again on each
        // such update, ahead of the new filter text.
        globalSearchController_->setEditModeToolbar(toolbar_);
        globalSearchController_->setEditMode(mode_ == ZeltoMediaListControllerEditMode);
        globalSearchController_->setFilter(searchString_);
    } else {
        if (tableView_) tableView_->setPopupDelegate(weakSelf<ZeltoMediaListController>());
        releaseGlobalSearch();
        selectAllState_ = false;
    }
    if (mode_ != ZeltoMediaListControllerEditMode && !globalSearchController_) selectAllState_ = false;
    updateSearchbarPosition();
    updateMultiEditToolBarButtons();
    buildFooter();
    if (tableView_) tableView_->reloadData();
}

// Detaches the search from the table and from this list before letting it go. The local reference
// keeps it alive through both calls, while the member is already empty for code that tests it.
void ZeltoMediaListController::releaseGlobalSearch() {
    if (!globalSearchController_) return;
    auto search = std::move(globalSearchController_);
    search->setManagedTableView(nullptr);
    search->setSelectDelegate({});
}

// --- search bar ---

const ns::Ref<ui::SearchBar>& ZeltoMediaListController::searchBar() {
    // Built on first use, and again after viewDidUnload has dropped the old bar.
    if (!searchBar_) {
        searchBar_ = ns::make<ui::SearchBar>(ui::Rect(0, 0, 320, 44));
        searchBar_->setPlaceholder(text("Search"));
        searchBar_->setDelegate(weakSelf<ZeltoMediaListController>());
    }
    return searchBar_;
}

void ZeltoMediaListController::searchBarTextDidBeginEditing(ui::SearchBar& bar) {
    searchString_ = ns::strings::trimmingWhitespaceAndNewlines(bar.text());
    // Text of nothing but spaces counts as empty after trimming, so it gets the shadow as well.
    if (searchString_.empty()) ZeltoMediaGlobalSearchController::appleSearchShadow(tableView_);
    bar.setShowsCancelButton(true, true);
}

void ZeltoMediaListController::searchBarTextDidEndEditing(ui::SearchBar& bar) {
    ZeltoMediaGlobalSearchController::removeSearchShadow(tableView_);
    bar.setShowsCancelButton(false, true);
}

// lastSearchString_ keeps the raw text and searchString_ the trimmed one that update() filters by:
// a space typed after abc leaves the filter at abc.
void ZeltoMediaListController::textDidChange(ui::SearchBar& bar, const std::string&) {
    lastSearchString_ = bar.text();
    searchString_ = ns::strings::trimmingWhitespaceAndNewlines(bar.text());
    if (searchString_.empty()) ZeltoMediaGlobalSearchController::appleSearchShadow(tableView_);
    else ZeltoMediaGlobalSearchController::removeSearchShadow(tableView_);
    update();
}

void ZeltoMediaListController::searchBarCancelButtonClicked(ui::SearchBar& bar) {
    bar.setText("");
    // Called by hand so that the emptied text takes the same path as typing and update() brings
    // the full list back.
    textDidChange(bar, "");
    bar.searchField()->resignFirstResponder();
}

void ZeltoMediaListController::searchBarSearchButtonClicked(ui::SearchBar& bar) { bar.searchField()->resignFirstResponder(); }
