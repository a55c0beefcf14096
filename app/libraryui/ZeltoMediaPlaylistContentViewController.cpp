/*
 * Shows the contents of one playlist in a table and lets the user play, shuffle, search, reorder,
 * clear or delete it. The playlist is copied into items_ and bridgeItems_, and update() derives
 * visibleSongs_ and visibleIndexes_ from them before reloading the table. View mode puts an
 * actions row and a shuffle row above the songs; edit mode puts a single Done row there, so the
 * offset between row and entry changes with the mode. Notifications from the playlist, engine,
 * player and cells lead back into these lists or into the right bar button. While there is search
 * text, the table is lent to a global search controller.
 */
#include "libraryui/ZeltoMediaPlaylistContentViewController.h"

#include "libraryui/ZeltoMediaAddSongsViewController.h"

#include <algorithm>

#include "core/BPUtils.h"
#include "core/categories/UINavigationController+swizzling.h"
#include "foundation/Assert.h"
#include "foundation/Dispatch.h"
#include "foundation/Localized.h"
#include "foundation/Strings.h"
#include "foundation/Timer.h"
#include "libraryui/ZeltoMediaItemsViewController.h"
#include "libraryui/ZeltoMediaListController.h"
#include "libraryui/ZeltoMediaPlaylistContentViewController_FullClickContentMoveCell.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaPlaylist.h"
#include "medialibrary/ZeltoMediaPlaylistItem.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "playerscreen/UIViewController+ZeltoMediaPlayerController.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/Image.h"
#include "uikit/Layer.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/Screen.h"
#include "uikit/TabBarController.h"

namespace {

// The argument is a lookup key in the ZeltoMedia string table, so callers pass the untranslated
// word.
std::string text(const std::string& s) { return ns::localized(s, "ZeltoMedia"); }

} // namespace

ZeltoMediaPlaylistContentViewController::ZeltoMediaPlaylistContentViewController() = default;

// The notification center and the timer hold closures of their own, so they are unhooked here. A
// token of 0 means nothing is registered. A search controller that is still running has to let go
// of the table, which goes away with this screen.
ZeltoMediaPlaylistContentViewController::~ZeltoMediaPlaylistContentViewController() {
    auto& center = ns::NotificationCenter::defaultCenter();
    for (auto t : tokens_) center.removeObserver(t);
    if (playlistToken_) center.removeObserver(playlistToken_);
    if (quitToken_) center.removeObserver(quitToken_);
    if (reloadTimer_) reloadTimer_->invalidate();
    if (globalSearchController_) globalSearchController_->setManagedTableView(nullptr);
}

// Setting the same playlist again returns at once, without a refresh. Otherwise the old observer
// goes before the new playlist is stored, so changes to the old one no longer refresh this screen.
// A null playlist leaves both lists empty and no observer registered.
void ZeltoMediaPlaylistContentViewController::setPlaylist(const ns::Ref<ZeltoMediaPlaylist>& playlist) {
    if (playlist == playlist_) return;
    auto& center = ns::NotificationCenter::defaultCenter();
    if (playlistToken_) center.removeObserver(playlistToken_);
    playlistToken_ = 0;
    playlist_ = playlist;
    items_ = playlist ? playlist->items() : std::vector<ns::Ref<ZeltoMediaItem>>{};
    bridgeItems_ = playlist ? playlist->bridgeItems() : std::vector<ns::Ref<ZeltoMediaPlaylistItem>>{};
    if (playlist) {
        // The closure holds a weak reference, here and in the other callbacks, so a registration
        // does not keep the screen alive after it is closed.
        auto weak = weakSelf<ZeltoMediaPlaylistContentViewController>();
        playlistToken_ = center.addObserver(ZeltoMediaPlaylistDidChangeNotification, ns::Value(playlist),
                                            [weak](const ns::Notification&) {
                                                if (auto c = weak.lock()) c->playlistUpdated();
                                            });
    }
    update();
}

// Takes both lists afresh together, because commitEditingStyle() uses a position in items_ to pick
// the record in bridgeItems_. If one were refreshed without the other, a swipe could delete the
// wrong entry.
void ZeltoMediaPlaylistContentViewController::playlistUpdated() {
    if (!playlist_) return;
    items_ = playlist_->items();
    bridgeItems_ = playlist_->bridgeItems();
    update();
}

// Rebuilds the shown lists, then decides who drives the table. The lists are rebuilt even before
// the view is loaded, so setPlaylist() may be called early; viewDidLoad() calls this again once
// there is a table.
void ZeltoMediaPlaylistContentViewController::update(bool animated) {
    visibleSongs_.clear();
    visibleIndexes_.clear();
    for (unsigned i = 0; i < items_.size(); ++i) {
        visibleSongs_.push_back(items_[i]);
        // Entry i of visibleSongs_ comes from position visibleIndexes_[i] of items_. As all items
        // are shown, the two numbers are equal, and moveRowAtIndexPath() relies on that.
        visibleIndexes_.push_back(i);
    }
    if (!tableView_) return;
    // A search text hands the table to the library-wide search, playlists first.
    if (!filter_.empty()) {
        // The search controller is set up on the first non-empty text and kept while the user
        // types on. Later calls just pass it the new filter, and the early return below leaves the
        // reload of the table to it.
        if (!globalSearchController_) {
            globalSearchController_ = ZeltoMediaGlobalSearchController::make();
            globalSearchController_->setManagedTableView(tableView_);
            globalSearchController_->setNavigationController(navigationControllerRef());
            globalSearchController_->setTargetPlaylist(targetPlaylist_);
            globalSearchController_->setFirstSectionType(3);
        }
        tableView_->setPopupDelegate(globalSearchController_);
        globalSearchController_->setFilter(filter_);
        return;
    }
    if (globalSearchController_) {
        // Search has ended: the table is released first, and then its popup delegate is pointed
        // back at this screen, since it was given to the search controller above. The local
        // reference lets the controller go at the end of the block.
        auto search = std::move(globalSearchController_);
        search->setManagedTableView(nullptr);
        tableView_->setPopupDelegate(weakSelf<ZeltoMediaPlaylistContentViewController>());
    }
    // The editing state is set before the reload, so the rows are asked for again in the mode they
    // will be shown in.
    tableView_->setEditing(editMode_);
    tableView_->reloadData();
    // The headless layers draw no transitions: the fade is a no-op here.
    (void)animated;
}

// --- the view ---

ns::Ref<ui::Button> ZeltoMediaPlaylistContentViewController::makeActionButton(const std::string& title,
                                                                             std::function<void()> action) {
    // The size is a default; loadView() gives the buttons their final frames. The title is
    // translated here and again in cellForRowAtIndexPath(), so it is looked up anew when the row
    // is rebuilt.
    auto b = ns::make<ui::Button>(ui::Rect(0, 0, 90, 34));
    b->setTitle(text(title));
    b->addTarget(nullptr, [action](ns::Object*) { action(); }, ui::ControlEventTouchUpInside);
    return b;
}

// Builds the table, the search bar and the fixed cells, and connects the data source. The table's
// delegate and popup delegate follow in viewDidLoad(), which also decides whether the search bar
// becomes the header.
void ZeltoMediaPlaylistContentViewController::loadView() {
    auto root = ns::make<ui::View>(ui::Screen::mainScreen()->applicationFrame());
    root->setBackgroundColor(ui::Color::whiteColor());
    tableView_ = ns::make<ZeltoMediaListController_PopupSupportTableView>(root->bounds());
    tableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    tableView_->setDataSource(weakSelf<ZeltoMediaPlaylistContentViewController>());
    root->addSubview(tableView_);
    searchBar_ = ns::make<ui::SearchBar>(ui::Rect(0, 0, 320, 44));
    searchBar_->setPlaceholder(text("Search"));
    searchBar_->setDelegate(weakSelf<ZeltoMediaPlaylistContentViewController>());
    auto weak = weakSelf<ZeltoMediaPlaylistContentViewController>();
    // Turns a function on the controller into a button action that does nothing once the
    // controller is gone. The controller owns these buttons, so a strong reference in the action
    // would form a cycle and neither would be freed.
    auto call = [weak](auto method) {
        return [weak, method] {
            if (auto c = weak.lock()) method(*c);
        };
    };
    viewModeActionsTableViewCell_ = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "ActionsCell");
    viewModeEditButton_ = makeActionButton("Edit", call([](auto& c) { c.actionEnterEditMode(); }));
    viewModeClearButton_ = makeActionButton("Clear", call([](auto& c) { c.actionClearList(c.viewModeClearButton_); }));
    viewModeDeleteButton_ = makeActionButton("Delete", call([](auto& c) { c.actionDeleteList(c.viewModeDeleteButton_); }));
    // Three buttons of width 90 with a gap of 10 start at x = 10, 110 and 210, so the last one
    // ends at 300, inside a row 320 wide.
    ui::Float x = 10;
    for (auto& b : {viewModeEditButton_, viewModeClearButton_, viewModeDeleteButton_}) {
        b->setFrame(ui::Rect(x, 6, 90, 34));
        x += 100;
        viewModeActionsTableViewCell_->contentView()->addSubview(b);
    }
    viewModeActionsTableViewCell_->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    editModeActionsTableViewCell_ = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "EditActionsCell");
    editModeDoneButton_ = makeActionButton("Done", call([](auto& c) { c.actionLeaveEditMode(); }));
    editModeDoneButton_->setFrame(ui::Rect(10, 6, 90, 34));
    editModeActionsTableViewCell_->contentView()->addSubview(editModeDoneButton_);
    editModeActionsTableViewCell_->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    // Like the two action cells, this cell is a single instance held by the controller and handed
    // out for its row. It is not taken from the table's reuse queue, so its button and state
    // survive a reload.
    auto shuffle = ns::make<ZeltoMediaTableViewCell>(ui::TableViewCellStyle::Default, "ShuffleCell");
    shuffle->setTag(kShuffleCellTag);
    shuffleTableViewCell_ = shuffle;
    shuffleButton_ = ns::make<ui::Button>(ui::Rect(0, 0, 30, 30));
    shuffleButton_->setAccessibilityLabel("shuffle");
    shuffleButton_->addTarget(nullptr, [weak](ns::Object*) {
        if (auto c = weak.lock()) c->actionShuffle();
    }, ui::ControlEventTouchUpInside, "actionShuffle:");
    setView(root);
}

void ZeltoMediaPlaylistContentViewController::styleRows() {
    // The system version picks the title colours: blue with a pale blue highlight from iOS 7 on,
    // dark grey before that.
    bool ios7 = BPUtils::isIOS7AndLater();
    for (auto& b : {viewModeEditButton_, viewModeClearButton_, viewModeDeleteButton_, editModeDoneButton_}) {
        b->setBackgroundColor(ui::Color::clearColor());
        // The small pictures keep their rounded ends: only the middle stretches.
        auto capped = [](const char* name) {
            auto image = ui::Image::imageNamed(name);
            // A missing picture is passed on as null instead of being asked for a stretchable
            // copy.
            return image ? image->resizableImageWithCapInsets({7, 7, 7, 7}, ui::ImageResizingMode::Stretch) : image;
        };
        b->setBackgroundImage(capped("zeltomedia/button-background"));
        b->setBackgroundImage(capped("zeltomedia/button-background-highlighted"), ui::ControlStateHighlighted);
        if (b->titleLabel()) b->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(16));
        b->setTitleShadowColor(ui::Color::whiteColor());
        if (ios7) {
            b->setTitleColor(ui::Color::colorWithRed(0, 0.49, 0.96));
            // The parts are written as bytes over 255: 205 / 255.0 is about 0.80 and 228 / 255.0
            // about 0.89. The .0 matters, since whole-number division would give 0.
            b->setTitleColor(ui::Color::colorWithRed(205 / 255.0, 228 / 255.0, 254 / 255.0), ui::ControlStateHighlighted);
        } else {
            b->setTitleColor(ui::Color::colorWithRed(0.2, 0.2, 0.2));
        }
    }
    tableView_->setSeparatorColor(ui::Color::colorWithRed(0.8, 0.8, 0.8));
}

void ZeltoMediaPlaylistContentViewController::viewDidLoad() {
    ZeltoMediaPlaylistBaseController::viewDidLoad();
    auto weak = weakSelf<ZeltoMediaPlaylistContentViewController>();
    // Edit mode can already be on here, because setEditMode() may run before the view exists and
    // then leaves the table alone. The header is therefore chosen from the current mode.
    if (editMode_) {
        tableView_->setTableHeaderView(nullptr);
        navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Add, nullptr, [weak](ns::Object*) {
            if (auto c = weak.lock()) c->addSongs();
        }));
    } else {
        tableView_->setTableHeaderView(searchBar_);
    }
    tableView_->setPopupDelegate(weakSelf<ZeltoMediaPlaylistContentViewController>());
    tableView_->setDelegate(weakSelf<ZeltoMediaPlaylistContentViewController>());
    styleRows();
    auto& center = ns::NotificationCenter::defaultCenter();
    // These observers live as long as the view and are dropped in viewDidUnload(). The playlist's
    // observer is kept apart in playlistToken_, because it follows setPlaylist() and has to
    // outlast an unloaded view.
    tokens_.push_back(center.addObserver(ZeltoMediaEngineItemsListUpdatedNotification, ns::Value(ZeltoMediaEngine::sharedEngine()),
                                         [weak](const ns::Notification&) {
                                             if (auto c = weak.lock()) c->playlistUpdated();
                                         }));
    // Registered without a particular sender, so cells of other tables report here too.
    // cellEnterDeleteConfirmationState() sorts those out.
    tokens_.push_back(center.addObserver(ZeltoMediaCellTableViewCellDidEnterDeleteConfirmationNotification, ns::Value(),
                                         [weak](const ns::Notification& n) {
                                             if (auto c = weak.lock()) c->cellEnterDeleteConfirmationState(n);
                                         }));
    tokens_.push_back(center.addObserver(ZeltoMediaTableViewCellDidQuitDeleteConfirmationNotification, ns::Value(),
                                         [weak](const ns::Notification&) {
                                             if (auto c = weak.lock()) c->cellQuitDeleteConfirmationState();
                                         }));
    tokens_.push_back(center.addObserver(ZeltoMediaPlayerControllerDidChangeStateNotification, ns::Value(),
                                         [weak](const ns::Notification&) {
                                             if (auto c = weak.lock()) c->playerStateDidChange();
                                         }));
    if (playlist_) setTitle(playlist_->title());
    update();
}

void ZeltoMediaPlaylistContentViewController::viewWillAppear(bool animated) {
    ZeltoMediaPlaylistBaseController::viewWillAppear(animated);
    update();
    // The flag becomes true after the first appearance, so coming back from another screen keeps
    // the user's scroll position.
    if (!firstTimeAppearence_) {
        firstTimeAppearence_ = true;
        // Scrolls past the search bar, which then sits hidden above the first row; with its height
        // of 44 the offset is 44. Edit mode has no header, so there the offset is 0.
        tableView_->setContentOffset({0, editMode_ ? 0 : searchBar_->frame().height()});
    }
}

void ZeltoMediaPlaylistContentViewController::viewDidUnload() {
    // Search is ended while the table still exists. With an empty filter, update() takes the table
    // back from the search controller; after tableView_ is cleared below it would return too early
    // to do so.
    if (globalSearchController_) {
        if (searchBar_) searchBar_->setText("");
        filter_.clear();
        update();
    }
    auto& center = ns::NotificationCenter::defaultCenter();
    for (auto t : tokens_) center.removeObserver(t);
    // Emptied so that a later viewDidLoad() starts with a fresh list and the destructor does not
    // remove the same tokens again.
    tokens_.clear();
    if (tableView_) {
        // The table may outlive this method if something else holds it, so it is cut off from the
        // controller before the reference is dropped.
        tableView_->setDataSource({});
        tableView_->setDelegate({});
    }
    tableView_ = nullptr;
    searchBar_ = nullptr;
    viewModeActionsTableViewCell_ = editModeActionsTableViewCell_ = shuffleTableViewCell_ = nullptr;
    viewModeEditButton_ = viewModeClearButton_ = viewModeDeleteButton_ = editModeDoneButton_ = shuffleButton_ = nullptr;
    ZeltoMediaPlaylistBaseController::viewDidUnload();
}

// The right bar slot has three uses. Edit mode leaves it empty, a pending delete confirmation
// keeps its Cancel button there, and otherwise the base class fills it. The early return keeps a
// player change from replacing Cancel.
void ZeltoMediaPlaylistContentViewController::updateNowPlayingButtonState() {
    if (editMode_) {
        navigationItem()->setRightBarButtonItem(nullptr);
        return;
    }
    if (deleteConfirmationIndexPath_) return;
    ZeltoMediaPlaylistBaseController::updateNowPlayingButtonState();
}

// --- modes ---

void ZeltoMediaPlaylistContentViewController::setEditMode(bool on) {
    if (on == editMode_) return;
    editMode_ = on;
    if (tableView_) tableView_->setContentOffset({0, on ? 0 : searchBar_->frame().height()});
    auto weak = weakSelf<ZeltoMediaPlaylistContentViewController>();
    if (on) {
        // Moving needs every entry on the screen: the search bar goes, and its text with it.
        filter_.clear();
        if (searchBar_) searchBar_->setText("");
        // The Add button is made here as well as in viewDidLoad(), because this path covers a
        // switch on a view that is already loaded.
        navigationItem()->setLeftBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Add, nullptr, [weak](ns::Object*) {
            if (auto c = weak.lock()) c->addSongs();
        }));
        if (tableView_) tableView_->setTableHeaderView(nullptr);
    } else {
        navigationItem()->setLeftBarButtonItem(nullptr);
        if (tableView_) tableView_->setTableHeaderView(searchBar_);
    }
    // Runs after the filter is cleared and the header swapped, so it takes the table back from a
    // running search and reloads it with the rows of the new mode.
    update(true);
    updateNowPlayingButtonState();
}

void ZeltoMediaPlaylistContentViewController::actionEnterEditMode() {
    NS_ASSERT(!editMode_);
    setEditMode(true);
}

void ZeltoMediaPlaylistContentViewController::actionLeaveEditMode() {
    NS_ASSERT(editMode_);
    setEditMode(false);
}

// --- adding songs ---

void ZeltoMediaPlaylistContentViewController::addSongs() {
    // Songs need a playlist to go to, so without one the button does nothing.
    if (!playlist_) return;
    auto weak = weakSelf<ZeltoMediaPlaylistContentViewController>();
    auto& center = ns::NotificationCenter::defaultCenter();
    // A second tap on Add replaces the earlier observer, so one quit notification leads to one
    // call of quitAddSongsMode().
    if (quitToken_) center.removeObserver(quitToken_);
    quitToken_ = center.addObserver(ZeltoMediaQuitAddSongsModeNotification, ns::Value(), [weak](const ns::Notification&) {
        if (auto c = weak.lock()) c->quitAddSongsMode();
    });
    auto screen = ns::make<ZeltoMediaAddSongsViewController>();
    // The target is set before the screen is presented, so the song list knows its playlist from
    // the start.
    screen->mediaController()->setTargetPlaylist(playlist_);
    addSongsController_ = screen;
    presentAddSongs(kAddSongsTries);
}

// Presents the screen and checks whether it really came up; if not, it tries again later with one
// try less. Called with 3, it makes at most three attempts, with tries at 3, 2 and 1.
void ZeltoMediaPlaylistContentViewController::presentAddSongs(int tries) {
    auto shown = addSongsController_;
    // quitAddSongsMode() clears the reference, so a retry that is still waiting ends here and does
    // not bring the screen back.
    if (!shown) return;
    ns::Ref<ui::ViewController> from = navigationControllerRef();
    // The navigation controller is preferred as presenter; a screen outside of one presents for
    // itself.
    if (!from) from = self<ui::ViewController>();
    from->presentViewController(shown, true);
    if (shown->presentingViewController() || tries <= 1) return;
    // Right after this screen was pushed the application holds presents back
    // until the push has animated; the songs come up once it is done.
    auto weak = weakSelf<ZeltoMediaPlaylistContentViewController>();
    ns::dispatch::after(UINavigationControllerSwizzling::kGuardInterval, ns::dispatch::mainQueue(), [weak, tries] {
        if (auto c = weak.lock()) c->presentAddSongs(tries - 1);
    });
}

void ZeltoMediaPlaylistContentViewController::quitAddSongsMode() {
    if (quitToken_) ns::NotificationCenter::defaultCenter().removeObserver(quitToken_);
    quitToken_ = 0;
    // The reference is moved to a local and cleared before the dismissal, which also stops waiting
    // retries. A screen that did not get presented has no presenter, and there is nothing to
    // dismiss.
    auto shown = addSongsController_;
    addSongsController_ = nullptr;
    if (shown && shown->presentingViewController()) shown->presentingViewController()->dismissViewControllerAnimated(true);
}

// --- clear and delete ---

void ZeltoMediaPlaylistContentViewController::showSheet(const std::string& destructive, const ns::Ref<ui::View>& sender,
                                                        bool clear) {
    // An iPad shows the sheet as a popover at the button, where a tap outside closes it, so no
    // Cancel button is made. Elsewhere the sheet has one and comes up over the tab bar's view, or
    // over this view if there is no tab bar.
    bool pad = ui::Device::currentDevice()->isPad();
    auto sheet = ns::make<ui::ActionSheet>("", weakSelf<ZeltoMediaPlaylistContentViewController>(),
                                           pad ? std::optional<std::string>() : std::optional<std::string>(text("Cancel")),
                                           text(destructive));
    sheet->setActionSheetStyle(ui::ActionSheetStyle::BlackTranslucent);
    (clear ? clearListActionSheet_ : deleteListActionSheet_) = sheet;
    if (pad && sender) sheet->showFromRect(sender->convertRectToView(sender->bounds(), view().get()), view(), true);
    else if (auto tabs = tabBarControllerRef()) sheet->showInView(tabs->view());
    else sheet->showInView(view());
}

void ZeltoMediaPlaylistContentViewController::actionClearList(const ns::Ref<ui::View>& sender) { showSheet("Clear", sender, true); }

void ZeltoMediaPlaylistContentViewController::actionDeleteList(const ns::Ref<ui::View>& sender) {
    showSheet("Delete", sender, false);
}

// The references are reset before the button is looked at, so a cancelled sheet is forgotten too.
// Just the destructive button goes further, and just while a playlist is set.
void ZeltoMediaPlaylistContentViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    bool clear = clearListActionSheet_.lock().get() == &sheet;
    bool del = deleteListActionSheet_.lock().get() == &sheet;
    if (clear) clearListActionSheet_.reset();
    if (del) deleteListActionSheet_.reset();
    if (index != sheet.destructiveButtonIndex() || !playlist_) return;
    // Removing the playlist and popping the screen can drop the last outside reference to this
    // controller, so it holds itself until the method returns.
    auto keep = self<ZeltoMediaPlaylistContentViewController>();
    if (clear) {
        playlist_->clear();
        ZeltoMediaEngine::sharedEngine()->sync();
        // Refreshes the rows directly, without waiting for a notification about the change.
        playlistUpdated();
    } else if (del) {
        // The screen is about to be popped, so the sheet is told to report nothing more to it.
        sheet.setDelegate({});
        playlist_->remove();
        ZeltoMediaEngine::sharedEngine()->sync();
        back();
    }
}

void ZeltoMediaPlaylistContentViewController::back() {
    if (auto nav = navigationControllerRef()) nav->popViewControllerAnimated(true);
}

// --- playing ---

void ZeltoMediaPlaylistContentViewController::actionShuffle() {
    if (editMode_ || !tableView_) return;
    // Row 1 is the shuffle row in view mode. It is selected first and the work is queued, so the
    // tap can finish before the player is set up.
    tableView_->selectRowAtIndexPath(ns::IndexPath::indexPathForRow(1, 0), false, ui::TableViewScrollPosition::None);
    // Taps that arrive before the queued block runs are merged: two quick taps start one shuffle.
    // The block clears the flag before it does the work, so the next tap counts again.
    if (shufflePending_) return;
    shufflePending_ = true;
    auto weak = weakSelf<ZeltoMediaPlaylistContentViewController>();
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
        if (auto c = weak.lock()) {
            c->shufflePending_ = false;
            c->delayedShuffle();
        }
    });
}

void ZeltoMediaPlaylistContentViewController::delayedShuffle() {
    // Checked again because the playlist may have been emptied between the tap and this call.
    if (!playlist_ || items_.empty()) return;
    auto player = ZeltoMediaPlayerController::sharedController();
    player->setPlaylist(playlist_);
    // Switching off first makes the following call a real change even when shuffle was already on
    // from earlier playback.
    player->setUseShuffle(false);
    player->setUseShuffle(true);
    player->updateDoneMode();
    player->play();
    UIViewControllerZeltoMediaPlayerController::showZeltoMediaController(self<ui::ViewController>(), player, true);
}

// Starts the player at the tapped entry, not merely at the same song. A playlist may hold an item
// several times, so this counts which occurrence was tapped and looks for the same one in the
// player's own list.
void ZeltoMediaPlaylistContentViewController::play(const ns::Ref<ZeltoMediaItem>& item, unsigned index) {
    if (!playlist_ || !item) return;
    auto player = ZeltoMediaPlayerController::sharedController();
    player->setPlaylist(playlist_);
    // In a list A, B, A with index 2, occurrences becomes 2 and ordinal 1, as one A stands before
    // the tapped one. The search below passes the first A, raises seen to 1 and picks position 2.
    unsigned occurrences = 0, ordinal = 0;
    for (unsigned i = 0; i < visibleSongs_.size(); ++i) {
        if (visibleSongs_[i] != item) continue;
        ++occurrences;
        if (i < index) ++ordinal;
    }
    // A song that occurs once can be named by itself, with no need to search the player's list.
    if (occurrences == 1) {
        player->setCurrentItem(item);
    } else {
        unsigned seen = 0;
        auto& list = player->items();
        for (unsigned i = 0; i < list.size(); ++i) {
            if (list[i] != item) continue;
            if (seen == ordinal) {
                player->setCurrentItemIndex(i);
                break;
            }
            ++seen;
        }
    }
    player->updateDoneMode();
    player->play();
    UIViewControllerZeltoMediaPlayerController::showZeltoMediaController(self<ui::ViewController>(), player, true);
}

// Reached from the click button of an edit mode cell, whose tag is the entry number and not the
// row. The row to select is therefore tag + firstEntryRow().
void ZeltoMediaPlaylistContentViewController::actionPlaySong(int tag) {
    if (tag < 0 || unsigned(tag) >= visibleSongs_.size() || !tableView_) return;
    tableView_->selectRowAtIndexPath(ns::IndexPath::indexPathForRow(tag + firstEntryRow(), 0), false,
                                     ui::TableViewScrollPosition::None);
    auto weak = weakSelf<ZeltoMediaPlaylistContentViewController>();
    // The item is taken now, since the list may have changed by the time the queued block runs.
    auto item = visibleSongs_[tag];
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak, item, tag] {
        if (auto c = weak.lock()) c->play(item, unsigned(tag));
    });
}

bool ZeltoMediaPlaylistContentViewController::entryIsPlaying(unsigned entry) const {
    // Asks first whether the player exists, so that drawing rows does not bring the shared player
    // into being.
    if (!ZeltoMediaPlayerController::wasSharedControllerInitialized()) return false;
    auto player = ZeltoMediaPlayerController::sharedController();
    if (!player->isPlaying()) return false;
    // With the same playlist the positions are compared, so a song that occurs twice is marked on
    // the playing row alone. If the player has no playlist, there is no position to go by and the
    // items are compared. A different playlist marks nothing.
    if (player->playlist() == playlist_)
        return entry < visibleIndexes_.size() &&
               visibleIndexes_[entry] == player->zeroBasedIndexOfCurrentlyPlayedItemInItems();
    return !player->playlist() && entry < visibleSongs_.size() && visibleSongs_[entry] == player->currentItem();
}

// Each change restarts the 0.2 second timer, so a burst causes one reload. Changes at 0, 0.1 and
// 0.15 seconds lead to a single reload at about 0.35.
void ZeltoMediaPlaylistContentViewController::playerStateDidChange() {
    if (reloadTimer_) reloadTimer_->invalidate();
    auto weak = weakSelf<ZeltoMediaPlaylistContentViewController>();
    reloadTimer_ = ns::Timer::scheduledTimer(0.2, false, [weak](ns::Timer&) {
        if (auto c = weak.lock()) c->delayedReloadVisibleRows();
    });
}

void ZeltoMediaPlaylistContentViewController::delayedReloadVisibleRows() {
    reloadTimer_ = nullptr;
    if (!tableView_) return;
    std::vector<ns::IndexPath> rows;
    // In view mode the actions and shuffle rows do not depend on the player and are skipped, so
    // reloading starts at row 2. Edit mode reloads all visible rows.
    for (auto& ip : tableView_->indexPathsForVisibleRows())
        if (editMode_ || ip.row() >= 2) rows.push_back(ip);
    if (!rows.empty()) tableView_->reloadRowsAtIndexPaths(rows, ui::TableViewRowAnimation::None);
}

// --- table ---

int ZeltoMediaPlaylistContentViewController::numberOfRowsInSection(ui::TableView&, int) {
    // The table asks this at the start of a reload, which rebuilds the cells and ends an open
    // delete confirmation. The path is cleared first, because updateNowPlayingButtonState()
    // returns early while it is set.
    if (deleteConfirmationIndexPath_) {
        deleteConfirmationIndexPath_.reset();
        updateNowPlayingButtonState();
    }
    if (viewModeClearButton_) viewModeClearButton_->setEnabled(!items_.empty());
    // The rows above the songs are part of the count: five songs give 7 rows in view mode and 6 in
    // edit mode.
    return int(visibleSongs_.size()) + firstEntryRow();
}

// One height serves the whole table, the action rows included. An audio playlist, or one whose
// last item is audio, gets 46; anything else, also no playlist, gets 56. The emptiness test has to
// come before back(), which is undefined on an empty vector.
ui::Float ZeltoMediaPlaylistContentViewController::heightForRowAtIndexPath(ui::TableView&, const ns::IndexPath&) {
    bool audio = playlist_ && (playlist_->isAudio() || (!items_.empty() && items_.back()->isAudio()));
    return audio ? 46 : 56;
}

// Fills the cells of both modes. Cells are reused, so text, picture and flags are set on each
// call; otherwise a row could show what its cell held before.
void ZeltoMediaPlaylistContentViewController::configureEntryCell(ui::TableViewCell& cell, unsigned entry) {
    auto item = visibleSongs_[entry];
    cell.textLabel()->setText(item->shortInfo());
    cell.textLabel()->setFont(cell.textLabel()->font()->fontWithSize(18));
    auto info = item->isAudio() ? item->defaultInfo() : std::nullopt;
    cell.detailTextLabel()->setText(info.value_or(""));
    cell.detailTextLabel()->setFont(ui::Font::systemFontOfSize(14));
    if (item->isVideo()) {
        auto thumb = item->artworkThumb();
        auto image = thumb.empty() ? nullptr : ui::Image::imageWithData(thumb);
        // The placeholder covers both a video without a thumbnail and data that does not decode to
        // an image.
        cell.imageView()->setImage(image ? image : ui::Image::imageNamed("zeltomedia/novideocover"));
    } else if (cell.hasImageView()) {
        cell.imageView()->setImage(nullptr);
    }
    cell.setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    // The playing mark and the related flags exist on this cell type alone; another type fails the
    // cast and keeps the plain text and picture.
    if (auto row = dynamic_cast<ZeltoMediaIpodItemTableViewCell*>(&cell)) {
        row->setIsIpodItem(item->isAudio() && item->isIPOD());
        row->setDisableDeleteNotification(true);
        row->setIsPlaying(entryIsPlaying(entry));
    }
}

// Row 0 is the action row in both modes, row 1 is shuffle in view mode, and the remaining rows are
// songs. The fixed rows return cells held by the controller, while song rows take reusable ones,
// with a separate identifier per mode because the cell types differ.
ns::Ref<ui::TableViewCell> ZeltoMediaPlaylistContentViewController::cellForRowAtIndexPath(ui::TableView& t,
                                                                                         const ns::IndexPath& ip) {
    bool hasEntries = !items_.empty();
    if (ip.row() == 0) {
        if (editMode_) {
            editModeDoneButton_->setTitle(text("Done"));
            return editModeActionsTableViewCell_;
        }
        viewModeEditButton_->setTitle(text("Edit"));
        viewModeClearButton_->setTitle(text("Clear"));
        viewModeDeleteButton_->setTitle(text("Delete"));
        viewModeClearButton_->setEnabled(hasEntries);
        return viewModeActionsTableViewCell_;
    }
    if (ip.row() == 1 && !editMode_) {
        auto& cell = shuffleTableViewCell_;
        cell->textLabel()->setText(text("Shuffle"));
        // An empty playlist still shows the row, but greyed out, not selectable and with its
        // button disabled. didSelectRowAtIndexPath() makes the matching check.
        cell->textLabel()->setTextColor(hasEntries ? ui::Color::blackColor() : ui::Color::grayColor());
        cell->setSelectionStyle(hasEntries ? ui::TableViewCellSelectionStyle::Blue : ui::TableViewCellSelectionStyle::None);
        shuffleButton_->setEnabled(hasEntries);
        if (auto row = ns::cast<ZeltoMediaTableViewCell>(cell)) {
            row->setImageAtTheRightOfText(ui::Image::imageNamed("zeltomedia/shuffle"));
            row->setAccessoryView(shuffleButton_);
        }
        return cell;
    }
    unsigned entry = unsigned(ip.row() - firstEntryRow());
    ns::Ref<ui::TableViewCell> cell;
    if (editMode_) {
        auto moveCell = ns::cast<ZeltoMediaPlaylistContentViewController_FullClickContentMoveCell>(
            t.dequeueReusableCellWithIdentifier("NoMoveCell"));
        if (!moveCell) {
            moveCell = ns::make<ZeltoMediaPlaylistContentViewController_FullClickContentMoveCell>(
                ui::TableViewCellStyle::Subtitle, "NoMoveCell");
            auto click = ns::make<ui::Button>();
            click->setHidden(true);
            auto weak = weakSelf<ZeltoMediaPlaylistContentViewController>();
            // The action belongs to the button, so a counted reference to it would keep the button
            // alive through itself. The plain pointer is enough, as the action runs while the
            // button exists.
            auto raw = click.get();
            click->addTarget(nullptr, [weak, raw](ns::Object*) {
                if (auto c = weak.lock()) c->actionPlaySong(raw->tag());
            }, ui::ControlEventTouchUpInside, "actionPlaySong:");
            moveCell->setClickButton(click);
        }
        // The action reads the tag at the moment of the click, so it is renewed for reused cells
        // as well. Otherwise a cell scrolled to a new place would play its former song.
        moveCell->clickButton()->setTag(int(entry));
        cell = moveCell;
    } else {
        cell = t.dequeueReusableCellWithIdentifier("ZeltoMediaIpodItemTableViewCell_Playlists");
        if (!cell)
            cell = ns::make<ZeltoMediaIpodItemTableViewCell>(ui::TableViewCellStyle::Subtitle,
                                                              "ZeltoMediaIpodItemTableViewCell_Playlists");
        // didSelectRowAtIndexPath() reads this tag to find the entry.
        cell->setTag(int(entry));
    }
    configureEntryCell(*cell, entry);
    return cell;
}

bool ZeltoMediaPlaylistContentViewController::canEditRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    return ip.row() >= firstEntryRow() || (editMode_ && ip.row() >= 1);
}

bool ZeltoMediaPlaylistContentViewController::canMoveRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    return editMode_ && ip.row() >= 1;
}

ui::TableViewCellEditingStyle ZeltoMediaPlaylistContentViewController::editingStyleForRowAtIndexPath(ui::TableView&,
                                                                                                     const ns::IndexPath& ip) {
    // Song rows offer Delete; the fixed rows above them have no editing control.
    return ip.row() >= firstEntryRow() ? ui::TableViewCellEditingStyle::Delete : ui::TableViewCellEditingStyle::None;
}

// Translates the row step by step: in view mode row 4 gives shown = 2, which gives the position in
// items_ and with it the record in bridgeItems_. Both steps are bounds-checked, so a row that no
// longer matches the lists is ignored.
void ZeltoMediaPlaylistContentViewController::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                                                 const ns::IndexPath& ip) {
    if (style != ui::TableViewCellEditingStyle::Delete || !playlist_) return;
    int shown = ip.row() - firstEntryRow();
    if (shown < 0 || unsigned(shown) >= visibleIndexes_.size()) return;
    unsigned position = visibleIndexes_[shown];
    if (position >= bridgeItems_.size()) return;
    // The touched entry record, even when its item occurs elsewhere too.
    playlist_->removePlaylistItem(bridgeItems_[position]);
}

ns::IndexPath ZeltoMediaPlaylistContentViewController::targetIndexPathForMoveFromRowAtIndexPath(ui::TableView&,
                                                                                                const ns::IndexPath&,
                                                                                                const ns::IndexPath& proposed) {
    // Row 0 holds the Done button, so a song dragged above it is sent to row 1, the first song's
    // place.
    return proposed.row() < 1 ? ns::IndexPath::indexPathForRow(1, proposed.section()) : proposed;
}

void ZeltoMediaPlaylistContentViewController::moveRowAtIndexPath(ui::TableView&, const ns::IndexPath& from,
                                                                 const ns::IndexPath& to) {
    NS_ASSERT(editMode_);
    // Rows are turned straight into playlist positions below, which is right only when the whole
    // list is shown. That is why setEditMode() clears the search text.
    NS_ASSERT(visibleSongs_.size() == items_.size());
    if (from.row() == to.row() || !playlist_) return;
    // Edit mode has one row above the songs: dragging row 3 to row 1 moves position 2 to position
    // 0.
    playlist_->moveItemAtIndex(std::uint32_t(from.row() - 1), std::uint32_t(to.row() - 1));
    ZeltoMediaEngine::sharedEngine()->sync();
}

// Edit mode is left out because taps there arrive through the cell's click button and
// actionPlaySong().
void ZeltoMediaPlaylistContentViewController::didSelectRowAtIndexPath(ui::TableView& t, const ns::IndexPath& ip) {
    if (editMode_ || ip.row() == 0) return;
    if (ip.row() == 1) {
        if (!items_.empty()) actionShuffle();
        return;
    }
    auto cell = t.cellForRowAtIndexPath(ip);
    // The cell's tag is the entry it was filled with. If the table has no cell for the row, the
    // number is worked out instead, for example row 5 gives entry 3.
    int entry = cell ? cell->tag() : ip.row() - 2;
    if (entry < 0) return;
    t.selectRowAtIndexPath(ns::IndexPath::indexPathForRow(entry + 2, 0), false, ui::TableViewScrollPosition::None);
    if (unsigned(entry) >= visibleSongs_.size()) return;
    auto weak = weakSelf<ZeltoMediaPlaylistContentViewController>();
    auto item = visibleSongs_[entry];
    // Playing is queued so that the selection call can return first. The item travels with the
    // entry number, and play() uses the number to tell repeated songs apart.
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak, item, entry] {
        if (auto c = weak.lock()) c->play(item, unsigned(entry));
    });
}

void ZeltoMediaPlaylistContentViewController::didDeselectRowAtIndexPath(ui::TableView& t, const ns::IndexPath& ip) {
    if (auto cell = t.cellForRowAtIndexPath(ip)) cell->setSelected(false, true);
}

// Dragging puts the keyboard away. The Cancel button stays while there is text, because it is the
// way to clear the search.
void ZeltoMediaPlaylistContentViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
    if (!searchBar_) return;
    searchBar_->searchField()->resignFirstResponder();
    if (searchBar_->text().empty()) searchBar_->setShowsCancelButton(false, true);
}

// Keeps the search bar from resting half visible. With a height of 44, an offset of 10 or 22 goes
// back to 0 and one of 30 goes on to 44; offsets of 0 and from 44 up are left as they are.
void ZeltoMediaPlaylistContentViewController::scrollViewDidEndDecelerating(ui::ScrollView& s) {
    if (!searchBar_) return;
    ui::Float y = s.contentOffset().y, h = searchBar_->frame().height();
    if (y > 0 && y <= h / 2) s.setContentOffset({0, 0}, true);
    else if (y > h / 2 && y < h) s.setContentOffset({0, h}, true);
}

// --- delete confirmation ---

void ZeltoMediaPlaylistContentViewController::cellEnterDeleteConfirmationState(const ns::Notification& n) {
    auto cell = n.object.as<ui::TableViewCell>();
    // The notification comes from cells of any table, so a cell that is not in this one is
    // ignored.
    if (!cell || !tableView_ || cell->tableView() != tableView_.get()) return;
    auto ip = tableView_->indexPathForCell(cell.get());
    if (!ip) return;
    // Besides marking the row, the stored path makes updateNowPlayingButtonState() leave the right
    // slot alone, so the Cancel button set below stays put.
    deleteConfirmationIndexPath_ = ip;
    auto weak = weakSelf<ZeltoMediaPlaylistContentViewController>();
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Cancel, nullptr, [weak](ns::Object*) {
            if (auto c = weak.lock()) c->actionCancelDeleteConfirmation();
        }),
        true);
}

void ZeltoMediaPlaylistContentViewController::actionCancelDeleteConfirmation() {
    // The reload rebuilds the rows and so closes the open Delete button. It has to be tested
    // before the path is cleared; the reset that follows also covers a missing table.
    if (deleteConfirmationIndexPath_ && tableView_) tableView_->reloadData();
    deleteConfirmationIndexPath_.reset();
    updateNowPlayingButtonState();
}

void ZeltoMediaPlaylistContentViewController::cellQuitDeleteConfirmationState() {
    // Cleared before the update, which would otherwise return early and leave Cancel in the bar.
    deleteConfirmationIndexPath_.reset();
    updateNowPlayingButtonState();
}

// --- search ---

void ZeltoMediaPlaylistContentViewController::textDidChange(ui::SearchBar& bar, const std::string&) {
    // The text is read from the bar and the argument is ignored. Spaces and line breaks at the
    // ends are cut, so a text of nothing but spaces counts as no search and the playlist stays in
    // the table.
    filter_ = ns::strings::trimmingWhitespaceAndNewlines(bar.text());
    update();
    if (filter_.empty()) ZeltoMediaGlobalSearchController::appleSearchShadow(tableView_);
    else ZeltoMediaGlobalSearchController::removeSearchShadow(tableView_);
}

void ZeltoMediaPlaylistContentViewController::searchBarCancelButtonClicked(ui::SearchBar& bar) {
    // The bar is emptied before textDidChange() is called, since that method reads the bar. The
    // empty filter then brings the playlist back.
    bar.setText("");
    textDidChange(bar, "");
    bar.searchField()->resignFirstResponder();
}

void ZeltoMediaPlaylistContentViewController::searchBarSearchButtonClicked(ui::SearchBar& bar) {
    bar.searchField()->resignFirstResponder();
}

void ZeltoMediaPlaylistContentViewController::searchBarTextDidBeginEditing(ui::SearchBar& bar) {
    filter_ = ns::strings::trimmingWhitespaceAndNewlines(bar.text());
    // The shadow is put on when editing begins without a search text; with text the results stay
    // uncovered.
    if (filter_.empty()) ZeltoMediaGlobalSearchController::appleSearchShadow(tableView_);
    bar.setShowsCancelButton(true, true);
}

void ZeltoMediaPlaylistContentViewController::searchBarTextDidEndEditing(ui::SearchBar& bar) {
    ZeltoMediaGlobalSearchController::removeSearchShadow(tableView_);
    bar.setShowsCancelButton(false, true);
}

// --- popups ---

bool ZeltoMediaPlaylistContentViewController::needsPopupForCellAtIndexPath(ZQHintTableView&, const ns::IndexPath& ip) {
    // Popups belong to song rows in view mode, which start at row 2; the actions and shuffle rows
    // have nothing to show.
    return !editMode_ && ip.row() >= 2;
}

void ZeltoMediaPlaylistContentViewController::fillTitle(ZQHintTableView&, std::string& title, std::string& subtitle,
                                                        const ns::IndexPath& ip) {
    int entry = ip.row() - 2;
    // Both strings are left as they were passed in when the row has no song behind it.
    if (editMode_ || entry < 0 || unsigned(entry) >= visibleSongs_.size()) return;
    auto item = visibleSongs_[entry];
    title = item->normalizedTitle();
    if (auto a = item->album()) subtitle = a->normalizedTitle();
    // The subtitle joins album and singer as "Album - Singer". When no album text is there, the
    // singer stands alone without the dash.
    if (auto s = item->singer()) subtitle = subtitle.empty() ? s->normalizedTitle() : subtitle + " - " + s->normalizedTitle();
}
