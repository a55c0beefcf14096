#include "libraryui/ZeltoMediaSimpleFileManagerViewController.h"

#include <algorithm>
#include <cstdio>

#include "foundation/DateFormatter.h"
#include "foundation/Localized.h"
#include "foundation/Singletons.h"
#include "foundation/Strings.h"
#include "libraryui/ZeltoMediaItemAddModeTableViewCell.h"
#include "libraryui/ZeltoMediaListController.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaPlaylist.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/Image.h"
#include "uikit/ImageView.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"

namespace {

std::string text(const std::string& s) { return ns::localized(s, "ZeltoMedia"); }

// The folder shown last with a target, for the life of the process (a
// singleton, so that each test starts without one).
struct LastFolder : ns::Object {
    std::optional<std::string> path;
};
std::optional<std::string>& lastFolder() { return ns::Singleton<LastFolder>::get()->path; }

ZeltoMediaPlayerController* playingPlayer() {
    if (!ZeltoMediaPlayerController::wasSharedControllerInitialized()) return nullptr;
    auto p = ZeltoMediaPlayerController::sharedController();
    return p->isPlaying() ? p.get() : nullptr;
}

// The folder and every one above it.
bool isWithin(ns::Ref<ZeltoMediaFolder> folder, const ns::Ref<ZeltoMediaFolder>& ancestor) {
    for (; folder; folder = folder->parent())
        if (folder == ancestor) return true;
    return false;
}

} // namespace

ZeltoMediaSimpleFileManagerViewController::ZeltoMediaSimpleFileManagerViewController()
    : ui::TableViewController(ui::TableViewStyle::Plain) {
    setClearsSelectionOnViewWillAppear(false);
}

ZeltoMediaSimpleFileManagerViewController::~ZeltoMediaSimpleFileManagerViewController() {
    stopObservingTarget();
    if (playerToken_) ns::NotificationCenter::defaultCenter().removeObserver(playerToken_);
    if (globalSearchController_) globalSearchController_->setManagedTableView(nullptr);
}

const std::optional<std::string>& ZeltoMediaSimpleFileManagerViewController::lastAddModeFolder() { return lastFolder(); }

std::string ZeltoMediaSimpleFileManagerViewController::sizeString(std::int64_t bytes) {
    char buf[64];
    if (bytes < 1024) std::snprintf(buf, sizeof buf, "%d Bytes", int(bytes));
    else if (bytes < 1048576) std::snprintf(buf, sizeof buf, "%.2f KB", double(bytes) / 1024);
    else std::snprintf(buf, sizeof buf, "%.2f MB", double(bytes) / 1048576);
    return buf;
}

void ZeltoMediaSimpleFileManagerViewController::setCurrentFolder(const ns::Ref<ZeltoMediaFolder>& folder) {
    if (folder == currentFolder_) return;
    currentFolder_ = folder;
    reloadFolders();
    reloadFiles();
    updateNavigationButtons();
    if (isViewLoaded()) tableView()->reloadData();
}

void ZeltoMediaSimpleFileManagerViewController::stopObservingTarget() {
    if (targetToken_) ns::NotificationCenter::defaultCenter().removeObserver(targetToken_);
    targetToken_ = 0;
}

void ZeltoMediaSimpleFileManagerViewController::setTargetPlaylist(const ns::Ref<ZeltoMediaPlaylist>& playlist) {
    stopObservingTarget();
    targetPlaylist_ = playlist;
    reloadTargetItems();
    if (playlist) {
        auto weak = weakSelf<ZeltoMediaSimpleFileManagerViewController>();
        targetToken_ = ns::NotificationCenter::defaultCenter().addObserver(
            ZeltoMediaPlaylistDidChangeNotification, ns::Value(playlist), [weak](const ns::Notification&) {
                if (auto c = weak.lock()) c->reloadTargetItems();
            });
    }
    reloadFiles();
    if (isViewLoaded()) tableView()->reloadData();
    updateNavigationButtons();
}

void ZeltoMediaSimpleFileManagerViewController::reloadTargetItems() {
    targetPlaylistItems_ = targetPlaylist_ ? targetPlaylist_->items() : std::vector<ns::Ref<ZeltoMediaItem>>{};
}

void ZeltoMediaSimpleFileManagerViewController::reloadFolders() {
    folders_ = currentFolder_ ? currentFolder_->folders() : std::vector<ns::Ref<ZeltoMediaFolder>>{};
}

void ZeltoMediaSimpleFileManagerViewController::reloadFiles() {
    files_ = currentFolder_ ? currentFolder_->mediaItems() : std::vector<ns::Ref<ZeltoMediaItem>>{};
    if (targetPlaylist_) {
        std::string kind = targetPlaylist_->contentType();
        std::erase_if(files_, [&](const ns::Ref<ZeltoMediaItem>& i) { return i->type() != kind; });
    }
}

void ZeltoMediaSimpleFileManagerViewController::actionDoneAddSongs() {
    ns::NotificationCenter::defaultCenter().post(ZeltoMediaQuitAddSongsModeNotification);
}

void ZeltoMediaSimpleFileManagerViewController::playingStateChanged() {
    if (!isViewLoaded()) return;
    auto rows = tableView()->indexPathsForVisibleRows();
    if (!rows.empty()) tableView()->reloadRowsAtIndexPaths(rows, ui::TableViewRowAnimation::Fade);
}

void ZeltoMediaSimpleFileManagerViewController::updateNavigationButtons() {
    std::string name = currentFolder_ ? currentFolder_->name() : std::string();
    setTitle(name.empty() ? text("Files") : name);
    if (!targetPlaylist_) {
        navigationItem()->setRightBarButtonItem(nullptr);
        return;
    }
    auto weak = weakSelf<ZeltoMediaSimpleFileManagerViewController>();
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done, nullptr, [weak](ns::Object*) {
            if (auto c = weak.lock()) c->actionDoneAddSongs();
        }));
    navigationItem()->setLeftBarButtonItem(nullptr);
    navigationItem()->setHidesBackButton(false);
}

// --- view ---

void ZeltoMediaSimpleFileManagerViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    setEdgesForExtendedLayout(ui::RectEdgeNone);
    auto table = tableView();
    table->setDelegate(weakSelf<ZeltoMediaSimpleFileManagerViewController>());
    searchBar_ = ns::make<ui::SearchBar>(ui::Rect(0, 0, 320, 44));
    searchBar_->setDelegate(weakSelf<ZeltoMediaSimpleFileManagerViewController>());
    searchBar_->setPlaceholder(text("Search"));
    table->setTableHeaderView(searchBar_);
    searchBar_->setText(lastSearchString_);
    table->setContentOffset({0, searchBar_->frame().height()});
    if (!currentFolder_ && ZeltoMediaEngine::sharedEngine()->supportsFolders())
        setCurrentFolder(ZeltoMediaFolder::rootFolder());
    updateNavigationButtons();
    auto weak = weakSelf<ZeltoMediaSimpleFileManagerViewController>();
    if (!playerToken_)
        playerToken_ = ns::NotificationCenter::defaultCenter().addObserver(
            ZeltoMediaPlayerControllerDidChangeStateNotification, ns::Value(), [weak](const ns::Notification&) {
                if (auto c = weak.lock()) c->playingStateChanged();
            });
}

void ZeltoMediaSimpleFileManagerViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    tableView()->reloadData();
}

void ZeltoMediaSimpleFileManagerViewController::viewDidAppear(bool animated) {
    ui::TableViewController::viewDidAppear(animated);
    if (targetPlaylist_ && currentFolder_) lastFolder() = currentFolder_->fullPath();
}

void ZeltoMediaSimpleFileManagerViewController::viewDidUnload() {
    if (playerToken_) ns::NotificationCenter::defaultCenter().removeObserver(playerToken_);
    playerToken_ = 0;
    if (globalSearchController_) {
        auto search = std::move(globalSearchController_);
        search->setManagedTableView(nullptr);
    }
    if (searchBar_) searchBar_->setDelegate({});
    searchBar_ = nullptr;
    ui::TableViewController::viewDidUnload();
}

// --- table ---

int ZeltoMediaSimpleFileManagerViewController::numberOfRowsInSection(ui::TableView&, int section) {
    switch (section) {
    case 0: return targetPlaylist_ ? 1 : 0;
    case 1: return int(folders_.size());
    case 2: return int(files_.size());
    default: return 0;
    }
}

ns::Ref<ui::TableViewCell> ZeltoMediaSimpleFileManagerViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                            const ns::IndexPath& ip) {
    if (ip.section() == 0) {
        auto cell = table.dequeueReusableCellWithIdentifier("AddCell");
        if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "AddCell");
        cell->textLabel()->setText(text("Add All") + "...");
        auto plus = ns::make<ui::ImageView>(ui::Image::imageNamed("zeltomedia/add"));
        plus->setAccessibilityLabel("add");
        cell->setAccessoryView(plus);
        cell->textLabel()->setTextColor(files_.empty() ? ui::Color::grayColor() : ui::Color::blackColor());
        return cell;
    }
    auto player = playingPlayer();
    auto current = player ? player->currentItem() : nullptr;
    if (ip.section() == 1) {
        auto folder = folders_.at(std::size_t(ip.row()));
        ns::Ref<ZeltoMediaIpodItemTableViewCell> cell =
            ns::cast<ZeltoMediaIpodItemTableViewCell>(table.dequeueReusableCellWithIdentifier("FolderCell"));
        if (targetPlaylist_) {
            auto add = ns::cast<ZeltoMediaItemAddModeTableViewCell>(cell);
            if (!add) add = ns::make<ZeltoMediaItemAddModeTableViewCell>(ui::TableViewCellStyle::Subtitle, "FolderCell");
            add->setShowDisclosureIndicator(true);
            add->setDoNotMoveImageViewOnIOS7(true);
            auto weak = weakSelf<ZeltoMediaSimpleFileManagerViewController>();
            add->setAddAction([weak, folder] {
                if (auto c = weak.lock()) c->addFolderContents(folder);
            });
            cell = add;
        } else {
            if (!cell) cell = ns::make<ZeltoMediaIpodItemTableViewCell>(ui::TableViewCellStyle::Subtitle, "FolderCell");
            cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
        }
        cell->textLabel()->setText(folder->name());
        cell->textLabel()->setTextColor(ui::Color::blackColor());
        cell->detailTextLabel()->setText("");
        cell->imageView()->setImage(ui::Image::imageNamed("zeltomedia/folder-icon"));
        cell->setSubItemsCount(0);
        cell->setIsPlaying(current && isWithin(current->folder(), folder));
        return cell;
    }
    auto item = files_.at(std::size_t(ip.row()));
    ns::Ref<ZeltoMediaIpodItemTableViewCell> cell =
        ns::cast<ZeltoMediaIpodItemTableViewCell>(table.dequeueReusableCellWithIdentifier("FileCell"));
    if (!cell) {
        if (targetPlaylist_) cell = ns::make<ZeltoMediaItemAddModeTableViewCell>(ui::TableViewCellStyle::Subtitle, "FileCell");
        else cell = ns::make<ZeltoMediaIpodItemTableViewCell>(ui::TableViewCellStyle::Subtitle, "FileCell");
    }
    cell->textLabel()->setTextColor(ui::Color::blackColor());
    cell->textLabel()->setText(ns::strings::lastPathComponent(item->relativePath()));
    cell->detailTextLabel()->setFont(cell->detailTextLabel()->font()->fontWithSize(12));
    std::string date;
    if (auto d = item->modificationDate())
        date = ns::DateFormatter::localizedStringFromDate(*d, ns::DateFormatterStyle::Short, ns::DateFormatterStyle::Short);
    std::string size = sizeString(std::int64_t(item->size()));
    if (item->isAudio()) cell->detailTextLabel()->setText(item->durationAsText() + " / " + size + "/ " + date);
    else if (item->isVideo()) cell->detailTextLabel()->setText(item->durationAsText() + " / " + size + " / " + date);
    else cell->detailTextLabel()->setText(size + " / " + date);
    if (targetPlaylist_) {
        cell->imageView()->setImage(nullptr);
        unsigned count = unsigned(std::count(targetPlaylistItems_.begin(), targetPlaylistItems_.end(), item));
        cell->setSubItemsCount(count);
        if (count > 0) cell->textLabel()->setTextColor(ui::Color::grayColor());
    } else {
        cell->setSubItemsCount(0);
        ns::Ref<ui::Image> image;
        if (item->isAudio()) image = ui::Image::imageNamed("zeltomedia/filetype_audio");
        else if (item->isVideo()) image = ui::Image::imageNamed("zeltomedia/filetype_video");
        else image = ui::Image::imageNamed("zeltomedia/filetype_" + item->lowerCaseExtension());
        if (!image) image = ui::Image::imageNamed("zeltomedia/filetype_unknown");
        cell->imageView()->setImage(image);
    }
    cell->setIsPlaying(current == item);
    return cell;
}

void ZeltoMediaSimpleFileManagerViewController::willDisplayCell(ui::TableView&, ui::TableViewCell& cell,
                                                                const ns::IndexPath&) {
    cell.setBackgroundColor(ui::Color::whiteColor());
    cell.contentView()->setBackgroundColor(ui::Color::whiteColor());
}

void ZeltoMediaSimpleFileManagerViewController::didSelectRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    auto keep = self<ZeltoMediaSimpleFileManagerViewController>();
    if (ip.section() == 1) {
        auto next = ns::make<ZeltoMediaSimpleFileManagerViewController>();
        next->setTargetPlaylist(targetPlaylist_);
        next->setCurrentFolder(folders_.at(std::size_t(ip.row())));
        if (auto nav = navigationControllerRef()) nav->pushViewController(next, true);
        return;
    }
    if (!targetPlaylist_) return;
    if (ip.section() == 0) {
        if (files_.empty()) {
            table.reloadRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Fade);
            return;
        }
        targetPlaylist_->addItems(files_);
        table.reloadData();
        return;
    }
    if (ip.section() == 2) {
        targetPlaylist_->addItems({files_.at(std::size_t(ip.row()))});
        table.reloadData();
    }
}

void ZeltoMediaSimpleFileManagerViewController::addFolderContents(const ns::Ref<ZeltoMediaFolder>& folder) {
    if (!targetPlaylist_ || !folder) return;
    auto items = ZeltoMediaEngine::sharedEngine()->itemsForFolderPath(folder->fullPath(), true, targetPlaylist_->contentType());
    if (!items.empty()) targetPlaylist_->addItems(items);
}

void ZeltoMediaSimpleFileManagerViewController::scrollViewWillBeginDragging(ui::ScrollView&) {
    if (!searchBar_) return;
    if (searchBar_->searchField()->isFirstResponder()) searchBar_->searchField()->resignFirstResponder();
    if (searchBar_->text().empty()) searchBar_->setShowsCancelButton(false, true);
}

void ZeltoMediaSimpleFileManagerViewController::scrollViewDidEndDecelerating(ui::ScrollView& s) {
    if (!searchBar_) return;
    ui::Float y = s.contentOffset().y, h = searchBar_->frame().height();
    if (y > 0 && y <= h / 2) s.setContentOffset({0, 0}, true);
    else if (y > h / 2 && y < h) s.setContentOffset({0, h}, true);
}

// --- search ---

void ZeltoMediaSimpleFileManagerViewController::update() {
    std::string trimmed = ns::strings::trimmingWhitespace(searchString_);
    if (!trimmed.empty()) {
        if (!globalSearchController_) {
            globalSearchController_ = ZeltoMediaGlobalSearchController::make();
            globalSearchController_->setManagedTableView(tableView());
            globalSearchController_->setNavigationController(navigationControllerRef());
            globalSearchController_->setTargetPlaylist(targetPlaylist_);
            globalSearchController_->setEditMode(false);
            globalSearchController_->setEditModeToolbar(nullptr);
            globalSearchController_->setSelectDelegate(weakSelf<ZeltoMediaSimpleFileManagerViewController>());
            globalSearchController_->setFirstSectionType(4);
        }
        globalSearchController_->setFilter(trimmed);
        return;
    }
    if (globalSearchController_) {
        auto search = std::move(globalSearchController_);
        search->setManagedTableView(nullptr);
        search->setSelectDelegate({});
    }
    reloadFolders();
    reloadFiles();
    if (isViewLoaded()) tableView()->reloadData();
}

void ZeltoMediaSimpleFileManagerViewController::searchBarTextDidBeginEditing(ui::SearchBar& bar) {
    searchString_ = ns::strings::trimmingWhitespaceAndNewlines(bar.text());
    if (searchString_.empty()) ZeltoMediaGlobalSearchController::appleSearchShadow(tableView());
    bar.setShowsCancelButton(true, true);
}

void ZeltoMediaSimpleFileManagerViewController::textDidChange(ui::SearchBar& bar, const std::string&) {
    lastSearchString_ = bar.text();
    searchString_ = ns::strings::trimmingWhitespaceAndNewlines(bar.text());
    if (searchString_.empty()) ZeltoMediaGlobalSearchController::appleSearchShadow(tableView());
    else ZeltoMediaGlobalSearchController::removeSearchShadow(tableView());
    update();
}

void ZeltoMediaSimpleFileManagerViewController::searchBarSearchButtonClicked(ui::SearchBar& bar) {
    bar.searchField()->resignFirstResponder();
}

void ZeltoMediaSimpleFileManagerViewController::searchBarCancelButtonClicked(ui::SearchBar& bar) {
    bar.setText("");
    lastSearchString_.clear();
    searchString_.clear();
    ZeltoMediaGlobalSearchController::appleSearchShadow(tableView());
    update();
    bar.searchField()->resignFirstResponder();
}

void ZeltoMediaSimpleFileManagerViewController::searchBarTextDidEndEditing(ui::SearchBar& bar) {
    ZeltoMediaGlobalSearchController::removeSearchShadow(tableView());
    bar.setShowsCancelButton(false, true);
}
