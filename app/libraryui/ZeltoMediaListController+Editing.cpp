// The list's editing: edit mode, selection, deleting, adding to a playlist, the tag
// editor, and the cells' own editing.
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

// --- editing ---

void ZeltoMediaListController::actionEnterEditmode() {
    if (mode_ != ZeltoMediaListControllerDefaultMode && mode_ != ZeltoMediaListControllerEditMode) return;
    auto visible = tableView_ ? tableView_->indexPathsForVisibleRows() : std::vector<ns::IndexPath>{};
    std::optional<ns::IndexPath> first = visible.empty() ? std::nullopt : std::optional<ns::IndexPath>(visible.front());
    setMode(mode_ == ZeltoMediaListControllerEditMode ? ZeltoMediaListControllerDefaultMode : ZeltoMediaListControllerEditMode);
    // The noted row may be gone by now: section 0 has no rows in edit mode, so a list that had the
    // extra cell (0, 0) on top fails the test 0 < 0 and isn't scrolled. A noted row also implies
    // that tableView_ exists.
    if (first && first->section() < tableView_->numberOfSections() &&
        first->row() < tableView_->numberOfRowsInSection(first->section()))
        tableView_->scrollToRowAtIndexPath(*first, ui::TableViewScrollPosition::Top, false);
}

// Leaves edit mode through the toggle, so it relies on the list being in edit mode; from default
// mode the same call would enter it.
void ZeltoMediaListController::actionCancelEditmode() {
    if (tableView_) tableView_->reloadData();
    actionEnterEditmode();
}

// Flips the check of the tapped row. Table section 0 holds the extra cells, so section n maps to
// sectionsKeys_[n - 1]; at() would throw for section 0, which didSelectRowAtIndexPath handles
// before calling this. The row isn't redrawn here, as that caller reloads the table.
void ZeltoMediaListController::processEditClickAtIndexPath(const ns::IndexPath& ip) {
    auto& key = sectionsKeys_.at(ip.section() - 1);
    auto& checks = selectionChecks_[key];
    if (ip.row() < int(checks.size())) checks[ip.row()] = !checks[ip.row()];
    updateMultiEditToolBarButtons();
}

// The check settings are written in edit mode and outside it, because a dequeued cell can still
// carry those of its last use.
void ZeltoMediaListController::postConfigureCell(ui::TableViewCell& cell, const ns::IndexPath& ip) {
    if (!multiEditMode()) return;
    auto row = dynamic_cast<ZeltoMediaTableViewCell*>(&cell);
    if (!row) return;
    row->setDoNotShowCheck(false);
    bool edit = mode_ == ZeltoMediaListControllerEditMode;
    row->setCheckMode(edit);
    if (edit) {
        auto& checks = selectionChecks_[sectionsKeys_.at(ip.section() - 1)];
        // update() sizes the checks to the rows of the sections it fills; a section refilled
        // without that step would trip this.
        NS_ASSERT(ip.row() < int(checks.size()));
        row->setIsChecked(checks[ip.row()]);
    }
    if (auto editable = dynamic_cast<ZeltoMediaEditableTableViewCell*>(&cell)) editable->setDisableTextEdit(true);
}

// Pairs a section's checks with its objects row by row. Keys left over from an earlier fill and
// checks past the end of a section are skipped. The result follows the order of selectionChecks_,
// which need not be the order on screen.
ZeltoMediaListController::Objects ZeltoMediaListController::currentlySelectedItems() const {
    Objects out;
    for (auto& [key, checks] : selectionChecks_) {
        auto it = sections_.find(key);
        if (it == sections_.end()) continue;
        for (std::size_t r = 0; r < checks.size() && r < it->second.size(); ++r)
            if (checks[r]) out.push_back(it->second[r]);
    }
    return out;
}

// The state is stored even when no button is due, so viewWillAppear can pass it back in and
// restore the button after updateUiForMode has cleared it.
void ZeltoMediaListController::setSelectAllState(bool on) {
    selectAllState_ = on;
    bool searchEditing = globalSearchController_ && globalSearchController_->editMode();
    if (mode_ != ZeltoMediaListControllerEditMode && !searchEditing) return;
    auto weak = weakSelf<ZeltoMediaListController>();
    navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::withTitle(
        text(on ? "Deselect All" : "Select All"), ui::BarButtonItemStyle::Bordered, nullptr, [weak](ns::Object*) {
            if (auto c = weak.lock()) c->actionSelectDeselectAll();
        }));
}

// In the plain list updateMultiEditToolBarButtons sets the state again from the checks, so on an
// empty list the button returns to Select All at once.
void ZeltoMediaListController::actionSelectDeselectAll() {
    bool all = !selectAllState_;
    setSelectAllState(all);
    // While the search owns the rows, its checks are the ones that count.
    if (globalSearchController_) {
        if (all) globalSearchController_->selectAll();
        else globalSearchController_->deselectAll();
        // The list's own checks are switched off but keep their lengths, so they still match their
        // sections and nothing stays ticked behind the search results.
        for (auto& [key, checks] : selectionChecks_) checks.assign(checks.size(), false);
    } else {
        for (auto& [key, checks] : selectionChecks_) checks.assign(checks.size(), all);
        updateMultiEditToolBarButtons();
    }
    if (tableView_) tableView_->reloadData();
}

// Derives the toolbar state from the checks. A running library-wide search gets the toolbar and
// decides for itself; otherwise one pass looks for a ticked row and for a ticked row that may be
// deleted, and stops as soon as both are found.
void ZeltoMediaListController::updateMultiEditToolBarButtons() {
    if (globalSearchController_) {
        globalSearchController_->setEditModeToolbar(toolbar_);
        globalSearchController_->updateToolbarButtons();
        return;
    }
    bool any = false, deletable = false;
    for (auto& [key, checks] : selectionChecks_) {
        auto it = sections_.find(key);
        for (std::size_t r = 0; r < checks.size() && !(any && deletable); ++r) {
            if (!checks[r]) continue;
            any = true;
            if (!deletable && it != sections_.end() && r < it->second.size() && allowDeleteForItem(it->second[r]))
                deletable = true;
        }
        if (any && deletable) break;
    }
    // A single ticked row turns the button into Deselect All: with 1 of 30 rows ticked, any is
    // true and the next tap clears the selection.
    if (mode_ == ZeltoMediaListControllerEditMode) setSelectAllState(any);
    // One deletable row enables Delete for a mixed selection, since deleteNextSelected passes over
    // iPod content itself.
    if (deleteItem_) deleteItem_->setEnabled(deletable);
    if (editTagItem_) editTagItem_->setEnabled(deletable && !disableEditTagButton_);
    if (addToPlaylistItem_) addToPlaylistItem_->setEnabled(any);
}

void ZeltoMediaListController::actionDelete() {
    if (globalSearchController_) {
        globalSearchController_->deleteItems();
        return;
    }
    auto weak = weakSelf<ZeltoMediaListController>();
    auto callback = [weak](ZeltoMediaActionSheet&, int index) {
        auto c = weak.lock();
        if (!c || index != 0) return;
        // Raised before the first step is queued, so applicationDidEnterBackground asks for
        // background time even if the app leaves the screen in between. The selection is copied
        // here, so a later reload that clears the checks doesn't change what gets deleted.
        c->isDeletingItems_ = true;
        auto items = c->currentlySelectedItems();
        ns::dispatch::async(ns::dispatch::mainQueue(), [weak, items] {
            if (auto c = weak.lock()) c->deleteNextSelected(items);
        });
    };
    bool pad = ui::Device::currentDevice()->isPad();
    if (pad && deleteItem_)
        ZeltoMediaActionSheet::showFromBarButtonItem(deleteItem_, true, "", nullptr, callback, text("Cancel"),
                                                     text("Delete"), {});
    else if (toolbar_)
        ZeltoMediaActionSheet::showFromToolbar(toolbar_, text("Do you want to delete selected item(s)?"), nullptr, callback,
                                               text("Cancel"), text("Delete"), {});
}

// Handles the first object and queues itself with the rest on the main queue, which gives the run
// loop a turn between two deletions. Three objects take four calls: the fourth gets an empty list,
// lowers the flag, ends the background task and hides the HUD.
void ZeltoMediaListController::deleteNextSelected(Objects remaining) {
    if (remaining.empty()) {
        isDeletingItems_ = false;
        if (deletingBackgndTaskIdentifier_ != ui::BackgroundTaskInvalid) {
            ui::Application::sharedApplication()->endBackgroundTask(deletingBackgndTaskIdentifier_);
            deletingBackgndTaskIdentifier_ = ui::BackgroundTaskInvalid;
        }
        if (isViewLoaded())
            if (auto hud = ZeltoMediaHud::HUDForView(view())) {
                hud->setRemoveFromSuperViewOnHide(true);
                hud->hide(true);
            }
        return;
    }
    if (isViewLoaded() && !ZeltoMediaHud::HUDForView(view())) ZeltoMediaHud::showHUDAddedTo(view(), false);
    auto first = remaining.front();
    remaining.erase(remaining.begin());
    if (auto item = ns::cast<ZeltoMediaItem>(first)) {
        // iPod items, and groups that contain one, are passed over and the chain goes on with the
        // next object.
        if (!item->isIPOD()) item->remove(true);
    } else if (auto album = ns::cast<ZeltoMediaAlbum>(first)) {
        if (!album->containsIPODItems()) album->remove(true);
    } else if (auto artist = ns::cast<ZeltoMediaArtist>(first)) {
        if (!artist->containsIPODItems()) artist->remove(true);
    } else if (auto singer = ns::cast<ZeltoMediaSinger>(first)) {
        if (!singer->containsIPODItems()) singer->remove(true);
    }
    auto weak = weakSelf<ZeltoMediaListController>();
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak, remaining] {
        if (auto c = weak.lock()) c->deleteNextSelected(remaining);
    });
}

void ZeltoMediaListController::actionAddToPlaylist() {
    if (globalSearchController_) {
        globalSearchController_->addToPlaylistItems();
        return;
    }
    auto checked = currentlySelectedItems();
    std::vector<ns::Ref<ZeltoMediaItem>> items;
    // The last checked object decides how the whole selection is read, and objects that don't fit
    // its branch are left out. Albums and artists share a branch: an album of 10 songs and an
    // artist with 25 give 35 entries, and a song found in both appears twice.
    auto last = checked.empty() ? nullptr : checked.back();
    for (auto& o : checked) {
        if (ns::isKindOf<ZeltoMediaItem>(last)) {
            if (auto i = ns::cast<ZeltoMediaItem>(o)) items.push_back(i);
        } else if (ns::isKindOf<ZeltoMediaAlbum>(last) || ns::isKindOf<ZeltoMediaArtist>(last)) {
            if (auto a = ns::cast<ZeltoMediaAlbum>(o)) for (auto& i : a->items()) items.push_back(i);
            if (auto a = ns::cast<ZeltoMediaArtist>(o)) for (auto& i : a->items()) items.push_back(i);
        } else if (ns::isKindOf<ZeltoMediaSinger>(last)) {
            if (auto s = ns::cast<ZeltoMediaSinger>(o)) for (auto& i : s->songs()) items.push_back(i);
        }
    }
    auto screen = ns::make<ZeltoMediaAddToPlaylistViewController>();
    screen->setDelegate(weakSelf<ZeltoMediaListController>());
    screen->setMediaItems(std::move(items));
    presentViewController(screen, true);
}

// Opens the tag editor on the checked objects that neither are nor contain iPod items. The button
// is enabled by allowDeleteForItem, a separate test, so the list can still turn out empty here and
// then nothing is shown.
void ZeltoMediaListController::actionEditTag() {
    if (globalSearchController_) {
        globalSearchController_->editItems();
        return;
    }
    Objects editable;
    for (auto& o : currentlySelectedItems()) {
        if (auto i = ns::cast<ZeltoMediaItem>(o)) {
            if (!i->isIPOD()) editable.push_back(o);
        } else if (auto a = ns::cast<ZeltoMediaAlbum>(o)) {
            if (!a->containsIPODItems()) editable.push_back(o);
        } else if (auto a = ns::cast<ZeltoMediaArtist>(o)) {
            if (!a->containsIPODItems()) editable.push_back(o);
        } else if (auto s = ns::cast<ZeltoMediaSinger>(o)) {
            if (!s->containsIPODItems()) editable.push_back(o);
        }
    }
    if (editable.empty()) return;
    // Set before the editor is presented, because the query methods below answer it from
    // tagItems_.
    tagItems_ = editable;
    ns::Ref<ui::ViewController> from = tabBarControllerRef();
    if (!from) from = self<ui::ViewController>();
    tagEditorController_ = ZeltoMediaTagEditorServices::present(from, weakSelf<ZeltoMediaListController>(), editable);
}

// The editor starts with one object while tagItems_ holds the whole list, so it can move from
// first to its neighbours through the query methods.
void ZeltoMediaListController::openTagEditor(const Objects& objects, const Object& first) {
    if (objects.empty() || !first) return;
    tagItems_ = objects;
    ns::Ref<ui::ViewController> from = navigationControllerRef();
    if (!from) from = self<ui::ViewController>();
    tagEditorController_ = ZeltoMediaTagEditorServices::present(from, weakSelf<ZeltoMediaListController>(), {first});
}

unsigned ZeltoMediaListController::tagEditorNeedsIndexOfItem(ZeltoMediaTagEditor&, const ns::Ref<ns::Object>& object) {
    auto it = std::find(tagItems_.begin(), tagItems_.end(), object);
    return it == tagItems_.end() ? kNotFound : unsigned(it - tagItems_.begin());
}

// Steps backwards in a ring. With items A, B and C the answer for B is A and for A it is C; a
// current item that isn't in the list also gives C.
ns::Ref<ns::Object> ZeltoMediaListController::tagEditorQueryPrevious(ZeltoMediaTagEditor& editor) {
    if (tagItems_.empty()) return nullptr;
    auto it = std::find(tagItems_.begin(), tagItems_.end(), editor.currentItem());
    if (it == tagItems_.end() || it == tagItems_.begin()) return tagItems_.back();
    return *(it - 1);
}

// The same ring forwards: C leads to A, and an unknown current item starts again at A. A list of
// one object answers with that object.
ns::Ref<ns::Object> ZeltoMediaListController::tagEditorQueryNext(ZeltoMediaTagEditor& editor) {
    if (tagItems_.empty()) return nullptr;
    auto it = std::find(tagItems_.begin(), tagItems_.end(), editor.currentItem());
    if (it == tagItems_.end() || it + 1 == tagItems_.end()) return tagItems_.front();
    return *(it + 1);
}

// An index past the end gives an optional that has a value, and that value is a null reference, so
// the reference itself needs testing.
std::optional<ns::Ref<ns::Object>> ZeltoMediaListController::tagEditorQueryItemAtIndex(ZeltoMediaTagEditor&,
                                                                                        unsigned index) {
    return index < tagItems_.size() ? tagItems_[index] : nullptr;
}

// Closing without Done sets doNotClearCheckbox_ before reload(), so that update() keeps the
// checks. The local reference holds the editor's controller until this method returns, since the
// editor is still in the middle of calling it.
void ZeltoMediaListController::tagEditorDidClose(ZeltoMediaTagEditor& editor) {
    if (!editor.doneClicked()) doNotClearCheckbox_ = true;
    auto keep = tagEditorController_;
    tagEditorController_ = nullptr;
    tagItems_.clear();
    reload();
}

// The sheet's indices 0, 1 and 2 are the filter values themselves, so the titles must stay in the
// order All, iPod, Files. Both bar buttons are off while the sheet is up and then get back the
// state they had before, which need not be enabled.
void ZeltoMediaListController::actionFilter() {
    auto item = navigationItem();
    auto left = item->leftBarButtonItem(), right = item->rightBarButtonItem();
    bool leftOn = left && left->isEnabled(), rightOn = right && right->isEnabled();
    if (left) left->setEnabled(false);
    if (right) right->setEnabled(false);
    bool pad = ui::Device::currentDevice()->isPad();
    ZeltoMediaActionSheet::showFromBarButtonItem(
        left, true, "", nullptr,
        [left, right, leftOn, rightOn](ZeltoMediaActionSheet&, int index) {
            if (index >= 0 && index <= 2) setAddModeFilter(index);
            if (left) left->setEnabled(leftOn);
            if (right) right->setEnabled(rightOn);
        },
        pad ? std::optional<std::string>() : std::optional<std::string>(text("Cancel")), std::nullopt,
        {text("All"), text("iPod"), text("Files")});
}

// Puts Cancel in the right corner while a row shows its delete confirmation. A cell that isn't in
// this table yields no index path and is ignored.
void ZeltoMediaListController::cellEnterDeleteConfirmationState(const ns::Notification& n) {
    if (mode_ != ZeltoMediaListControllerDefaultMode || !tableView_) return;
    auto cell = n.object.as<ui::TableViewCell>();
    if (!cell) return;
    // While this is set, real_updateNowPlayingButtonState leaves the right button alone in default
    // mode, so player notifications don't replace Cancel.
    deleteConfirmationIndexPath_ = tableView_->indexPathForCell(cell.get());
    if (!deleteConfirmationIndexPath_) return;
    auto weak = weakSelf<ZeltoMediaListController>();
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Cancel, nullptr, [weak](ns::Object*) {
            if (auto c = weak.lock()) c->actionCancelDeleteConfirmation();
        }),
        true);
}

void ZeltoMediaListController::actionCancelDeleteConfirmation() {
    if (deleteConfirmationIndexPath_ && tableView_) tableView_->reloadData();
    // Cleared before the button update, which would otherwise return early and leave Cancel in
    // place.
    deleteConfirmationIndexPath_.reset();
    updateNowPlayingButtonState();
}

void ZeltoMediaListController::cellQuitDeleteConfirmationState() {
    deleteConfirmationIndexPath_.reset();
    updateNowPlayingButtonState();
}

void ZeltoMediaListController::applicationDidEnterBackground() {
    if (!isDeletingItems_ || deletingBackgndTaskIdentifier_ != ui::BackgroundTaskInvalid) return;
    auto weak = weakSelf<ZeltoMediaListController>();
    deletingBackgndTaskIdentifier_ = ui::Application::sharedApplication()->beginBackgroundTaskWithExpirationHandler([weak] {
        auto c = weak.lock();
        if (!c) return;
        // The identifier is reset together with ending the task, here as in deleteNextSelected and
        // applicationDidBecomeActive. Whichever comes first ends it, and the others then see
        // BackgroundTaskInvalid.
        ui::Application::sharedApplication()->endBackgroundTask(c->deletingBackgndTaskIdentifier_);
        c->deletingBackgndTaskIdentifier_ = ui::BackgroundTaskInvalid;
    });
}

void ZeltoMediaListController::applicationDidBecomeActive() {
    if (deletingBackgndTaskIdentifier_ == ui::BackgroundTaskInvalid) return;
    ui::Application::sharedApplication()->endBackgroundTask(deletingBackgndTaskIdentifier_);
    deletingBackgndTaskIdentifier_ = ui::BackgroundTaskInvalid;
}

// --- cell, popup, add-to-playlist delegates ---

bool ZeltoMediaListController::editableTableViewCellCanStartEditing(ZeltoMediaEditableTableViewCell& cell) {
    // itemForCell can give null, so the title hooks have to cope with that.
    return canUpdateTitleForItem(itemForCell(cell));
}

void ZeltoMediaListController::editableTableViewCellDidChangeText(ZeltoMediaEditableTableViewCell& cell,
                                                                  const std::string& t) {
    updateTitle(t, itemForCell(cell));
}

void ZeltoMediaListController::editableTableViewCellDidClickDisclosureButton(ZeltoMediaEditableTableViewCell& cell) {
    accessoryButtonTappedForItem(itemForCell(cell));
}

// With sections in place the extra cells are section 0. Without keys they are taken to be the
// first rows, so with 2 extra cells row 2 is the first to get a popup.
bool ZeltoMediaListController::needsPopupForCellAtIndexPath(ZQHintTableView&, const ns::IndexPath& ip) {
    if (mode_ == ZeltoMediaListControllerEditMode) return false;
    if (!sectionsKeys_.empty()) return ip.section() >= 1;
    return ip.row() >= int(extraCellsCount());
}

void ZeltoMediaListController::fillTitle(ZQHintTableView&, std::string& title, std::string& subtitle,
                                         const ns::IndexPath& ip) {
    if (ip.section() == 0) return;
    cellIndexPath_ = ip;
    if (auto item = itemForIndexPath(ip)) fillPopupTitle(title, subtitle, item);
}

void ZeltoMediaListController::addToPlaylistControllerDidClose(ZeltoMediaAddToPlaylistViewController& c) {
    // The reload in viewWillAppear reads this flag to keep the checks and lowers it afterwards.
    if (!c.doneActionClicked()) doNotClearCheckbox_ = true;
}
