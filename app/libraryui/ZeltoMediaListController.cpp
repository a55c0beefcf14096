/*
 * Runs a media list screen: it turns a feed of library objects into lettered table sections and
 * adapts the screen to one of four modes. setAllItems takes the feed and calls update(), which has
 * refillAlphabetical build sections_ and sectionsKeys_; the table methods read those two, with
 * section 0 reserved for extra cells. setMode reruns update() before updateUiForMode rearranges
 * buttons, toolbar and frames. Titles and the sections of the whole feed are cached per feed, so
 * setAllItems has to drop them. Notifications arrive through observe(), and a timer pops the list
 * once isValid() fails.
 */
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

// Shared by all lists in the app. When on, edit mode uses check marks and a toolbar; when off, it
// falls back to the table's own editing controls.
bool gMultiEditMode = true;
// 0 shows everything, 1 the objects that can't be deleted and 2 those that can, as update()
// applies it. The sheet calls them All, iPod and Files.
int gAddModeFilter = 0;
std::optional<std::string> gLastAddModeArtist, gLastAddModeAlbum;

// sectionObjects returns a reference, so its empty answer needs an object that outlives the call.
const ZeltoMediaListController::Objects kNoObjects;

} // namespace

// --- class-level state ---

bool ZeltoMediaListController::multiEditMode() { return gMultiEditMode; }
void ZeltoMediaListController::setMultiEditMode(bool on) { gMultiEditMode = on; }

// A stored filter is dropped when iPod items aren't included, since updateFilterButton then
// removes the button that could change it back. Unlike setAddModeFilter, this reset posts no
// notification.
int ZeltoMediaListController::getAddModeFilter() {
    if (!ZeltoMediaEngine::sharedEngine()->includeItemsFromIpodLibrary()) gAddModeFilter = 0;
    return gAddModeFilter;
}

// Posts on a real change and not on a repeated choice; lists in add mode answer in
// addFilterChanged with a new button and a reload.
void ZeltoMediaListController::setAddModeFilter(int filter) {
    if (filter == gAddModeFilter) return;
    gAddModeFilter = filter;
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaListControllerAddModeFilterChangedNotification);
}

const std::optional<std::string>& ZeltoMediaListController::lastAddModeArtist() { return gLastAddModeArtist; }
const std::optional<std::string>& ZeltoMediaListController::lastAddModeAlbum() { return gLastAddModeAlbum; }

void ZeltoMediaListController::setLastAddModeContext(std::optional<std::string> artist, std::optional<std::string> album) {
    gLastAddModeArtist = std::move(artist);
    gLastAddModeAlbum = std::move(album);
}

ZeltoMediaListController::ZeltoMediaListController() {
    // The tab bar sends it by name to the screen a tab shows on top.
    static const bool registered = [] {
        ns::Selectors::add<ZeltoMediaListController>("tabWasSelected",
                                                     std::function<void(ZeltoMediaListController&)>(
                                                         [](ZeltoMediaListController& c) { c.tabWasSelected(); }));
        return true;
    }();
    (void)registered;
}

// setResultsController passes this to the results controller, so the link has to be cut here or a
// later callback could reach a destroyed list. The observers hold the list weakly, but their
// registrations would stay in the notification center if the tokens weren't removed.
ZeltoMediaListController::~ZeltoMediaListController() {
    if (resultsController_) {
        resultsController_->setDelegate(nullptr);
        resultsController_->setTableView(nullptr);
    }
    releaseGlobalSearch();
    auto& center = ns::NotificationCenter::defaultCenter();
    for (auto t : onceTokens_) center.removeObserver(t);
    for (auto t : viewTokens_) center.removeObserver(t);
    if (validationTimer_) validationTimer_->invalidate();
}

// --- feed ---

void ZeltoMediaListController::setAllItems(const Objects& items) {
    // What was derived from the old feed is dropped before update() runs, or old titles and
    // sections would mix with the new objects. Titles are keyed by address, and a new object may
    // land on the address of a freed one.
    allItems_ = items;
    // A new feed may carry new titles (a rename reloads the list).
    titles_.clear();
    // These entries point into titles_, so they can't outlive the clear above.
    feedEntries_.clear();
    fullFeedValid_ = false;
    fullFeedSections_.clear();
    fullFeedKeys_.clear();
    heldCompanions_.clear();
    // The last object stands for the whole feed: if it is a video, Edit Tag stays disabled
    // whatever is ticked.
    auto last = items.empty() ? nullptr : ns::cast<ZeltoMediaItem>(items.back());
    disableEditTagButton_ = last && last->isVideo();
    update();
}

void ZeltoMediaListController::setDisableAlphabeticalMode(bool on) {
    if (on == disableAlphabeticalMode_) return;
    disableAlphabeticalMode_ = on;
    update();
}

// Works out an object's title, its folded form for sorting and searching and its section key on
// first request, and answers from the cache afterwards. update() and refillAlphabetical keep
// pointers into the entries, so titles_ has to be a container that doesn't move its elements when
// it grows.
const ZeltoMediaListController::TitleEntry& ZeltoMediaListController::titleEntry(const Object& object) {
    auto it = titles_.find(object.get());
    if (it != titles_.end()) return it->second;
    TitleEntry e;
    e.title = ZeltoMediaListTitles::normalizedTitle(object);
    e.folded = ns::strings::fold(e.title, true, false);
    e.key = ZeltoMediaListTitles::sectionKey(e.title);
    // Held as long as the cached title, until setAllItems clears both.
    if (auto item = ns::cast<ZeltoMediaItem>(object))
        if (auto companion = item->internal()) heldCompanions_.push_back(companion);
    return titles_.emplace(object.get(), std::move(e)).first->second;
}

void ZeltoMediaListController::buildFooter() {
    if (!tableView_) return;
    // During a library-wide search the rows belong to the search, so a count of this list's
    // objects wouldn't match them.
    if (visibleItems_.empty() || globalSearchController_) {
        tableView_->setTableFooterView(nullptr);
        return;
    }
    ui::Float width = tableView_->bounds().width();
    auto footer = ns::make<ZeltoMediaUITableViewHeaderFooterView>(ui::Rect(0, 0, width, 40));
    // One device pixel: at a scale of 2 the line is 0.5 points high.
    ui::Float pixel = 1 / ui::Screen::mainScreen()->scale();
    auto line = ns::make<ZeltoMediaUITableViewHeaderFooterViewLineView>(ui::Rect(0, 0, width, pixel));
    line->setTag(1000);
    line->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleBottomMargin);
    line->setBackgroundColor(tableView_->separatorStyle() == ui::TableViewCellSeparatorStyle::None
                                 ? ui::Color::clearColor()
                                 : tableView_->separatorColor());
    footer->addSubview(line);
    footer->textLabel()->setTextAlignment(ui::TextAlignment::Center);
    // The noun is picked from the last object shown, and the number in front counts all of them,
    // so the text fits a feed of one kind. Without a noun the footer keeps its line but has no
    // text.
    std::string noun = ZeltoMediaListTitles::footerNoun(visibleItems_.back());
    if (!noun.empty())
        footer->textLabel()->setText(std::to_string(visibleItems_.size()) + " " + text(noun));
    tableView_->setTableFooterView(footer);
}

// Splits visibleItems_ into sections_, with sectionsKeys_ holding the order on screen. There are
// three ways: one unsorted # section, a copy of the cached whole feed, or grouping by key and
// sorting by folded title. At the end visibleItems_ is rewritten in the order of the sections.
void ZeltoMediaListController::refillAlphabetical() {
    sections_.clear();
    sectionsKeys_.clear();
    // Headers and the index start at 20 rows, while 19 still make a plain list. The grouping below
    // doesn't depend on this.
    alphabeticalMode_ = !disableAlphabeticalMode_ && visibleItems_.size() > 19;
    if (noTitleSorting_) {
        sections_["#"] = visibleItems_;
        sectionsKeys_.push_back("#");
    } else if (fullFeedValid_ && searchString_.empty() && visibleItems_.size() == allItems_.size()) {
        // The whole feed again (a search emptied): its sections as they were made.
        sections_ = fullFeedSections_;
        sectionsKeys_ = fullFeedKeys_;
    } else {
        // Titles come from the feed's cache: a long list reads each title once.
        std::map<std::string, std::vector<std::pair<const std::string*, Object>>> keyed;
        for (auto& o : visibleItems_) {
            const auto& e = titleEntry(o);
            keyed[e.key].emplace_back(&e.folded, o);
        }
        for (auto& [key, entries] : keyed) {
            // Stable, so objects with equal folded titles keep their order in the feed.
            std::stable_sort(entries.begin(), entries.end(),
                             [](const auto& a, const auto& b) { return *a.first < *b.first; });
            auto& out = sections_[key];
            out.reserve(entries.size());
            for (auto& e : entries) out.push_back(e.second);
            sectionsKeys_.push_back(key);
        }
        // "A".."Z" sort as they are; "#" goes last.
        auto hash = std::find(sectionsKeys_.begin(), sectionsKeys_.end(), "#");
        if (hash != sectionsKeys_.end()) {
            sectionsKeys_.erase(hash);
            sectionsKeys_.push_back("#");
        }
        // Saved before the first key goes in below, because that key depends on the mode, and a
        // later fill in another mode puts its own in front of the cached ones.
        if (searchString_.empty() && visibleItems_.size() == allItems_.size()) {
            fullFeedSections_ = sections_;
            fullFeedKeys_ = sectionsKeys_;
            fullFeedValid_ = true;
        }
    }
    // The first key stands for a section without rows, so the real ones begin at table section 2.
    // With the placeholder, A and B as keys, the rows of B are section 3.
    sectionsKeys_.insert(sectionsKeys_.begin(),
                         mode_ == ZeltoMediaListControllerEditMode ? std::string(" ") : placeholderKey());
    sections_[placeholderKey()];
    visibleItems_ = sortedVisibleItems();
}

ZeltoMediaListController::Objects ZeltoMediaListController::sortedVisibleItems() const {
    Objects out;
    for (auto& key : sectionsKeys_) {
        auto it = sections_.find(key);
        if (it != sections_.end()) out.insert(out.end(), it->second.begin(), it->second.end());
    }
    return out;
}

// Table sections count from 1 here, because 0 holds the extra cells; callers have to deal with 0
// first. A key without objects gives an empty list and isn't added to sections_.
const ZeltoMediaListController::Objects& ZeltoMediaListController::sectionObjects(int tableSection) const {
    NS_ASSERT(tableSection >= 1 && tableSection <= int(sectionsKeys_.size()));
    auto it = sections_.find(sectionsKeys_[tableSection - 1]);
    return it == sections_.end() ? kNoObjects : it->second;
}

// A row past the end gives null, but the section must be valid, as sectionObjects asserts it.
ZeltoMediaListController::Object ZeltoMediaListController::itemForIndexPath(const ns::IndexPath& ip) const {
    auto& objects = sectionObjects(ip.section());
    return ip.row() >= 0 && ip.row() < int(objects.size()) ? objects[ip.row()] : nullptr;
}

// The item stored in the cell wins over its index path, which can be out of date once rows have
// moved. Cells of other types give null.
ZeltoMediaListController::Object ZeltoMediaListController::itemForCell(ui::TableViewCell& cell) const {
    auto editable = dynamic_cast<ZeltoMediaEditableTableViewCell*>(&cell);
    if (!editable) return nullptr;
    if (editable->associatedItem()) return editable->associatedItem();
    return editable->indexPath() ? itemForIndexPath(*editable->indexPath()) : nullptr;
}

// Switches the mode and rebuilds list and screen. mode_ is set first because update() reads it for
// the first key and the add-mode filter; updateUiForMode follows and lays out what update() left.
// Setting the current mode again outside edit mode just refreshes the now-playing button.
void ZeltoMediaListController::setMode(int mode) {
    NS_ASSERT(mode >= 0 && mode <= 3);
    if (mode != mode_) {
        mode_ = mode;
        if (auto v = ns::cast<MediaViewWithToolbar>(view())) v->setEnableAutoResize(mode != ZeltoMediaListControllerAddMode);
        update();
        updateUiForMode();
    }
    if (mode_ != ZeltoMediaListControllerEditMode) updateNowPlayingButtonState();
}

// A playlist to add to puts the list in add mode, and clearing it returns to default mode. Passing
// the current playlist again leaves the mode as it is, even if it has changed since.
void ZeltoMediaListController::setTargetPlaylist(const ns::Ref<ZeltoMediaPlaylist>& playlist) {
    if (playlist == targetPlaylist_) return;
    targetPlaylist_ = playlist;
    setMode(playlist ? ZeltoMediaListControllerAddMode : ZeltoMediaListControllerDefaultMode);
}

void ZeltoMediaListController::tabWasSelected() {
    if (mode_ == ZeltoMediaListControllerEditMode) setMode(ZeltoMediaListControllerDefaultMode);
}

void ZeltoMediaListController::actionDoneAddSongs() {
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaQuitAddSongsModeNotification);
}

void ZeltoMediaListController::actionShowPlayer() {
    UIViewControllerZeltoMediaPlayerController::showZeltoMediaController(self<ui::ViewController>(),
                                                                    ZeltoMediaPlayerController::sharedController(), true);
}

// --- hooks ---

void ZeltoMediaListController::reload() { ns::log("Should be overriden"); }
// With this base version a search hides nothing, unless filtersByShownTitle() sends it to the
// title comparison instead.
bool ZeltoMediaListController::filterItem(const Object&, const std::string&) { return true; }
bool ZeltoMediaListController::allowDeleteForItem(const Object&) { return true; }

ui::Float ZeltoMediaListController::heightForExtraCellAtIndex(unsigned) {
    return tableView_ ? tableView_->rowHeight() : 44;
}

// Add mode keeps the section headers but gives up the index strip and the narrower search field
// that goes with it.
bool ZeltoMediaListController::isShowingFastAlphabet() {
    return alphabeticalMode_ && mode_ != ZeltoMediaListControllerAddMode;
}

ns::Ref<ui::TableViewCell> ZeltoMediaListController::extraTableCellForIndex(unsigned) {
    auto cell = tableView_->dequeueReusableCellWithIdentifier("CELLEXTRA");
    if (!cell) cell = ns::make<ZeltoMediaTableViewCell>(ui::TableViewCellStyle::Subtitle, "CELLEXTRA");
    return cell;
}

// Returns a cell of the kind the mode needs, before its content is configured. In edit mode it
// stores cellIndexPath_ in the cell, so the caller has to set that first, as cellForRowAtIndexPath
// does; otherwise the cell would carry another row's path.
ns::Ref<ui::TableViewCell> ZeltoMediaListController::tableCellForItem(const Object& item) {
    if (mode_ == ZeltoMediaListControllerEditMode) {
        auto cell = ns::cast<ZeltoMediaEditableTableViewCell>(
            tableView_->dequeueReusableCellWithIdentifier("ZeltoMediaEditableTableViewCell"));
        if (!cell)
            cell = ns::make<ZeltoMediaEditableTableViewCell>(ui::TableViewCellStyle::Subtitle,
                                                              "ZeltoMediaEditableTableViewCell");
        cell->setDelegate(weakSelf<ZeltoMediaListController>());
        cell->setEditTableView(tableView_);
        cell->setIndexPath(cellIndexPath_);
        cell->setAssociatedItem(item);
        return cell;
    }
    auto cell = tableView_->dequeueReusableCellWithIdentifier("ZeltoMediaIpodItemTableViewCell");
    if (!cell)
        cell = ns::make<ZeltoMediaIpodItemTableViewCell>(ui::TableViewCellStyle::Subtitle,
                                                          "ZeltoMediaIpodItemTableViewCell");
    return cell;
}

// --- view lifecycle ---

void ZeltoMediaListController::loadView() {
    auto root = ns::make<MediaViewWithToolbar>(ui::Screen::mainScreen()->applicationFrame());
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    root->setBackgroundColor(ui::Color::whiteColor());
    editButton_ = ns::make<ui::Button>(ui::Rect(5, 5, 80, 34));
    editButton_->setAccessibilityLabel("Edit");
    auto weak = weakSelf<ZeltoMediaListController>();
    editButton_->addTarget(nullptr, [weak](ns::Object*) {
        if (auto c = weak.lock()) c->actionEnterEditmode();
    }, ui::ControlEventTouchUpInside, "actionEnterEditmode");
    root->addSubview(editButton_);
    // The table covers the whole view, the Edit button included, until
    // updateTableViewFrameAndEditButtonFrame makes room for the button.
    tableView_ = ns::make<ZeltoMediaListController_PopupSupportTableView>(root->bounds());
    tableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    tableView_->setDataSource(weakSelf<ZeltoMediaListController>());
    tableView_->setClipsToBounds(true);
    root->addSubview(tableView_);
    setView(root);
}

void ZeltoMediaListController::observe(const char* name, const ns::Value& object,
                                       void (ZeltoMediaListController::*handler)(),
                                       std::vector<ns::NotificationCenter::Token>& into) {
    // The block holds the list weakly, so a registration doesn't keep it alive. The vector passed
    // in decides how long it lasts: viewTokens_ until the view is unloaded, onceTokens_ until the
    // destructor.
    auto weak = weakSelf<ZeltoMediaListController>();
    into.push_back(ns::NotificationCenter::defaultCenter().addObserver(name, object, [weak, handler](const ns::Notification&) {
        if (auto c = weak.lock()) ((*c).*handler)();
    }));
}

void ZeltoMediaListController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    setEdgesForExtendedLayout(ui::RectEdgeNone);
    auto& center = ns::NotificationCenter::defaultCenter();
    observe(ui::ApplicationDidEnterBackgroundNotification, ns::Value(), &ZeltoMediaListController::applicationDidEnterBackground,
            viewTokens_);
    observe(ui::ApplicationDidBecomeActiveNotification, ns::Value(), &ZeltoMediaListController::applicationDidBecomeActive,
            viewTokens_);
    observe(ZeltoMediaEngineDidChangeIpodLibraryNotification, ns::Value(), &ZeltoMediaListController::updateFilterButton,
            viewTokens_);
    hideTabBarInEditMode_ = true;
    tableView_->setPopupDelegate(weakSelf<ZeltoMediaListController>());
    tableView_->setDelegate(weakSelf<ZeltoMediaListController>());
    tableView_->setSeparatorColor(ui::Color::colorWithRed(204 / 255.0, 204 / 255.0, 204 / 255.0));
    tableView_->setTableFooterView(ns::make<ui::View>(ui::Rect()));
    // Scrolled down by the bar's height, so the search bar starts out hidden above the first row.
    tableView_->setContentOffset({0, searchBar()->frame().height()});
    editButton_->setTitle(text("Edit"));
    editButton_->setTitleColor(ui::Color::blackColor());
    // The view can be loaded more than once, but these registrations survive an unload; without
    // the flag a second load would make each handler run twice.
    if (!notificationRegistered_) {
        notificationRegistered_ = true;
        auto engine = ns::Value(ZeltoMediaEngine::sharedEngine());
        observe(ZeltoMediaPlayerControllerGlobalSettingDidChangeNotification, ns::Value(),
                &ZeltoMediaListController::updateNowPlayingButtonState, onceTokens_);
        observe(ZeltoMediaEngineItemsListUpdatedNotification, engine, &ZeltoMediaListController::reload, onceTokens_);
        observe(ZeltoMediaTableViewCellDidQuitDeleteConfirmationNotification, ns::Value(),
                &ZeltoMediaListController::cellQuitDeleteConfirmationState, onceTokens_);
        auto weak = weakSelf<ZeltoMediaListController>();
        onceTokens_.push_back(center.addObserver(ZeltoMediaCellTableViewCellDidEnterDeleteConfirmationNotification,
                                                 ns::Value(), [weak](const ns::Notification& n) {
                                                     if (auto c = weak.lock()) c->cellEnterDeleteConfirmationState(n);
                                                 }));
        observe(ZeltoMediaPlayerControllerDidChangeStateNotification, ns::Value(),
                &ZeltoMediaListController::playerStateChanged, onceTokens_);
        observe(ZeltoMediaListControllerAddModeFilterChangedNotification, ns::Value(),
                &ZeltoMediaListController::addFilterChanged, onceTokens_);
    }
    updateNowPlayingButtonState();
    updateUiForMode();
    // A forced update goes to the real_ version, so the button is brought up to date even while
    // the player is visible.
    observe(ZeltoMediaPlayerControllerForceUiUpdateNotification, ns::Value(), &ZeltoMediaListController::real_updateNowPlayingButtonState,
            viewTokens_);
    observe(ZeltoMediaPlayerControllerForceUiUpdateNotification, ns::Value(), &ZeltoMediaListController::reloadVisibleRows,
            viewTokens_);
    observe(ZeltoMediaPlayerControllerDidStartPlayingNotification, ns::Value(),
            &ZeltoMediaListController::updateNowPlayingButtonState, viewTokens_);
    observe(ZeltoMediaPlayerControllerDidStopPlayingNotification, ns::Value(),
            &ZeltoMediaListController::updateNowPlayingButtonState, viewTokens_);
    lastSearchString_ = searchBar()->text();
    if (resultsController_) resultsController_->setTableView(tableView_);
    if (editButton_)
        if (auto background = ui::Image::imageNamed("zeltomedia/button-background"))
            editButton_->setBackgroundImage(background->resizableImageWithCapInsets({10, 10, 10, 10}));
    updateTableViewFrameAndEditButtonFrame();
}

void ZeltoMediaListController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // The order counts: update() reads doNotClearCheckbox_ to keep the checks, so the flag is
    // lowered after the reload and the next one clears them as usual.
    reload();
    tableView_->reloadData();
    doNotClearCheckbox_ = false;
    if (!firstTimeAppearence_) {
        firstTimeAppearence_ = true;
        tableView_->setContentOffset({0, searchBar()->frame().height()});
    }
    updateUiForMode();
    // Returns to the row that viewWillDisappear noted, if the reloaded table still has it. The
    // path is used once and then dropped.
    if (lastVisibleIndexPath_) {
        auto ip = *lastVisibleIndexPath_;
        if (ip.section() < tableView_->numberOfSections() && ip.row() < tableView_->numberOfRowsInSection(ip.section()))
            tableView_->scrollToRowAtIndexPath(ip, ui::TableViewScrollPosition::Top, false);
        lastVisibleIndexPath_.reset();
    }
    updateNowPlayingButtonState();
    // updateUiForMode has cleared the left button and, with the toolbar already built, doesn't put
    // it back in edit mode, so it is restored here.
    setSelectAllState(selectAllState_);
    auto visible = tableView_->indexPathsForVisibleRows();
    // With the very first row on top the search bar would show, so it is scrolled out of sight
    // again.
    if (!visible.empty() && visible.front() == ns::IndexPath::indexPathForRow(0, 0))
        tableView_->setContentOffset({0, searchBar()->frame().height()});
    // The row tapped before leaving lights up briefly. Its cell is looked up again after 0.2
    // seconds because the first one may have been reused for another row by then.
    if (lastSelectedIndexPath_) {
        auto ip = *lastSelectedIndexPath_;
        if (auto cell = tableView_->cellForRowAtIndexPath(ip)) {
            cell->setHighlighted(true, true);
            auto weak = weakSelf<ZeltoMediaListController>();
            ns::dispatch::after(0.2, ns::dispatch::mainQueue(), [weak, ip] {
                auto c = weak.lock();
                if (!c || !c->tableView_) return;
                if (auto cell = c->tableView_->cellForRowAtIndexPath(ip)) cell->setHighlighted(false, true);
            });
        }
    }
    lastSelectedIndexPath_.reset();
    // Called directly, because updateNowPlayingButtonState above does nothing while the player
    // counts as visible.
    real_updateNowPlayingButtonState();
    updateTableViewFrameAndEditButtonFrame();
}

void ZeltoMediaListController::viewDidAppear(bool animated) {
    ui::ViewController::viewDidAppear(animated);
    // The timer runs while the list is on screen: viewWillDisappear stops it, and this test keeps
    // a repeated appearance from starting a second one.
    if (!validationTimer_) {
        auto weak = weakSelf<ZeltoMediaListController>();
        validationTimer_ = ns::Timer::scheduledTimer(kValidationInterval, true, [weak](ns::Timer&) {
            if (auto c = weak.lock()) c->validate();
        });
    }
    if (mode_ == ZeltoMediaListControllerAddMode) setLastAddModeContext(std::nullopt, std::nullopt);
}

void ZeltoMediaListController::viewWillDisappear(bool animated) {
    ui::ViewController::viewWillDisappear(animated);
    auto visible = tableView_ ? tableView_->indexPathsForVisibleRows() : std::vector<ns::IndexPath>{};
    lastVisibleIndexPath_ = visible.empty() ? std::nullopt : std::optional<ns::IndexPath>(visible.front());
    if (validationTimer_) validationTimer_->invalidate();
    validationTimer_ = nullptr;
}

// Drops what depends on the view, so that loadView and viewDidLoad can build it anew. A search is
// ended first, while table and bar still exist, because update() works on both. The mode and
// onceTokens_ stay.
void ZeltoMediaListController::viewDidUnload() {
    auto& center = ns::NotificationCenter::defaultCenter();
    for (auto t : viewTokens_) center.removeObserver(t);
    viewTokens_.clear();
    // A running search ends with the view: the list comes back whole.
    if (globalSearchController_ || !searchString_.empty()) {
        if (searchBar_) searchBar_->setText("");
        searchString_.clear();
        update();
    }
    releaseGlobalSearch();
    if (resultsController_) resultsController_->setTableView(nullptr);
    if (tableView_) {
        tableView_->setDataSource({});
        tableView_->setDelegate({});
    }
    tableView_ = nullptr;
    toolbar_ = nullptr;
    deleteItem_ = editTagItem_ = addToPlaylistItem_ = nullptr;
    searchBar_ = nullptr;
    editButton_ = nullptr;
    // The next bar starts with its parts unmoved, so the flag has to start over too, or
    // updateSearchbarPosition would take the shift as done.
    searchBarMovedLeft_ = false;
    allItems_.clear();
    feedEntries_.clear();
    fullFeedValid_ = false;
    fullFeedSections_.clear();
    fullFeedKeys_.clear();
    ui::ViewController::viewDidUnload();
}

// --- the fetched-results adaptor ---

void ZeltoMediaListController::setResultsController(const ns::Ref<ZeltoFetchedResultsController>& controller) {
    // Swaps the controller, detaching the old one first so that it no longer feeds this table. If
    // the view isn't loaded yet, viewDidLoad passes the table on later.
    if (controller == resultsController_) return;
    if (resultsController_) {
        resultsController_->setDelegate(nullptr);
        resultsController_->setTableView(nullptr);
        resultsController_->setExtraTopSectionsCount(0);
    }
    resultsController_ = controller;
    if (!controller) return;
    controller->setExtraTopSectionsCount(extraCellsCount() != 0 ? 1 : 0);
    controller->setDelegate(this);
    if (tableView_) controller->setTableView(tableView_);
}

// These callbacks lead to the same hooks as the plain table, so a subclass describes its rows once
// for both sources.
ns::Ref<ui::TableViewCell> ZeltoMediaListController::zeltoFetchedResultControllerCellForExtraCellAtIndexPath(
    ZeltoFetchedResultsController&, const ns::IndexPath& ip) {
    return extraTableCellForIndex(static_cast<unsigned>(ip.row()));
}

void ZeltoMediaListController::zeltoFetchedResultControllerConfigureCellForExtraCellAtIndexPath(
    ZeltoFetchedResultsController&, ui::TableViewCell& cell, const ns::IndexPath& ip) {
    configureExtraCell(cell, static_cast<unsigned>(ip.row()));
}

unsigned ZeltoMediaListController::zeltoFetchedResultControllerNumberOfRowsForExtraTopSectionAtIndex(
    ZeltoFetchedResultsController&, unsigned) {
    return extraCellsCount();
}

void ZeltoMediaListController::zeltoFetchedResultControllerDidClickOnExtraCellAtIndexPath(ZeltoFetchedResultsController&,
                                                                                       const ns::IndexPath& ip) {
    didClickAtExtraCellAtIndex(static_cast<unsigned>(ip.row()));
}

ns::Ref<ui::TableViewCell> ZeltoMediaListController::zeltoFetchedResultControllerCellForObject(
    ZeltoFetchedResultsController&, const ns::Ref<cd::ManagedObject>& object) {
    return tableCellForItem(object);
}

void ZeltoMediaListController::zeltoFetchedResultControllerConfigureCellForObject(ZeltoFetchedResultsController&,
                                                                                ui::TableViewCell& cell,
                                                                                const ns::Ref<cd::ManagedObject>& object) {
    if (auto* media = dynamic_cast<ZeltoMediaTableViewCell*>(&cell)) configureCell(*media, object);
}

void ZeltoMediaListController::zeltoFetchedResultControllerDidClickOnCellForObject(
    ZeltoFetchedResultsController&, const ns::Ref<cd::ManagedObject>& object) {
    didClickAtItem(object);
}

// --- modes on screen ---

void ZeltoMediaListController::updateUiForMode() {
    // Brings buttons, toolbar and frames in line with mode_. It can run again in the same mode, as
    // it does from viewWillAppear, so the branches test toolbar_ before they build or remove it.
    if (!isViewLoaded()) return;
    auto item = navigationItem();
    item->setLeftBarButtonItem(nullptr);
    auto root = ns::cast<MediaViewWithToolbar>(view());
    if (root) root->set_skipAuto(false);
    auto weak = weakSelf<ZeltoMediaListController>();
    auto act = [weak](void (ZeltoMediaListController::*m)()) {
        return [weak, m](ns::Object*) {
            if (auto c = weak.lock()) ((*c).*m)();
        };
    };
    switch (mode_) {
    case ZeltoMediaListControllerDefaultReadOnlyMode: {
        auto right = item->rightBarButtonItem();
        // A now-playing button may stay in read-only mode; other right buttons belong to the mode
        // just left.
        if (right && !ZeltoMediaNowPlayingBarItem::isNowPlayingItem(right)) item->setRightBarButtonItem(nullptr);
        view()->bringSubviewToFront(tableView_);
        tableView_->reloadData();
        tableView_->setEditing(false);
        if (root) root->set_skipAuto(true);
        if (toolbar_) leaveEditToolbar();
        break;
    }
    case ZeltoMediaListControllerAddMode:
        updateFilterButton();
        item->setRightBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done, nullptr,
                                                                  act(&ZeltoMediaListController::actionDoneAddSongs)));
        view()->bringSubviewToFront(tableView_);
        tableView_->reloadData();
        tableView_->setEditing(false);
        if (toolbar_) leaveEditToolbar();
        break;
    case ZeltoMediaListControllerDefaultMode:
        item->setRightBarButtonItem(nullptr);
        if (editButton_) view()->bringSubviewToFront(editButton_);
        tableView_->reloadData();
        tableView_->setEditing(false);
        if (toolbar_) leaveEditToolbar();
        else if (hideTabBarInEditMode_) setTabBarHidden(false);
        break;
    case ZeltoMediaListControllerEditMode:
        tableView_->setContentOffset({0, 0});
        item->setRightBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done, nullptr,
                                                                  act(&ZeltoMediaListController::actionEnterEditmode)));
        view()->bringSubviewToFront(tableView_);
        tableView_->reloadData();
        // Built on the first pass and kept on later ones. setMode has already run update() without
        // a toolbar, so the button states are worked out again once it exists.
        if (gMultiEditMode && !toolbar_) {
            setSelectAllState(selectAllState_);
            buildEditToolbar();
            if (hideTabBarInEditMode_) setTabBarHidden(true);
            updateMultiEditToolBarButtons();
        } else if (!gMultiEditMode) {
            tableView_->setEditing(true);
        }
        break;
    }
    if (mode_ == ZeltoMediaListControllerAddMode) {
        updateTableViewFrameAndEditButtonFrame();
    } else {
        // Taps are off while the frames move for 0.2 seconds, and the completion turns them on
        // again. Add mode changes its frames at once.
        view()->setUserInteractionEnabled(false);
        ui::View::animateWithDuration(0.2, [weak] {
            if (auto c = weak.lock()) c->updateTableViewFrameAndEditButtonFrame();
        }, [weak](bool) {
            if (auto c = weak.lock(); c && c->isViewLoaded()) c->view()->setUserInteractionEnabled(true);
        });
    }
    addReloadAnimation();
    updateSearchBarView();
}

void ZeltoMediaListController::addReloadAnimation() {
    if (!tableView_) return;
    auto transition = ns::make<ZeltoMediaListReloadTransition>();
    transition->delegate = tableView_->delegateWeak();
    ns::Ref<ui::Layer> layer = tableView_->layerRef();
    layer->addAnimation(transition, ZeltoMediaListReloadTransition::kKey);
    // The fade itself: the rows as they were cross-dissolve into the reloaded ones.
    ui::View::transitionWithView(tableView_, transition->duration, ui::ViewAnimationOptionTransitionCrossDissolve, nullptr,
                                 [layer, transition](bool) {
                                     // A second reload during the fade puts its own transition
                                     // under the same key, and this older completion must not
                                     // remove that one.
                                     if (layer->animationForKey(ZeltoMediaListReloadTransition::kKey) == transition)
                                         layer->removeAnimationForKey(ZeltoMediaListReloadTransition::kKey);
                                 });
}

void ZeltoMediaListController::buildEditToolbar() {
    ui::Float h = currentHeightForToolbar();
    ui::Rect b = view()->bounds();
    toolbar_ = ns::make<ui::Toolbar>(ui::Rect(0, b.height() - h, b.width(), h));
    toolbar_->setTag(MediaViewWithToolbar::kEditToolbarTag);
    bool pad = ui::Device::currentDevice()->isPad();
    // On a phone the height may stretch as well, because currentHeightForToolbar asks for a lower
    // bar in landscape; on an iPad it is fixed at 44.
    toolbar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin |
                                  (pad ? 0u : unsigned(ui::ViewAutoresizingFlexibleHeight)));
    auto weak = weakSelf<ZeltoMediaListController>();
    auto act = [weak](void (ZeltoMediaListController::*m)()) {
        return [weak, m](ns::Object*) {
            if (auto c = weak.lock()) ((*c).*m)();
        };
    };
    deleteItem_ = ui::BarButtonItem::withTitle(text("Delete"), ui::BarButtonItemStyle::Bordered, nullptr,
                                               act(&ZeltoMediaListController::actionDelete));
    deleteItem_->setTintColor(ui::Color::colorWithRed(207 / 255.0, 43 / 255.0, 45 / 255.0));
    editTagItem_ = ui::BarButtonItem::withTitle(text("Edit Tag"), ui::BarButtonItemStyle::Bordered, nullptr,
                                                act(&ZeltoMediaListController::actionEditTag));
    addToPlaylistItem_ = ui::BarButtonItem::withTitle(text("Add To Playlist"), ui::BarButtonItemStyle::Bordered, nullptr,
                                                      act(&ZeltoMediaListController::actionAddToPlaylist));
    auto flex = [] { return ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::FlexibleSpace); };
    toolbar_->setItems({deleteItem_, flex(), editTagItem_, flex(), addToPlaylistItem_});
    view()->addSubview(toolbar_);
}

// Undoes the toolbar part of edit mode. Clearing toolbar_ lets the next edit mode build a fresh
// one, and clearing the three items makes updateMultiEditToolBarButtons skip them.
void ZeltoMediaListController::leaveEditToolbar() {
    navigationItem()->setLeftBarButtonItem(nullptr);
    if (toolbar_) toolbar_->removeFromSuperview();
    toolbar_ = nullptr;
    deleteItem_ = editTagItem_ = addToPlaylistItem_ = nullptr;
    if (hideTabBarInEditMode_) setTabBarHidden(false);
}

void ZeltoMediaListController::updateSearchBarView() {
    if (!tableView_) return;
    // Outside edit mode the search bar is the table header. It is set if the header is missing, so
    // repeated updates don't install it again.
    if (mode_ == ZeltoMediaListControllerEditMode) tableView_->setTableHeaderView(nullptr);
    else if (!tableView_->tableHeaderView()) tableView_->setTableHeaderView(searchBar());
}

void ZeltoMediaListController::updateTableViewFrameAndEditButtonFrame() {
    if (!isViewLoaded() || !tableView_) return;
    ui::Rect b = view()->bounds();
    auto hideButton = [this] {
        // Hiding mirrors the centre across the top edge. The button is created at y 5 with height
        // 34, so its centre is 22; at -22 it spans -39 to -5 and is out of view. The sign of the
        // centre thus tells whether the button is shown.
        if (editButton_ && editButton_->center().y > 0) editButton_->setCenter({editButton_->center().x, -editButton_->center().y});
    };
    if (mode_ == ZeltoMediaListControllerDefaultMode && !hideEditButton_ && editButton_) {
        if (editButton_->center().y < 0) editButton_->setCenter({editButton_->center().x, -editButton_->center().y});
        ui::Float y = editButton_->center().y;
        // Leaves a strip of twice the button's centre, 44 points for a centre of 22, so the button
        // sits in the middle of it.
        tableView_->setFrame(ui::Rect(0, 2 * y, b.width(), b.height() - 2 * y));
    } else {
        hideButton();
        if (mode_ != ZeltoMediaListControllerDefaultMode && toolbar_)
            tableView_->setFrame(ui::Rect(0, 0, b.width(), b.height() - toolbar_->frame().height()));
        else
            tableView_->setFrame(b);
    }
}

ui::Float ZeltoMediaListController::currentHeightForToolbar() {
    if (ui::Device::currentDevice()->isPad()) return 44;
    if (!ui::isLandscape(ui::Application::sharedApplication()->statusBarOrientation())) return 44;
    // A landscape phone gets a bar lowered by the ratio of the screen's sides, with 20 points
    // taken off the long one. On a 480 by 320 screen that is 460 / 320 = 1.4375, and 44 / 1.4375
    // gives about 30.6.
    ui::Size s = ui::Screen::mainScreen()->bounds().size;
    ui::Float L = std::max(s.width, s.height), S = std::min(s.width, s.height);
    return 44 / ((L - 20) / S);
}

void ZeltoMediaListController::updateSearchbarPosition() {
    if (!searchBar_) return;
    bool want = isShowingFastAlphabet();
    // The parts are shifted from where they are now, so the move must happen once per change;
    // without this test two updates in a row would shift them by 60 instead of 30.
    if (want == searchBarMovedLeft_) return;
    // Makes room for the index strip: the text field loses 30 points of width and buttons move 30
    // to the left. Both changes are taken back when the strip goes.
    ui::Float d = want ? -30 : 30;
    for (auto& v : searchBar_->subviews()) {
        if (ns::isKindOf<ui::Button>(v)) v->setFrame(v->frame().offsetBy(d, 0));
        else if (auto f = ns::cast<ui::TextField>(v)) {
            ui::Rect r = f->frame();
            f->setFrame(ui::Rect(r.x(), r.y(), r.width() + d, r.height()));
        }
    }
    searchBar_->setContentInset(want ? ui::EdgeInsets{5, 0, 5, 35} : ui::EdgeInsets{});
    searchBarMovedLeft_ = want;
}

void ZeltoMediaListController::setTabBarHidden(bool hidden) {
    if (!BPUtils::isIOS7AndLater()) {
        // The older look: the key window's tab bar controller moves its bar away.
        auto window = ui::Application::sharedApplication()->keyWindow();
        if (auto root = window ? ns::cast<ui::TabBarController>(window->rootViewController()) : nullptr)
            UITabBarControllerHideTabbar::setTabBarHidden(*root, hidden);
        return;
    }
    auto tabs = tabBarControllerRef();
    if (!tabs || UITabBarControllerHideTabbar::isTabBarHidden(*tabs) == hidden) return;
    UITabBarControllerHideTabbar::setTabBarHidden(*tabs, hidden);
}

void ZeltoMediaListController::updateNowPlayingButtonState() {
    // Leaves the button alone while the player is visible. The first test keeps sharedController()
    // from being called just to ask when no player has been set up yet.
    if (ZeltoMediaPlayerController::wasSharedControllerInitialized() &&
        ZeltoMediaPlayerController::sharedController()->isVisible())
        return;
    real_updateNowPlayingButtonState();
}

void ZeltoMediaListController::real_updateNowPlayingButtonState() {
    // Add mode keeps its Done button, edit mode gets a Done of its own, and a pending delete
    // confirmation keeps Cancel. Otherwise the now-playing button shows if something is playing or
    // the setting asks for it at all times.
    if (mode_ == ZeltoMediaListControllerAddMode) return;
    auto item = navigationItem();
    auto weak = weakSelf<ZeltoMediaListController>();
    if (mode_ == ZeltoMediaListControllerEditMode) {
        item->setRightBarButtonItem(ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done, nullptr, [weak](ns::Object*) {
            if (auto c = weak.lock()) c->actionEnterEditmode();
        }));
        return;
    }
    if (deleteConfirmationIndexPath_) return;
    bool playing = ZeltoMediaPlayerController::wasSharedControllerInitialized() &&
                   ZeltoMediaPlayerController::sharedController()->isPlaying();
    if (!ZeltoMediaPlayerController::isShowNowPlayingButtonAlwaysEnabled() && !playing) {
        item->setRightBarButtonItem(nullptr);
        return;
    }
    // An existing now-playing item is kept, so a run of player events doesn't keep replacing the
    // button.
    if (ZeltoMediaNowPlayingBarItem::isNowPlayingItem(item->rightBarButtonItem())) return;
    item->setRightBarButtonItem(ZeltoMediaNowPlayingBarItem::make(self<ui::ViewController>(), [weak] {
        if (auto c = weak.lock()) c->actionShowPlayer();
    }));
}

void ZeltoMediaListController::reloadVisibleRows() {
    if (!tableView_) return;
    auto rows = tableView_->indexPathsForVisibleRows();
    if (!rows.empty()) tableView_->reloadRowsAtIndexPaths(rows, ui::TableViewRowAnimation::Fade);
}

void ZeltoMediaListController::playerStateChanged() {
    if (ZeltoMediaPlayerController::wasSharedControllerInitialized() &&
        ZeltoMediaPlayerController::sharedController()->isVisible())
        return;
    reloadVisibleRows();
}

// Shows the current filter as the left button, but just on the first screen of a navigation stack;
// deeper ones keep that side for the way back. Without iPod items there is nothing to choose
// between and the button is removed.
void ZeltoMediaListController::updateFilterButton() {
    if (mode_ != ZeltoMediaListControllerAddMode || !isViewLoaded()) return;
    auto nav = navigationControllerRef();
    if (nav && nav->viewControllers().size() >= 2) return;
    if (!ZeltoMediaEngine::sharedEngine()->includeItemsFromIpodLibrary()) {
        navigationItem()->setLeftBarButtonItem(nullptr);
        return;
    }
    int filter = getAddModeFilter();
    NS_ASSERT(filter >= 0 && filter <= 2);
    static const char* titles[] = {"All", "iPod", "Files"};
    auto weak = weakSelf<ZeltoMediaListController>();
    auto item = ns::make<ui::BarButtonItem>(filterButtonImage(text(titles[filter])), ui::BarButtonItemStyle::Bordered,
                                            nullptr, [weak](ns::Object*) {
                                                if (auto c = weak.lock()) c->actionFilter();
                                            });
    // The title is drawn into an image, so VoiceOver needs the words separately.
    item->setAccessibilityLabel(text(titles[filter]));
    navigationItem()->setLeftBarButtonItem(item);
}

// Draws icon and title side by side, with 5 points between them and 5 above and below the text. An
// icon of 16 by 16 and a title of 30 by 17 give an image of 51 by 27, with the icon at y 5.5 and
// the title at x 21. A missing icon counts as zero size.
ns::Ref<ui::Image> ZeltoMediaListController::filterButtonImage(const std::string& title) {
    auto icon = ui::Image::imageNamed("zeltomedia/filter-icon");
    auto font = ui::Font::boldSystemFontOfSize(14);
    ui::Size iconSize = icon ? icon->size() : ui::Size();
    ui::Size titleSize = ui::sizeWithFont(title, font);
    ui::Size size{titleSize.width + iconSize.width + 5, titleSize.height + 10};
    auto ctx = ui::GraphicsContext::imageContext(size, false, ui::Screen::mainScreen()->scale());
    if (!ctx) return nullptr;
    // The title is drawn into the current context, so this push has to be matched by the
    // popContext below.
    ui::pushContext(ctx);
    if (icon) icon->drawInRect(ui::Rect(0, (size.height - iconSize.height) / 2, iconSize.width, iconSize.height));
    auto colour = BPUtils::isIOS7AndLater() ? ui::Color::colorWithRed(33 / 255.0, 135 / 255.0, 252 / 255.0)
                                            : ui::Color::whiteColor();
    ctx->setFillColor(colour);
    ui::drawAtPoint(title, ui::Point{iconSize.width + 5, 5}, font);
    ui::popContext();
    return ctx->makeUIImage();
}

void ZeltoMediaListController::addFilterChanged() {
    if (mode_ != ZeltoMediaListControllerAddMode) return;
    updateFilterButton();
    reload();
}

void ZeltoMediaListController::validate() {
    if (!isValid()) internalPopViewController();
}

// Leaves a list that is no longer valid for the nearest screen below it that isn't itself an
// invalid media list. If the stack is a valid root, an invalid artist list and this invalid album
// list, it pops to the root in one move. With no such screen the list stays.
void ZeltoMediaListController::internalPopViewController() {
    if (isValid() || alreadyPopped_) return;
    auto nav = navigationControllerRef();
    if (!nav) return;
    auto stack = nav->viewControllers();
    auto me = std::find(stack.begin(), stack.end(), self<ui::ViewController>());
    if (me == stack.end() || me == stack.begin()) return;
    for (auto it = me; it != stack.begin();) {
        --it;
        auto list = ns::cast<ZeltoMediaListController>(*it);
        if (!list || list->isValid()) {
            // Set before the pop, because the animation takes time and the timer may fire again
            // meanwhile.
            alreadyPopped_ = true;
            nav->popToViewController(*it, true);
            return;
        }
    }
}

// --- table ---

int ZeltoMediaListController::numberOfSectionsInTableView(ui::TableView&) { return int(sectionsKeys_.size()) + 1; }

int ZeltoMediaListController::numberOfRowsInSection(ui::TableView&, int section) {
    // The extra cells disappear in edit mode, but section 0 itself stays, so the section numbers
    // mean the same in all modes.
    if (section == 0) return mode_ == ZeltoMediaListControllerEditMode ? 0 : int(extraCellsCount());
    return int(sectionObjects(section).size());
}

ns::Ref<ui::TableViewCell> ZeltoMediaListController::cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    if (ip.section() == 0) {
        auto cell = extraTableCellForIndex(unsigned(ip.row()));
        if (auto row = ns::cast<ZeltoMediaTableViewCell>(cell)) row->set__indexPath(ip);
        configureExtraCell(*cell, unsigned(ip.row()));
        return cell;
    }
    cellIndexPath_ = ip;
    auto item = itemForIndexPath(ip);
    auto cell = tableCellForItem(item);
    auto row = ns::cast<ZeltoMediaTableViewCell>(cell);
    if (row) {
        row->set__indexPath(ip);
        configureCell(*row, item);
    }
    // Runs after configureCell, so the check state has the last word over what a subclass set.
    postConfigureCell(*cell, ip);
    return cell;
}

ui::Float ZeltoMediaListController::heightForRowAtIndexPath(ui::TableView& t, const ns::IndexPath& ip) {
    return ip.section() == 0 ? heightForExtraCellAtIndex(unsigned(ip.row())) : t.rowHeight();
}

void ZeltoMediaListController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ns::IndexPath&) {
    auto row = dynamic_cast<ZeltoMediaTableViewCell*>(&cell);
    if (!row || !row->isChecked()) return;
    // The tint is mostly transparent, and the label backgrounds are cleared so that they can't
    // show as boxes on top of it.
    row->setBackgroundColor(ui::Color::colorWithRed(110 / 255.0, 132 / 255.0, 162 / 255.0, 0.2));
    row->textLabel()->setBackgroundColor(ui::Color::clearColor());
    if (row->detailTextLabel()) row->detailTextLabel()->setBackgroundColor(ui::Color::clearColor());
}

// Headers appear in alphabetical mode, and the first key, be it the placeholder or the space of
// edit mode, gets none.
std::optional<std::string> ZeltoMediaListController::titleForHeaderInSection(ui::TableView&, int section) {
    if (!alphabeticalMode_ || section < 1 || section > int(sectionsKeys_.size())) return std::nullopt;
    const auto& key = sectionsKeys_[section - 1];
    if (key == placeholderKey() || key == " ") return std::nullopt;
    return key;
}

std::vector<std::string> ZeltoMediaListController::sectionIndexTitlesForTableView(ui::TableView&) {
    // The index lists the keys in the order of the sections, and sectionForSectionIndexTitle
    // relies on that when it turns a position into a section.
    if (alphabeticalMode_ && isShowingFastAlphabet()) return sectionsKeys_;
    return {};
}

int ZeltoMediaListController::sectionForSectionIndexTitle(ui::TableView& t, const std::string& title, int index) {
    if (title == ui::TableViewIndexSearch) {
        t.scrollRectToVisible(searchBar()->frame(), false);
        return -1;
    }
    // Position 0 in the index is the first key and so table section 1. With the placeholder, A and
    // B as keys, a tap on B has index 2 and leads to section 3, which sectionObjects reads as
    // sectionsKeys_[2].
    return index + 1;
}

// Decides where the table may offer its own delete control. Add mode and check-mark editing don't
// use it, and the extra cells can't be deleted; for other rows allowDeleteForItem has the last
// word.
ui::TableViewCellEditingStyle ZeltoMediaListController::editingStyleForRowAtIndexPath(ui::TableView&,
                                                                                       const ns::IndexPath& ip) {
    if (mode_ == ZeltoMediaListControllerAddMode) return ui::TableViewCellEditingStyle::None;
    if (mode_ == ZeltoMediaListControllerEditMode && gMultiEditMode) return ui::TableViewCellEditingStyle::None;
    if (ip.section() == 0) return ui::TableViewCellEditingStyle::None;
    auto item = itemForIndexPath(ip);
    return item && allowDeleteForItem(item) ? ui::TableViewCellEditingStyle::Delete : ui::TableViewCellEditingStyle::None;
}

void ZeltoMediaListController::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                                  const ns::IndexPath& ip) {
    if (style != ui::TableViewCellEditingStyle::Delete || ip.section() == 0) return;
    // The object is looked up before reload() rebuilds the sections, since the index path fits the
    // old ones.
    if (auto item = itemForIndexPath(ip)) didRemoveItem(item);
    reload();
}

void ZeltoMediaListController::accessoryButtonTappedForRowWithIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    if (ip.section() == 0) return;
    if (auto item = itemForIndexPath(ip)) accessoryButtonTappedForItem(item);
}

// Takes a view inside a row, climbs to the enclosing media cell and acts as if that row's
// accessory had been tapped. A view outside such a cell, or a cell without an index path, does
// nothing.
void ZeltoMediaListController::imitationOfAccessoryTap(ui::View* view) {
    for (auto v = view ? view->self<ui::View>() : nullptr; v; v = v->superview()) {
        if (auto row = ns::cast<ZeltoMediaTableViewCell>(v)) {
            if (row->__indexPath() && tableView_) accessoryButtonTappedForRowWithIndexPath(*tableView_, *row->__indexPath());
            return;
        }
    }
}

void ZeltoMediaListController::didSelectRowAtIndexPath(ui::TableView& t, const ns::IndexPath& ip) {
    // Noted first, so viewWillAppear can light the row up when the list comes back.
    lastSelectedIndexPath_ = ip;
    if (tableView_ && tableView_->isPopupShown()) return;
    ui::Point offset = t.contentOffset();
    // A tap can lead to this screen being dropped, so the reference keeps the list alive to the
    // end of the method, and tableView_ is tested again after the click is handled.
    auto keep = self<ZeltoMediaListController>();
    if (ip.section() == 0) {
        didClickAtExtraCellAtIndex(unsigned(ip.row()));
    } else if (mode_ == ZeltoMediaListControllerEditMode && gMultiEditMode) {
        processEditClickAtIndexPath(ip);
    } else if (auto item = itemForIndexPath(ip)) {
        didClickAtItem(item);
    }
    if (!tableView_) return;
    // The reload redraws a check flipped by the tap; as it may move the table, the old offset is
    // put back.
    tableView_->reloadData();
    tableView_->setContentOffset(offset);
}

void ZeltoMediaListController::scrollViewWillBeginDragging(ui::ScrollView&) {
    if (!searchBar_) return;
    searchBar_->searchField()->resignFirstResponder();
    // The Cancel button stays while there is text, because it is the way to end the search.
    if (searchBar_->text().empty()) searchBar_->setShowsCancelButton(false, true);
}

void ZeltoMediaListController::scrollViewDidEndDecelerating(ui::ScrollView& s) {
    ui::Float y = s.contentOffset().y, h = searchBar()->frame().height();
    // Keeps the search bar from stopping half visible. With a height of 44, coming to rest at 10
    // or 22 scrolls to 0 and shows it in full, while 30 goes to 44 and hides it. Offsets of 0 and
    // below, or 44 and above, stay as they are.
    if (y > 0 && y <= h / 2) s.setContentOffset({0, 0}, true);
    else if (y > h / 2 && y < h) s.setContentOffset({0, h}, true);
}
