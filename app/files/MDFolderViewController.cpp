/*
 * Shows one library folder as a table that can be sorted, searched and split into sections by
 * first letter, and keeps it in step with the library, the player and the application. Data runs
 * in one direction: a reload fills etalonItems_ with sorted records, applyFilter copies the
 * matches into filteredItems_, and rebuildSectionsAndRedraw derives the sections and redraws. The
 * table callbacks take their rows from the last stage, so a change to an earlier one has to be
 * carried through the rest. Records are shared by reference between the stages, so a selection
 * mark set in one shows in the others. The views can be unloaded and made again while the listing
 * stays.
 */
#include "files/MDFolderViewController.h"

#include <algorithm>

#include "core/BPUtils.h"
#include "core/ZQAppNotifications.h"
#include "files/FileMenu.h"
#include "files/MDSelectFolderController.h"
#include "files/ZQFileManagerFileCell.h"
#include "files/ZQFileManagerFolderCell.h"
#include "files/ZQFileTexts.h"
#include "files/ZQFilesServices.h"
#include "foundation/Assert.h"
#include "foundation/Dispatch.h"
#include "foundation/PathUtilities.h"
#include "foundation/Properties.h"
#include "foundation/Strings.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/NSString+ZeltoMediaUtils.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFetch.h"
#include "medialibrary/ZeltoMediaItemInternal.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/GestureRecognizer.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/PanGestureRecognizer.h"
#include "uikit/Screen.h"
#include "uikit/TabBarController.h"
#include "uikit/TapGestureRecognizer.h"
#include "uikit/View.h"

using ZQFileTexts::text;

// Notification names the screen follows; their owners live in modules above this one.
namespace {
constexpr const char* kTabBarDidRotate = "tabBarDidRotateNotification";
constexpr const char* kPlayerForceUiUpdate = "ZeltoMediaPlayerControllerForceUiUpdateNotification";
constexpr const char* kPlayerDidStartPlaying = "ZeltoMediaPlayerControllerDidStartPlayingNotification";
constexpr const char* kTagEditorDidChangeLocation =
    "ZeltoMediaTagEditViewControllerDidChangeMediaItemLocationNotification";

// The names' order (ns::strings::compare with CaseInsensitiveSearch | NumericSearch)
// over keys folded once (ns::strings::caseInsensitiveSortKey): digits compare by
// their numbers' values.
int compareNameKeys(std::u16string_view a, std::u16string_view b) { return ns::strings::compareSortKeys(a, b, true); }

// ns::strings::lowercase, without ICU for the plain ASCII names most files have.
std::string lowercased(std::string_view s) {
    // In UTF-8 a byte of 0x80 or more belongs to a character outside ASCII, and one such byte
    // sends the whole string to the library routine. The cast matters where char is signed: those
    // bytes would be negative there and pass as ASCII.
    bool ascii = std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) return ns::strings::lowercase(s);
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool isSystem7() { return BPUtils::isIOS7AndLater(); }

void registerSelectors() {
    static std::once_flag once;
    // Each new screen calls this from its constructor, but the table of selectors belongs to the
    // class, so it is filled once.
    std::call_once(once, [] {
        ns::Selectors::add<MDFolderViewController>(
            ZQFileManagerFileCell::kAccessorySelector,
            std::function<ns::Value(MDFolderViewController&, const std::vector<ns::Value>&)>(
                [](MDFolderViewController& screen, const std::vector<ns::Value>& args) {
                    // A call without arguments becomes a null button, which onAccessoryButton
                    // ignores.
                    screen.onAccessoryButton(args.empty() ? nullptr : args[0].as<ui::Button>());
                    return ns::Value();
                }));
        ns::Selectors::add<MDFolderViewController>(
            "selectInsideCellPressed:", std::function<void(MDFolderViewController&)>(
                                            [](MDFolderViewController& s) { s.refreshEnableRenameButton(); }));
    });
}

} // namespace

namespace {

// The companions of the folder's items (or of every item below it) read in one
// query: a listing touches each item's path, size and date, which live there,
// and one query per item would cost more than everything else together.
std::vector<ns::Ref<ZeltoMediaItemInternal>> prefetchCompanions(const ns::Ref<ZeltoMediaFolder>& folder, bool below) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    if (!engine || !folder) return {};
    std::string rel = ZeltoMediaUtils::pathRelativeToApplication(folder->fullPath());
    // The slash in the second condition keeps sibling folders out: for Docs/A it matches Docs/A/B
    // but not Docs/AB. Files directly in the folder have no trailing slash in relativeFolder,
    // hence the equality test next to it.
    auto predicate = below ? ns::Predicate::predicateWithFormat("relativeFolder == %@ OR relativeFolder BEGINSWITH %@",
                                                                {ns::Value(rel), ns::Value(rel + "/")})
                           : ns::Predicate::predicateWithFormat("relativeFolder == %@", {ns::Value(rel)});
    // A failed fetch gives an empty list; the listing is still built, just without the companions
    // read ahead.
    return zeltoMediaFetch<ZeltoMediaItemInternal>(engine->managedObjectContext(), "ZeltoMediaItemInternal", predicate)
        .value_or(std::vector<ns::Ref<ZeltoMediaItemInternal>>{});
}

} // namespace

// --- records ---

ns::Ref<MDFolderRecord> MDFolderRecord::withFolder(const ns::Ref<ZeltoMediaFolder>& folder) {
    // The keys for sorting and searching are worked out once here, so that sorting and typing in
    // the search field need not fold names again. A null folder gives a record with an empty name.
    auto r = ns::make<MDFolderRecord>();
    r->folder = folder;
    r->name = folder ? folder->name() : "";
    r->nameKey = ns::strings::caseInsensitiveSortKey(r->name);
    r->searchText = lowercased(r->name);
    return r;
}

ns::Ref<MDFolderRecord> MDFolderRecord::withItem(const ns::Ref<ZeltoMediaItem>& item) {
    auto r = ns::make<MDFolderRecord>();
    r->item = item;
    if (item) {
        // The full path ends as the stored one does whenever that one names a file;
        // making it (the documents folder looked up each time) would cost the most.
        std::string rel = item->relativePath();
        // An empty stored path, or one made of slashes alone, names no file; only then is the full
        // path built to take the name from.
        bool names = rel.find_first_not_of('/') != std::string::npos;
        r->name = ns::strings::lastPathComponent(names ? rel : item->path());
        r->extension = ns::strings::pathExtension(r->name);
        r->size = item->size();
        auto d = item->modificationDate();
        // An item without a date gets 0, which is the reference date at the start of 2001, so in
        // the date orders it stands among the oldest files.
        r->date = d ? d->timeIntervalSinceReferenceDate() : 0;
        r->nameKey = ns::strings::caseInsensitiveSortKey(r->name);
        r->extensionKey = ns::strings::caseInsensitiveSortKey(r->extension);
        // A file is searched without its extension: song.mp3 is found by song but not by mp3. A
        // folder keeps its whole name, since a dot there does not start an extension.
        r->searchText = lowercased(ns::strings::deletingPathExtension(r->name));
    }
    return r;
}

ns::Value MDFolderRecord::value() const {
    // The cells take their record as a dictionary with either the folder or the item in it, plus
    // the mark as 1 or 0. It is a snapshot: a later change of the mark has to be given to the cell
    // again, as didSelectRowAtIndexPath does with setSel.
    if (folder)
        return ns::Value::dict({{ZQFileManagerCell::kFolderKey, ns::Value(folder)},
                                {ZQFileManagerCell::kSelectedKey, ns::Value(selected ? 1 : 0)}});
    return ns::Value::dict({{ZQFileManagerCell::kItemKey, ns::Value(item)},
                            {ZQFileManagerCell::kSelectedKey, ns::Value(selected ? 1 : 0)}});
}

// --- comparator and sections ---

int MDFolderViewController::compareRecords(const MDFolderRecord& a, const MDFolderRecord& b, int sortType) {
    // Folders come before files and run by ascending name in every sort type; the direction
    // applies to files alone.
    if (a.isFolder() && b.isFolder()) return compareNameKeys(a.nameKey, b.nameKey);
    if (a.isFolder()) return -1;
    if (b.isFolder()) return 1;
    // Even sort types ascend and odd ones descend, and descending is done by swapping the
    // operands. For sizes a = 10 and b = 20 under type 5, x is 20 and y is 10, the result is 1,
    // and a lands after b. In type 3 the swap turns round both the extension and the name that
    // breaks its ties.
    bool descending = sortType % 2 == 1;
    const MDFolderRecord& x = descending ? b : a;
    const MDFolderRecord& y = descending ? a : b;
    switch (sortType) {
    case 0:
    case 1: return compareNameKeys(x.nameKey, y.nameKey);
    case 2:
    case 3: {
        int c = compareNameKeys(x.extensionKey, y.extensionKey);
        return c != 0 ? c : compareNameKeys(x.nameKey, y.nameKey);
    }
    case 4:
    case 5: return x.size < y.size ? -1 : (x.size > y.size ? 1 : 0);
    case 6:
    case 7: return x.date < y.date ? -1 : (x.date > y.date ? 1 : 0);
    // For an unknown sort type all files are equal, so the stable sort only moves the folders to
    // the front.
    default: return 0;
    }
}

void MDFolderViewController::sortRecords(MDFolderRecords& records, int sortType) {
    // The sort has to be stable: equal records keep the order they had, which the display title
    // order set by orderTiesByDisplayTitle relies on. Records are dereferenced unchecked, so the
    // list must hold no null.
    std::stable_sort(records.begin(), records.end(), [sortType](const auto& a, const auto& b) {
        return compareRecords(*a, *b, sortType) < 0;
    });
}

std::string MDFolderViewController::sectionKeyForName(const std::string& name) {
    if (name.empty()) return kOtherSectionKey;
    // Looks at the first byte only. apple and Apple both give A, while 9.txt goes to the section
    // for other names. So does a name starting with an accented letter, because its first UTF-8
    // byte lies outside A to Z.
    char c = name[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return std::string(1, c);
    return kOtherSectionKey;
}

void MDFolderViewController::buildNameSortSections(const MDFolderRecords& records, int sortType,
                                                   std::map<std::string, MDFolderRecords>& sections) {
    sections.clear();
    for (auto& r : records) sections[r->isFolder() ? kFolderSectionKey : sectionKeyForName(r->name)].push_back(r);
    // Indexing the map creates an empty section under the search key. It has no rows; it is there
    // so that the index strip has its search entry.
    sections[ui::TableViewIndexSearch];
    // The records come sorted, and a section keeps their order: sorted as well.
    (void)sortType;
}

std::vector<std::string> MDFolderViewController::sortedSectionKeys(const std::map<std::string, MDFolderRecords>& sections,
                                                                   int sortType) {
    std::vector<std::string> keys;
    for (auto& [k, v] : sections) keys.push_back(k);
    // Fixes the places of the special sections: search first, then folders, then the letters, then
    // other names. Under sort type 1 the letters run from Z to A, but other names still come last
    // and folders still come second.
    auto rank = [](const std::string& k) {
        if (k == ui::TableViewIndexSearch) return 0;
        if (k == kFolderSectionKey) return 1;
        if (k == kOtherSectionKey) return 3;
        return 2;
    };
    std::sort(keys.begin(), keys.end(), [&](const std::string& a, const std::string& b) {
        int ra = rank(a), rb = rank(b);
        if (ra != rb) return ra < rb;
        // Apart from the letters each rank has one key, so equal ranks here mean the same key, and
        // std::sort requires false for that.
        if (ra != 2) return false;
        int c = ns::strings::caseInsensitiveCompare(a, b);
        return sortType == 1 ? c > 0 : c < 0;
    });
    return keys;
}

bool MDFolderViewController::recordMatches(const MDFolderRecord& record, const std::string& lowerText) {
    // The caller lowercases the text; the record's own text already is. An empty search matches
    // everything, and otherwise the text may stand anywhere in the name.
    if (lowerText.empty()) return true;
    return record.searchText.find(lowerText) != std::string::npos;
}

// --- creation ---

std::string MDFolderViewController::nibName() {
    return isSystem7() ? "ZQFileManagerViewController_IOS7" : "MDFolderViewController";
}

MDFolderViewController::MDFolderViewController(const std::string& nib) : ui::ViewController(nib) {
    registerSelectors();
}

MDFolderViewController::~MDFolderViewController() {
    auto& center = ns::NotificationCenter::defaultCenter();
    // viewDidUnload removes only the first group, so the rest have to be taken off here or their
    // tokens would stay in the center after the screen is gone.
    for (auto t : everyLoadTokens_) center.removeObserver(t);
    for (auto t : firstLoadTokens_) center.removeObserver(t);
    for (auto t : lifeTokens_) center.removeObserver(t);
    if (itemsListToken_) center.removeObserver(itemsListToken_);
    // A background task that was begun has to be ended, whichever way the screen goes away.
    if (backTask_ != ui::BackgroundTaskInvalid) ui::Application::sharedApplication()->endBackgroundTask(backTask_);
}

ns::Ref<MDFolderViewController> MDFolderViewController::makeSameKind() const {
    // The new screen has no folder yet; the caller sets it before pushing.
    return ns::make<MDFolderViewController>(nibName());
}

ns::Ref<ZeltoMediaFolder> MDFolderViewController::currentFolder() const {
    // Returns a counted reference made under the lock, so the folder stays alive for the caller
    // even if another one is set right afterwards.
    std::lock_guard l(folderMutex_);
    return currentFolder_;
}

void MDFolderViewController::setCurrentFolder(const ns::Ref<ZeltoMediaFolder>& folder) {
    std::lock_guard l(folderMutex_);
    currentFolder_ = folder;
}

// --- views ---

void MDFolderViewController::loadView() {
    auto frame = ui::Screen::mainScreen()->applicationFrame();
    auto root = ns::make<ui::View>(ui::Rect(0, 0, frame.width(), frame.height()));
    root->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    ui::Float w = frame.width(), h = frame.height();
    tableView_ = ns::make<ZQHintTableView>(ui::Rect(0, 0, w, h), ui::TableViewStyle::Plain);
    tableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    // The toolbar sits at the bottom edge and starts hidden. It is added after the table, so it
    // lies above it, and setEditControls shows it and shortens the table to end where it begins.
    toolbar_ = ns::make<ui::Toolbar>(ui::Rect(0, h - kToolbarHeight, w, kToolbarHeight));
    toolbar_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleTopMargin);
    toolbar_->setHidden(true);
    root->addSubview(tableView_);
    root->addSubview(toolbar_);
    setView(root);

    auto weak = weakSelf<MDFolderViewController>();
    // Turns a method without arguments into a button handler. Handlers hold the screen weakly, as
    // the screen owns the buttons and a strong reference would keep both alive for good.
    auto action = [weak](void (MDFolderViewController::*m)()) {
        return [weak, m](ns::Object*) {
            if (auto s = weak.lock()) ((*s).*m)();
        };
    };
    auto newFolder = [weak](ns::Object*) {
        if (auto s = weak.lock()) s->newFolderPressed();
    };
    auto actions = [weak](ns::Object* sender) {
        if (auto s = weak.lock()) s->actionsPressed(sender);
    };
    // Only one of the two sets of controls is made: plain buttons from iOS 7 on, bar items before
    // it. The other set stays null, and the code that enables or reads them goes by that. Titles
    // are left empty here and filled in by setUpToolbar.
    if (isSystem7()) {
        auto make = [](auto target, const char* selector) {
            auto b = ui::Button::buttonWithType(ui::ButtonType::System);
            b->setFrame(ui::Rect(0, 0, 100, 30));
            b->addTarget(nullptr, target, ui::ControlEventTouchUpInside, selector);
            return b;
        };
        buttonRename_ = make(action(&MDFolderViewController::renamePressed), "renamePressed:");
        buttonActions_ = make(actions, "actionsPressed:");
        buttonNewFolder_ = make(newFolder, "newFolderPressed:");
    } else {
        btnRename_ = ui::BarButtonItem::withTitle("", ui::BarButtonItemStyle::Bordered, nullptr,
                                                  action(&MDFolderViewController::renamePressed));
        btnActions_ = ui::BarButtonItem::withTitle("", ui::BarButtonItemStyle::Bordered, nullptr, actions);
        btnActions_->setTag(1);
        btnNewFolder_ = ui::BarButtonItem::withTitle("", ui::BarButtonItemStyle::Bordered, nullptr, newFolder);
    }
}

void MDFolderViewController::setUpNavigationBar() {
    auto weak = weakSelf<MDFolderViewController>();
    btnEdit_ = ui::BarButtonItem::withTitle(text("Edit"), ui::BarButtonItemStyle::Bordered, nullptr,
                                            [weak](ns::Object*) {
                                                if (auto s = weak.lock()) s->editPressed();
                                            });
    btnSort_ = ui::BarButtonItem::withTitle(text("Sort"), ui::BarButtonItemStyle::Bordered, nullptr,
                                            [weak](ns::Object*) {
                                                if (auto s = weak.lock()) s->onButtonSort();
                                            });
    nowPlaying_.reset();
    if (!isSystem7()) {
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        button->setFrame(ui::Rect(0, 0, 64, 30));
        button->setAutoresizingMask(ui::ViewAutoresizingFlexibleLeftMargin);
        button->setBackgroundImage(ui::Image::imageNamed("address_now_playing_button.png"), ui::ControlStateNormal);
        button->setTitle(text("Now playing"), ui::ControlStateNormal);
        button->titleLabel()->setFont(ui::Font::boldSystemFontOfSize(11));
        button->titleLabel()->setNumberOfLines(0);
        button->titleLabel()->setAdjustsFontSizeToFitWidth(true);
        button->titleLabel()->setTextAlignment(ui::TextAlignment::Center);
        button->setTitleEdgeInsets(ui::EdgeInsets{0, 0, 0, 8});
        button->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
        button->setTitleColor(ui::Color::whiteColor(), ui::ControlStateHighlighted);
        button->addTarget(nullptr,
                          [weak](ns::Object*) {
                              if (auto s = weak.lock()) s->nowPlayingButtonClick();
                          },
                          ui::ControlEventTouchUpInside, "nowPlayingButtonClick:");
        nowPlaying_ = ui::BarButtonItem::withCustomView(button);
    } else {
        nowPlaying_ = ZQFilesServices::shared()->nowPlayingButtonForController(self<MDFolderViewController>());
    }
    std::vector<ns::Ref<ui::BarButtonItem>> right;
    // The services may have no button to give, in which case it is left out. The first item in the
    // list stands at the right edge, so the now playing button is outermost, followed by Edit and
    // then Sort.
    if (nowPlaying_) right.push_back(nowPlaying_);
    right.push_back(btnEdit_);
    right.push_back(btnSort_);
    navigationItem()->setRightBarButtonItems(right);
    if (navigationItem()->backBarButtonItem()) navigationItem()->backBarButtonItem()->setTitle(text("Back"));
}

void MDFolderViewController::setUpToolbar() {
    auto flexible = ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::FlexibleSpace);
    if (isSystem7()) {
        buttonRename_->setTitle(text("Rename"), ui::ControlStateNormal);
        buttonActions_->setTitle(text("Actions"), ui::ControlStateNormal);
        buttonNewFolder_->setTitle(text("New folder"), ui::ControlStateNormal);
        // A fixed space of negative width pulls the outer buttons ten points closer to the screen
        // edges. Each call makes a new item, one for each end of the toolbar.
        auto edge = [] {
            auto space = ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::FixedSpace);
            space->setWidth(-10);
            return space;
        };
        auto actionsItem = ui::BarButtonItem::withCustomView(buttonActions_);
        actionsItem->setTag(1);
        toolbar_->setItems({edge(), ui::BarButtonItem::withCustomView(buttonNewFolder_), flexible,
                            ui::BarButtonItem::withCustomView(buttonRename_), flexible, actionsItem, edge()});
    } else {
        btnRename_->setTitle(text("Rename"));
        btnActions_->setTitle(text("Actions"));
        btnNewFolder_->setTitle(text("New folder"));
        toolbar_->setItems({btnNewFolder_, flexible, btnRename_, flexible, btnActions_});
    }
}

void MDFolderViewController::setUpSearchBar() {
    ui::Float w = tableView_->bounds().width();
    searchBar_ = ns::make<ui::SearchBar>(ui::Rect(0, 0, w, kSearchBarHeight));
    searchBar_->setPlaceholder(ns::localized("Search", "ZeltoMedia"));
    searchBar_->setDelegate(weakSelf<MDFolderViewController>());
    // As the table's header the search bar scrolls along with the rows, which is why
    // viewWillAppear can start with it scrolled out of sight.
    tableView_->setTableHeaderView(searchBar_);

    ui::Float top = kSearchBarHeight;
    // The dark view covers the rows while the search field is active and empty. It starts hidden
    // and transparent and is added last, so it lies above the table. Both a tap and a drag on it
    // put the keyboard away.
    searchDarkView_ = ns::make<ui::View>(ui::Rect(0, top, w, tableView_->bounds().height() - top));
    searchDarkView_->setBackgroundColor(ui::Color::blackColor());
    searchDarkView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    searchDarkView_->setAlpha(0);
    searchDarkView_->setHidden(true);
    auto weak = weakSelf<MDFolderViewController>();
    auto handler = [weak](ns::Object*) {
        if (auto s = weak.lock()) s->searchDarkViewTapRecognized();
    };
    auto tap = ns::make<ui::TapGestureRecognizer>();
    tap->addTarget(nullptr, handler, "searchDarkViewTapRecognized:");
    auto pan = ns::make<ui::PanGestureRecognizer>();
    pan->addTarget(nullptr, handler, "searchDarkViewTapRecognized:");
    searchDarkView_->addGestureRecognizer(tap);
    searchDarkView_->addGestureRecognizer(pan);
    view()->addSubview(searchDarkView_);
}

// Reads whichever control this system uses; with no views loaded the answer is false.
bool MDFolderViewController::isRenameEnabled() const {
    if (buttonRename_) return buttonRename_->isEnabled();
    return btnRename_ && btnRename_->isEnabled();
}

bool MDFolderViewController::isActionsEnabled() const {
    if (buttonActions_) return buttonActions_->isEnabled();
    return btnActions_ && btnActions_->isEnabled();
}

// Does nothing while the views are unloaded. Reloads depend on that, since the library observers
// stay registered through an unload and can fire without any buttons present.
void MDFolderViewController::setRenameEnabled(bool on) {
    if (buttonRename_) buttonRename_->setEnabled(on);
    if (btnRename_) btnRename_->setEnabled(on);
}

void MDFolderViewController::setActionsEnabled(bool on) {
    if (buttonActions_) buttonActions_->setEnabled(on);
    if (btnActions_) btnActions_->setEnabled(on);
}

// --- lifecycle ---

void MDFolderViewController::registerNotifications() {
    auto& center = ns::NotificationCenter::defaultCenter();
    auto weak = weakSelf<MDFolderViewController>();
    // Wraps a function so that it runs only while the screen still exists; the center then never
    // keeps a closed screen alive.
    auto on = [weak](auto method) {
        return [weak, method](const ns::Notification& n) {
            if (auto s = weak.lock()) method(*s, n);
        };
    };
    // The tokens of this group are removed in viewDidUnload, so they are registered anew with
    // every load.
    everyLoadTokens_.push_back(center.addObserver(kTabBarDidRotate, {}, on([](MDFolderViewController& s, auto&) {
                                                      s.resizeTableViewToFit();
                                                  })));
    everyLoadTokens_.push_back(center.addObserver(handleFileOpenInNotification, {},
                                                  on([](MDFolderViewController& s, const ns::Notification& n) {
                                                      s.handleFileOpenIn(n);
                                                  })));
    everyLoadTokens_.push_back(center.addObserver(kPlayerForceUiUpdate, {}, on([](MDFolderViewController& s, auto&) {
                                                      if (s.tableView_) s.tableView_->reloadData();
                                                  })));
    everyLoadTokens_.push_back(center.addObserver(kPlayerDidStartPlaying, {},
                                                  on([](MDFolderViewController& s, auto&) { s.playerDidStart(); })));
    // The observers below outlive an unload. viewDidLoad clears the flag after this call, so a
    // second load does not register them again, which would make every library change reload the
    // listing twice.
    if (!isFirstDidLoad_) return;
    firstLoadTokens_.push_back(center.addObserver(FILEMANAGER_FORCE_RELOAD_ITEMS, {},
                                                  on([](MDFolderViewController& s, const ns::Notification& n) {
                                                      // A screen that posts this with itself as the sender
                                                      // has already brought its listing up to date, as
                                                      // folderAddedOutside does, and skips its own
                                                      // message.
                                                      if (n.object.as<ns::Object>().get() == &s) return;
                                                      s.reloadItems();
                                                  })));
    firstLoadTokens_.push_back(center.addObserver(FILEMANAGER_FOLDER_ADDED_OUTSIDE, {},
                                                  on([](MDFolderViewController& s, const ns::Notification& n) {
                                                      s.folderAddedOutside(n);
                                                  })));
    firstLoadTokens_.push_back(center.addObserver(FILEMANAGER_SORTTYPE_CHANGED, {},
                                                  on([](MDFolderViewController& s, auto&) { s.sortTypeChanged(); })));
    firstLoadTokens_.push_back(center.addObserver(kTagEditorDidChangeLocation, {},
                                                  on([](MDFolderViewController& s, auto&) { s.reloadItems(); })));
    // The engine as the sender limits the library notifications to those that the shared engine
    // posts.
    auto engine = ns::Value(ZeltoMediaEngine::sharedEngine());
    firstLoadTokens_.push_back(center.addObserver(ZeltoMediaEngineDidChangeScanStatusNotification, engine,
                                                  on([](MDFolderViewController& s, auto&) {
                                                      s.mediaScanStatusDidChanged();
                                                  })));
    itemsListToken_ = center.addObserver(ZeltoMediaEngineItemsListUpdatedNotification, engine,
                                         on([](MDFolderViewController& s, auto&) { s.reloadItems(); }));
    firstLoadTokens_.push_back(center.addObserver(ZeltoMediaEngineItemsDidMoveNotification, engine,
                                                  on([](MDFolderViewController& s, auto&) { s.reloadItems(); })));
    lifeTokens_.push_back(center.addObserver(ui::ApplicationDidEnterBackgroundNotification, {},
                                             on([](MDFolderViewController& s, auto&) {
                                                 s.applicationDidEnterBackground();
                                             })));
    lifeTokens_.push_back(center.addObserver(ui::ApplicationDidBecomeActiveNotification, {},
                                             on([](MDFolderViewController& s, auto&) {
                                                 s.applicationDidBecomeActive();
                                             })));
}

void MDFolderViewController::unregisterEveryLoadNotifications() {
    auto& center = ns::NotificationCenter::defaultCenter();
    for (auto t : everyLoadTokens_) center.removeObserver(t);
    everyLoadTokens_.clear();
}

void MDFolderViewController::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    isFirstViewAppear_ = true;
    sortType_ = static_cast<int>(ns::UserDefaults::standardUserDefaults()->integerForKey(FILEMANAGER_SORTTYPE));
    // A screen pushed for a folder already has one; the first screen of the tab has none and
    // starts at the root.
    if (!currentFolder()) setCurrentFolder(ZeltoMediaFolder::rootFolder());
    if (auto folder = currentFolder()) setTitle(folder->isRoot() ? text("Files") : folder->name());
    tableView_->setDataSource(weakSelf<MDFolderViewController>());
    tableView_->setDelegate(weakSelf<MDFolderViewController>());
    // The bars and the search field are set up before the listing is filled, because a reload sets
    // the buttons' state and reads the search text.
    setUpNavigationBar();
    setUpToolbar();
    setUpSearchBar();
    registerNotifications();
    isFirstDidLoad_ = false;
    if (fileMenu_) fileMenu_->viewDidLoad();
    tableView_->setPopupDelegate(weakSelf<MDFolderViewController>());
    tableView_->setExclusiveTouch(true);

    auto defaults = ns::UserDefaults::standardUserDefaults();
    auto scan = defaults->objectForKey(MESIA_SCAN_STATUS_DID_CHANGED);
    // A stored 0 means the listing has to be read again; the entry is removed first, so it counts
    // once. Otherwise the listing is built only if there is none yet. After an unload the old one
    // is reused, and the edit controls are put back because loadView made a new, hidden toolbar.
    if (!scan.isNull() && scan.asInt() == 0) {
        defaults->removeObjectForKey(MESIA_SCAN_STATUS_DID_CHANGED);
        reloadItems();
    } else if (!listingBuilt_) {
        reloadItems();
    } else {
        if (editing_) setEditControls();
        tableView_->reloadData();
    }
    updateSearchbarPosition();
}

void MDFolderViewController::setEditControls() {
    btnEdit_->setTitle(text("Done"));
    btnEdit_->setStyle(ui::BarButtonItemStyle::Done);
    toolbar_->setHidden(false);
    // Renaming needs exactly one marked record.
    setRenameEnabled(selectedCount() == 1);
    refreshEnableActionsButton();
    resizeTableViewToFit();
}

void MDFolderViewController::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    viewIsVisible_ = true;
    if (isFirstViewAppear_) {
        isFirstViewAppear_ = false;
        // Below whatever the bars cover.
        tableView_->setContentOffset(ui::Point(0, kSearchBarHeight - tableView_->contentInset().top));
    }
    tableView_->reloadData();
    auto last = lastSelectedIndexPath_;
    // Cleared at once, so one selection gives one flash.
    lastSelectedIndexPath_.reset();
    if (!last) return;
    auto visible = tableView_->indexPathsForVisibleRows();
    if (std::find(visible.begin(), visible.end(), *last) == visible.end()) return;
    if (auto cell = tableView_->cellForRowAtIndexPath(*last)) cell->setHighlighted(true, true);
    auto weak = weakSelf<MDFolderViewController>();
    ns::IndexPath ip = *last;
    // The highlight is taken off after a short delay. By then the screen may be closed, its views
    // unloaded or the row scrolled away, so everything is looked up again instead of holding on to
    // the cell, which may serve another row by now.
    ns::dispatch::after(0.2, ns::dispatch::mainQueue(), [weak, ip] {
        auto s = weak.lock();
        if (!s || !s->tableView_) return;
        auto rows = s->tableView_->indexPathsForVisibleRows();
        if (std::find(rows.begin(), rows.end(), ip) == rows.end()) return;
        if (auto cell = s->tableView_->cellForRowAtIndexPath(ip)) cell->setHighlighted(false, true);
    });
}

void MDFolderViewController::viewDidDisappear(bool animated) {
    ui::ViewController::viewDidDisappear(animated);
    viewIsVisible_ = false;
}

void MDFolderViewController::viewDidUnload() {
    // Only the views and the observers tied to them go. The listing, the folder and the library
    // observers stay, so the records keep following the library until the view is loaded again.
    unregisterEveryLoadNotifications();
    if (tableView_) {
        // Detached before the table is released, in case something else still holds it and would
        // call back into the screen.
        tableView_->setDelegate({});
        tableView_->setDataSource({});
    }
    tableView_.reset();
    toolbar_.reset();
    searchBar_.reset();
    searchDarkView_.reset();
    btnRename_.reset();
    btnActions_.reset();
    btnNewFolder_.reset();
    buttonRename_.reset();
    buttonActions_.reset();
    buttonNewFolder_.reset();
    if (fileMenu_) {
        // The menu survives the unload, but its row and table belong to views that are going away.
        fileMenu_->setIndexPathForItemWhileMenuCalled(std::nullopt);
        fileMenu_->setTableViewForItemWhileMenuCalled(nullptr);
        fileMenu_->viewDidUnload();
    }
    ui::ViewController::viewDidUnload();
}

void MDFolderViewController::playerDidStart() {
    // A screen that is out of sight can skip this, because viewWillAppear redraws the table
    // anyway.
    if (viewIsVisible_ && !ZQFilesServices::shared()->isPlayerVisible() && tableView_) tableView_->reloadData();
}

void MDFolderViewController::mediaScanStatusDidChanged() {
    auto engine = ZeltoMediaEngine::sharedEngine();
    // Only the end of a scan matters. The stored entry is removed here because this reload already
    // covers it; otherwise the next viewDidLoad would read the listing once more.
    if (engine && engine->isScanning()) return;
    ns::UserDefaults::standardUserDefaults()->removeObjectForKey(MESIA_SCAN_STATUS_DID_CHANGED);
    reloadItems();
}

// --- listing ---

bool MDFolderViewController::searchTextPresent() const { return searchBar_ && !searchBar_->text().empty(); }

void MDFolderViewController::reloadItems() {
    // The listing is left alone during a move.
    if (isMoving_) return;
    // While there is search text the listing covers the folders below as well, so the reload is
    // handed to the search path.
    if (searchTextPresent()) {
        reloadItemsSearch();
        return;
    }
    ns::assertMainThread();
    // The new records start unmarked, so there is nothing to rename until a row is picked.
    setRenameEnabled(false);
    {
        std::lock_guard l(etalonMutex_);
        etalonItems_.clear();
        companions_.clear();
        auto folder = currentFolder();
        if (!folder) {
            folder = ZeltoMediaFolder::rootFolder();
            setCurrentFolder(folder);
        }
        if (folder) {
            // Fetched before the records are made, since withItem reads each item's size and date,
            // and kept in a member so they live as long as the listing.
            companions_ = prefetchCompanions(folder, false);
            for (auto& f : folder->folders()) etalonItems_.push_back(MDFolderRecord::withFolder(f));
            // The folder's media items; the comparator orders them, so the library's own sort is skipped.
            for (auto& i : folder->items())
                if (!i->isSystem()) etalonItems_.push_back(MDFolderRecord::withItem(i));
        }
        sortRecords(etalonItems_, sortType_);
    }
    listingBuilt_ = true;
    applyFilter();
    refreshEnableActionsButton();
}

// Equal records (same name, or same size in the size orders) keep the order of
// the items by display title: each run of them is put in that order, the titles
// read for the runs alone.
void MDFolderViewController::orderTiesByDisplayTitle(MDFolderRecords& records, int sortType) {
    for (std::size_t i = 0; i < records.size();) {
        std::size_t j = i + 1;
        // Sorting has put equal records next to each other, so comparing with the first of the run
        // is enough. For sizes 5, 5, 7 the first run covers the two fives, and the 7 stands alone
        // and is left as it is. A folder always makes a run of one, which also keeps the code
        // below from reading the item a folder record does not have.
        if (!records[i]->isFolder())
            while (j < records.size() && !records[j]->isFolder() && compareRecords(*records[i], *records[j], sortType) == 0)
                ++j;
        if (j - i > 1) {
            // Each title is read and folded once into its pair, not at every comparison. The
            // references are then moved back into the same places, so records outside the run do
            // not shift.
            std::vector<std::pair<std::u16string, ns::Ref<MDFolderRecord>>> run;
            run.reserve(j - i);
            for (std::size_t k = i; k < j; ++k)
                run.emplace_back(ns::strings::caseInsensitiveSortKey(records[k]->item->normalizedTitle()), records[k]);
            std::stable_sort(run.begin(), run.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (std::size_t k = i; k < j; ++k) records[k] = std::move(run[k - i].second);
        }
        i = j;
    }
}

void MDFolderViewController::reloadItemsSearch() {
    setRenameEnabled(false);
    {
        std::lock_guard l(etalonMutex_);
        etalonItems_.clear();
        companions_.clear();
        auto folder = currentFolder();
        if (!folder) {
            folder = ZeltoMediaFolder::rootFolder();
            setCurrentFolder(folder);
        }
        auto engine = ZeltoMediaEngine::sharedEngine();
        auto ctx = engine ? engine->managedObjectContext() : nullptr;
        auto& kept = searchListing_;
        // The kept listing is used only for the same folder, context, change count and sort type.
        // The folder and context are checked for null first, as two nulls would otherwise count as
        // a match.
        if (folder && ctx && kept.folder.lock() == folder && kept.context.lock() == ctx &&
            kept.changeCount == ctx->changeCount() && kept.sortType == sortType_) {
            // Nothing in the library changed since the last search: its listing stands.
            etalonItems_ = kept.records;
            companions_ = kept.companions;
            // The kept records are the same objects that were shown before, so marks from an
            // earlier selection have to be cleared.
            for (auto& r : etalonItems_) r->selected = false;
        } else if (folder) {
            // Emptied before rebuilding, so a result that is not kept this time leaves no older
            // one behind.
            kept = SearchListing{};
            // Collects every folder below this one, each parent ahead of its children. The name
            // has to be a std::function because the lambda calls itself.
            std::function<void(const ns::Ref<ZeltoMediaFolder>&)> below = [&](const ns::Ref<ZeltoMediaFolder>& f) {
                for (auto& child : f->folders()) {
                    etalonItems_.push_back(MDFolderRecord::withFolder(child));
                    below(child);
                }
            };
            below(folder);
            companions_ = prefetchCompanions(folder, true);
            // While the main thread has to wait for the scanner the library may still be filling
            // up; such a result is shown but not kept for the next search.
            bool complete = engine && !engine->mainThreadMustWaitForScanner();
            // In fetch order: the comparator orders them, and its ties take the
            // display titles' order afterwards.
            if (engine)
                for (auto& item : engine->unsortedItemsForFolderPath(folder->fullPath(), true)) {
                    auto owner = item->folder();
                    // Files in system folders stay out of the results; an item without a folder is
                    // let in.
                    if (owner && owner->isSystem()) continue;
                    etalonItems_.push_back(MDFolderRecord::withItem(item));
                }
            sortRecords(etalonItems_, sortType_);
            orderTiesByDisplayTitle(etalonItems_, sortType_);
            if (complete && ctx) {
                kept.folder = folder;
                kept.context = ctx;
                // The change count is stored with the listing, so that any later change to the
                // context makes the two differ and forces a new fetch.
                kept.changeCount = ctx->changeCount();
                kept.sortType = sortType_;
                kept.records = etalonItems_;
                kept.companions = companions_;
            }
        } else {
            sortRecords(etalonItems_, sortType_);
        }
    }
    listingBuilt_ = true;
    applyFilter();
}

void MDFolderViewController::applyFilter() {
    // Without a search bar the text is empty and every record passes.
    std::string lower = searchBar_ ? ns::strings::lowercase(searchBar_->text()) : std::string();
    {
        std::lock_guard l(filteredMutex_);
        filteredItems_.clear();
        // Copies matches in listing order, so the filtered list is already sorted.
        for (auto& r : etalonItems_)
            if (recordMatches(*r, lower)) filteredItems_.push_back(r);
    }
    rebuildSectionsAndRedraw();
}

void MDFolderViewController::rebuildSectionsAndRedraw() {
    nameSortSections_.clear();
    sectionKeys_.clear();
    // Sections need a name order, which is sort type 0 or 1, and a list long enough to be worth an
    // index. In other cases both members stay empty and the table shows one plain list.
    if (filteredItems_.size() >= kSectionThreshold && sortType_ < 2) {
        buildNameSortSections(filteredItems_, sortType_, nameSortSections_);
        sectionKeys_ = sortedSectionKeys(nameSortSections_, sortType_);
    }
    if (tableView_) tableView_->reloadData();
}

void MDFolderViewController::sortTypeChanged() {
    sortType_ = static_cast<int>(ns::UserDefaults::standardUserDefaults()->integerForKey(FILEMANAGER_SORTTYPE));
    {
        std::lock_guard l(etalonMutex_);
        // Both lists are put in the new order in place. Nothing is fetched again, so the records
        // and their marks survive, and the search result keeps the same members.
        sortRecords(etalonItems_, sortType_);
    }
    {
        std::lock_guard l(filteredMutex_);
        sortRecords(filteredItems_, sortType_);
    }
    rebuildSectionsAndRedraw();
}

std::vector<std::string> MDFolderViewController::nameSortedSectionKeys() const { return sectionKeys_; }

ns::Ref<MDFolderRecord> MDFolderViewController::itemForIndexPath(const ns::IndexPath& ip) const {
    std::lock_guard l(filteredMutex_);
    // Gives null for a place that does not exist, which can happen when the listing changes
    // between a touch and its handling. A negative section or row turns into a huge unsigned
    // number and fails the same bounds checks.
    if (isSectioned()) {
        auto s = static_cast<std::size_t>(ip.section());
        if (s >= sectionKeys_.size()) return nullptr;
        auto it = nameSortSections_.find(sectionKeys_[s]);
        if (it == nameSortSections_.end()) return nullptr;
        auto r = static_cast<std::size_t>(ip.row());
        return r < it->second.size() ? it->second[r] : nullptr;
    }
    NS_ASSERT(ip.section() == 0);
    auto r = static_cast<std::size_t>(ip.row());
    return r < filteredItems_.size() ? filteredItems_[r] : nullptr;
}

std::vector<ns::Ref<ZeltoMediaItem>> MDFolderViewController::displayedItems() const {
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    auto take = [&](const MDFolderRecords& records) {
        for (auto& r : records)
            if (r->item) out.push_back(r->item);
    };
    if (isSectioned()) {
        // Follows the sorted keys and not the map, whose own order is by bytes and would, for
        // instance, ignore the descending letters of sort type 1. Folder records have no item and
        // drop out.
        for (auto& key : sectionKeys_) {
            auto it = nameSortSections_.find(key);
            if (it != nameSortSections_.end()) take(it->second);
        }
    } else {
        take(filteredItems_);
    }
    return out;
}

void MDFolderViewController::resizeTableViewToFit() {
    if (!tableView_ || !view()) return;
    auto frame = tableView_->frame();
    // The offset is saved and put back because changing the frame can move the content. While
    // editing, the table ends at the toolbar's top: with the table at 0, the toolbar at 436 and a
    // view 480 high it gets 436, otherwise 480.
    auto offset = tableView_->contentOffset();
    ui::Float height = editing_ ? toolbar_->frame().y() - frame.y() : view()->bounds().height() - frame.y();
    tableView_->setFrame(ui::Rect(frame.x(), frame.y(), frame.width(), height));
    tableView_->setContentOffset(offset);
}

// --- table ---

int MDFolderViewController::numberOfSectionsInTableView(ui::TableView&) {
    return isSectioned() ? static_cast<int>(sectionKeys_.size()) : 1;
}

int MDFolderViewController::numberOfRowsInSection(ui::TableView& table, int section) {
    if (isSystem7()) table.setSeparatorInset(ui::EdgeInsets{0, etalonItems_.empty() ? 15.0 : 70.0, 0, 0});
    if (isSectioned()) {
        auto s = static_cast<std::size_t>(section);
        if (s >= sectionKeys_.size()) return 0;
        // The lookup cannot fail, since rebuildSectionsAndRedraw takes the keys from this very
        // map.
        return static_cast<int>(nameSortSections_.at(sectionKeys_[s]).size());
    }
    return static_cast<int>(filteredItems_.size());
}

std::optional<std::string> MDFolderViewController::titleForHeaderInSection(ui::TableView&, int section) {
    if (isSectioned()) {
        auto s = static_cast<std::size_t>(section);
        if (s >= sectionKeys_.size()) return std::nullopt;
        const auto& key = sectionKeys_[s];
        // Folders and the search entry go without a header; letters and other names use their key
        // as the title.
        if (key == kFolderSectionKey || key == ui::TableViewIndexSearch) return std::nullopt;
        return key;
    }
    if (searchTextPresent())
        return ZQFileTexts::fill(text("Files (%u Results)"), {std::to_string(filteredItems_.size())});
    return std::nullopt;
}

int MDFolderViewController::sectionForSectionIndexTitle(ui::TableView& table, const std::string& title, int index) {
    // The search entry scrolls up to the search bar, and -1 tells the table not to jump to a
    // section itself. Any other entry leads to the section at the same position, so index titles
    // and section keys have to stay in the same order.
    if (title == ui::TableViewIndexSearch) {
        if (searchBar_) table.scrollRectToVisible(searchBar_->frame(), false);
        return -1;
    }
    return index;
}

ns::Ref<ui::TableViewCell> MDFolderViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                         const ns::IndexPath& ip) {
    auto record = itemForIndexPath(ip);
    // The table has to be given some cell, so a row without a record gets a plain empty one.
    if (!record) return ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "empty");
    auto value = record->value();
    if (record->isFolder()) {
        // Folder and file cells have separate reuse identifiers, so a recycled cell is of the
        // right kind. The owner is set only when a cell is made, while the contents are filled in
        // each time, as a reused cell still shows its last record.
        auto cell = ns::cast<ZQFileManagerFolderCell>(table.dequeueReusableCellWithIdentifier(ZQFileManagerFolderCell::kReuseIdentifier));
        if (!cell) {
            cell = ZQFileManagerFolderCell::cellFromNib();
            cell->setOwner(self<MDFolderViewController>());
        }
        cell->fillWithRecord(value, editing_);
        return cell;
    }
    auto cell = ns::cast<ZQFileManagerFileCell>(table.dequeueReusableCellWithIdentifier(ZQFileManagerFileCell::kReuseIdentifier));
    if (!cell) {
        cell = ZQFileManagerFileCell::cellFromNib();
        cell->setOwner(self<MDFolderViewController>());
    }
    cell->fillWithRecord(value, editing_);
    return cell;
}

void MDFolderViewController::fillTitle(ZQHintTableView&, std::string& title, std::string& subtitle,
                                       const ui::IndexPath& ip) {
    auto record = itemForIndexPath(ip);
    title = record ? record->name : "";
    subtitle.clear();
}

// --- sorting ---

void MDFolderViewController::onButtonSort() {
    const char* columns[] = {"Name", "Type", "Size", "Date"};
    std::vector<std::string> titles;
    // Two sort types share a column, so half the type is the column and the remainder the
    // direction: 5 gives column 2, Size, with the down arrow. A value outside 0 to 7 marks Name,
    // without an arrow.
    int column = sortType_ >= 0 && sortType_ <= 7 ? sortType_ / 2 : 0;
    for (int i = 0; i < 4; ++i) {
        std::string t = text(columns[i]);
        if (i == column && sortType_ >= 0 && sortType_ <= 7) t += sortType_ % 2 == 0 ? " \u2191" : " \u2193";
        titles.push_back(t);
    }
    auto sheet = ns::make<ui::ActionSheet>("", weakSelf<MDFolderViewController>(), std::nullopt, std::nullopt, titles);
    // Cancel is added after the four columns, so the button indexes 0 to 3 match the columns. The
    // destructive style only makes the current column stand out.
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle(text("Cancel")));
    sheet->setDestructiveButtonIndex(column);
    sheet->setTag(kSortSheetTag);
    currentActionSheet_ = sheet;
    // On an iPad the sheet is a popover that leaves the bars in reach, so they are switched off
    // meanwhile and have to be switched on again once it closes.
    if (BPUtils::isIPad()) setBarsEnabled(false);
    sheet->showFromBarButtonItem(btnSort_, true);
}

void MDFolderViewController::setBarsEnabled(bool on) {
    if (auto nav = navigationControllerRef()) nav->navigationBar()->setUserInteractionEnabled(on);
    if (toolbar_) toolbar_->setUserInteractionEnabled(on);
    for (auto& item : navigationItem()->rightBarButtonItems()) item->setEnabled(on);
}

// --- search ---

void MDFolderViewController::showSearchDarkView(bool animated) {
    if (!searchDarkView_ || !tableView_) return;
    // The search bar moves with the table's content while the dark view lies in the screen's view,
    // so the scroll offset is taken off. With a bar of 44 points, an offset of 0 puts the top edge
    // at 44 and an offset of -64 puts it at 108.
    ui::Float y = kSearchBarHeight - tableView_->contentOffset().y;
    searchDarkView_->setFrame(
        ui::Rect(0, y, tableView_->bounds().width(), tableView_->bounds().height() - y));
    searchDarkView_->setHidden(false);
    auto dark = searchDarkView_;
    if (!animated) {
        dark->setAlpha(0.7);
        return;
    }
    auto app = ui::Application::sharedApplication();
    // Touches are ignored during the fade. Each begin needs its end, which the completion block
    // supplies, and that block holds the application object itself so it works even if the screen
    // has closed.
    app->beginIgnoringInteractionEvents();
    ui::View::animateWithDuration(
        0.2, [dark] { dark->setAlpha(0.7); }, [app](bool) { app->endIgnoringInteractionEvents(); });
}

void MDFolderViewController::hideSearchDarkView(bool animated) {
    if (!searchDarkView_) return;
    auto dark = searchDarkView_;
    if (!animated) {
        dark->setHidden(true);
        dark->setAlpha(0);
        return;
    }
    auto app = ui::Application::sharedApplication();
    app->beginIgnoringInteractionEvents();
    ui::View::animateWithDuration(
        0.2, [dark] { dark->setAlpha(0); },
        [app, dark](bool) {
            // Hidden only once the fade is over; doing it earlier would make the view vanish at
            // once.
            dark->setHidden(true);
            app->endIgnoringInteractionEvents();
        });
}

void MDFolderViewController::forceEnableCancelButton() {
    if (!searchBar_) return;
    // The search bar disables its Cancel button when it loses the keyboard. Enabling the buttons
    // among its direct subviews lets the person cancel a search whose results are still on
    // display.
    for (auto& v : searchBar_->subviews())
        if (auto b = ns::cast<ui::Button>(v)) b->setEnabled(true);
}

void MDFolderViewController::dismissSearchKeyboard() {
    if (!searchBar_) return;
    if (searchBar_->isFirstResponder()) searchBar_->resignFirstResponder();
    forceEnableCancelButton();
    // Cancel stays as long as there is text, because it is the way back to the plain folder
    // listing.
    if (searchBar_->text().empty()) searchBar_->setShowsCancelButton(false, true);
}

void MDFolderViewController::searchDarkViewTapRecognized() { dismissSearchKeyboard(); }

void MDFolderViewController::searchBarTextDidBeginEditing(ui::SearchBar& bar) {
    bar.setShowsCancelButton(true, true);
    if (bar.text().empty()) showSearchDarkView(true);
    else hideSearchDarkView(false);
    updateSearchbarPosition();
    // Called directly, because the text is usually still empty here and reloadItems would list
    // this folder alone. With the records of the folders below already collected, textDidChange
    // only has to filter.
    reloadItemsSearch();
}

void MDFolderViewController::textDidChange(ui::SearchBar&, const std::string& text) {
    // Emptying the field brings the dark view back, and the first letter removes it without a fade
    // so that the results are visible immediately.
    if (text.empty()) showSearchDarkView(true);
    else if (searchDarkView_ && !searchDarkView_->isHidden()) hideSearchDarkView(false);
    applyFilter();
}

void MDFolderViewController::searchBarTextDidEndEditing(ui::SearchBar& bar) {
    if (searchDarkView_ && !searchDarkView_->isHidden()) hideSearchDarkView(true);
    auto weak = weakSelf<MDFolderViewController>();
    // Enabled after a short wait, once the search bar has finished its own handling of the lost
    // focus.
    ns::dispatch::after(0.2, ns::dispatch::mainQueue(), [weak] {
        if (auto s = weak.lock()) s->forceEnableCancelButton();
    });
    if (bar.text().empty()) bar.setShowsCancelButton(false, true);
    updateSearchbarPosition();
    // Chooses by the text that is left: results for a search that stays, the plain folder for an
    // empty field.
    reloadItems();
}

void MDFolderViewController::searchBarSearchButtonClicked(ui::SearchBar& bar) {
    bar.resignFirstResponder();
    forceEnableCancelButton();
    if (bar.text().empty()) bar.setShowsCancelButton(false, true);
}

void MDFolderViewController::searchBarCancelButtonClicked(ui::SearchBar& bar) {
    bar.setShowsCancelButton(false, true);
    if (searchDarkView_ && !searchDarkView_->isHidden()) hideSearchDarkView(true);
    // The text is cleared before the keyboard goes, because giving it up ends editing, and the
    // reload done there should already find an empty field. The reload at the end covers a cancel
    // when the field did not have the keyboard.
    bar.setText("");
    if (bar.isFirstResponder()) bar.resignFirstResponder();
    reloadItems();
}

void MDFolderViewController::scrollViewWillBeginDragging(ui::ScrollView&) { dismissSearchKeyboard(); }

void MDFolderViewController::scrollViewDidEndDecelerating(ui::ScrollView& scroll) {
    ui::Float inset = scroll.contentInset().top;
    ui::Float y = scroll.contentOffset().y + inset, h = kSearchBarHeight;
    std::optional<ui::Float> target;
    // Keeps the search bar from stopping half shown. With a height of 44, stopping at 10 slides
    // back to 0 and stopping at 30 goes on to 44; at 0 or less, or from 44 on, nothing moves. The
    // inset is added for the test and taken off again for the real offset.
    if (y > 0 && y <= h / 2) target = 0;
    else if (y > h / 2 && y < h) target = h;
    if (!target) return;
    auto table = tableView_;
    ui::Float to = *target - inset;
    ui::View::animateWithDuration(0.2, [table, to] {
        if (table) table->setContentOffset(ui::Point(0, to));
    });
}

// --- folders made elsewhere ---

void MDFolderViewController::addFolderRecord(const ns::Ref<ZeltoMediaFolder>& folder) {
    {
        std::lock_guard l(etalonMutex_);
        // Adds one record and sorts again instead of reading the folder anew, so the marks on the
        // other records remain.
        etalonItems_.push_back(MDFolderRecord::withFolder(folder));
        sortRecords(etalonItems_, sortType_);
    }
    applyFilter();
    refreshEnableActionsButton();
}

void MDFolderViewController::folderAddedOutside(const ns::Notification& n) {
    auto folder = n.userInfo["ZeltoMediaFolder"].as<ZeltoMediaFolder>();
    if (!folder) return;
    auto nav = navigationControllerRef();
    // Only the screen on top handles the message; the others hear of the change through the post
    // at the end.
    if (!nav || nav->topViewController().get() != this) return;
    auto current = currentFolder();
    if (current) {
        auto children = current->folders();
        // The folder may have been made somewhere else in the tree, so it is added only when it is
        // a direct child of the one on display.
        if (std::find(children.begin(), children.end(), folder) != children.end()) addFolderRecord(folder);
    }
    // The screen names itself as the sender, so its own observer skips the reload while the other
    // folder screens carry it out.
    ns::NotificationCenter::defaultCenter().post(FILEMANAGER_FORCE_RELOAD_ITEMS, ns::Value(self<MDFolderViewController>()));
}
