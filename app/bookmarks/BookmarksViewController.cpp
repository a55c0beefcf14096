#include "bookmarks/BookmarksViewController.h"

#include "bookmarks/Bookmark.h"
#include "bookmarks/BookmarksDelegate.h"
#include "bookmarks/ChangeBookmarkViewController.h"
#include "bookmarks/ChangeFolderViewController.h"
#include "bookmarks/FixSkinDeleteButtonCell.h"
#include "bookmarks/HistoryViewController.h"
#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "uikit/Color.h"
#include "uikit/Image.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/TableView.h"

namespace {

std::string text(const char* key) { return ns::localized(key, "BPBrowser"); }

constexpr const char* kHistoryImage = "browser/bookmarks/history-folder.png";
constexpr const char* kFavoritesImage = "browser/bookmarks/favorites-folder.png";
constexpr const char* kFAQImage = "browser/bookmarks/faq.png";

} // namespace

BookmarksViewController::BookmarksViewController(const ns::Ref<Folder>& folder)
    : ui::TableViewController(ui::TableViewStyle::Plain), node_(folder) {
    setTitle(node_ ? node_->name() : std::string());
}

void BookmarksViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    auto weak = weakSelf<BookmarksViewController>();
    auto action = [weak](void (BookmarksViewController::*f)()) {
        return [weak, f](ns::Object*) {
            if (auto s = weak.lock()) ((*s).*f)();
        };
    };
    closeButton_ = ui::BarButtonItem::withTitle(text("Done"), ui::BarButtonItemStyle::Done, nullptr,
                                                action(&BookmarksViewController::close));
    navigationItem()->setRightBarButtonItem(closeButton_);
    changeButton_ = ui::BarButtonItem::withTitle(text("Edit"), ui::BarButtonItemStyle::Bordered, nullptr,
                                                 action(&BookmarksViewController::change));
    spacer_ = ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::FlexibleSpace);
    createFolderButton_ = ui::BarButtonItem::withTitle(text("New folder"), ui::BarButtonItemStyle::Bordered, nullptr,
                                                       action(&BookmarksViewController::createFolder));
    setToolbarItems({spacer_, changeButton_});
    tableView()->setAllowsSelectionDuringEditing(true);
}

void BookmarksViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    auto table = tableView();
    std::int64_t index = selectedItem_ ? node_->indexOfObject(selectedItem_) : ns::NotFound;
    table->reloadData();
    if (index != ns::NotFound) {
        table->selectRowAtIndexPath(ns::IndexPath::indexPathForRow(int(index), 0), false,
                                    ui::TableViewScrollPosition::None);
        selectedItem_.reset();
    }
    if (auto nav = navigationControllerRef()) nav->setToolbarHidden(false, animated);
}

void BookmarksViewController::close() {
    if (auto nav = navigationControllerRef()) nav->dismissViewControllerAnimated(true);
}

void BookmarksViewController::applyToolbar(bool editing) {
    if (editing) setToolbarItems({createFolderButton_, spacer_, changeButton_}, true);
    else setToolbarItems({spacer_, changeButton_}, true);
}

void BookmarksViewController::change() {
    auto table = tableView();
    const bool editing = !table->isEditing();
    changeButton_->setTitle(text(editing ? "Done" : "Edit"));
    changeButton_->setStyle(editing ? ui::BarButtonItemStyle::Done : ui::BarButtonItemStyle::Bordered);
    navigationItem()->setRightBarButtonItem(editing ? nullptr : closeButton_);
    applyToolbar(editing);
    setEditing(editing, true);
    updateNotEditableCells();
}

void BookmarksViewController::createFolder() {
    auto editor = ns::make<ChangeFolderViewController>(nullptr, node_);
    if (auto nav = navigationControllerRef()) nav->pushViewController(editor, true);
}

// --- cells ---

void BookmarksViewController::updateFixedCell(ui::TableViewCell& cell, const char* image, const char* greyImage) {
    const bool editing = tableView()->isEditing();
    cell.setSelectionStyle(editing ? ui::TableViewCellSelectionStyle::None : ui::TableViewCellSelectionStyle::Blue);
    if (!BPUtils::isIOS7AndLater()) return;
    cell.imageView()->setImage(ui::Image::imageNamed(editing ? greyImage : image));
    cell.textLabel()->setTextColor(editing ? ui::Color::grayColor() : ui::Color::blackColor());
}

void BookmarksViewController::updateHistoryCell(ui::TableViewCell& cell) {
    updateFixedCell(cell, kHistoryImage, "browser/bookmarks/history-folderGrey.png");
}

void BookmarksViewController::updateFavoritesCell(ui::TableViewCell& cell) {
    updateFixedCell(cell, kFavoritesImage, "browser/bookmarks/favorites-folderGrey.png");
}

void BookmarksViewController::updateFAQCell(ui::TableViewCell& cell) {
    updateFixedCell(cell, kFAQImage, "browser/bookmarks/faqGrey.png");
}

void BookmarksViewController::updateNotEditableCells() {
    auto table = tableView();
    for (auto& ip : table->indexPathsForVisibleRows()) {
        auto cell = table->cellForRowAtIndexPath(ip);
        if (!cell) continue;
        const auto row = std::size_t(ip.row());
        if (node_->isHistoryFolderAtIndex(row)) updateHistoryCell(*cell);
        else if (node_->isFavoritesFolderAtIndex(row)) updateFavoritesCell(*cell);
        else if (node_->isFAQBookmarkAtIndex(row)) updateFAQCell(*cell);
    }
}

int BookmarksViewController::numberOfRowsInSection(ui::TableView&, int) { return int(node_->count()); }

ns::Ref<ui::TableViewCell> BookmarksViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                           const ns::IndexPath& ip) {
    static const std::string kIdentifier = "Cell";
    auto cell = table.dequeueReusableCellWithIdentifier(kIdentifier);
    if (!cell) cell = ns::make<FixSkinDeleteButtonCell>(ui::TableViewCellStyle::Default, kIdentifier);
    const auto row = std::size_t(ip.row());
    auto item = node_->objectAtIndex(row);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    cell->textLabel()->setTextColor(ui::Color::blackColor());
    using A = ui::TableViewCellAccessoryType;
    if (auto folder = ns::cast<Folder>(item)) {
        cell->textLabel()->setText(folder->name());
        cell->setAccessoryType(A::DisclosureIndicator);
        if (folder->isHistoryFolder()) {
            cell->setEditingAccessoryType(A::None);
            cell->imageView()->setImage(ui::Image::imageNamed(kHistoryImage));
            updateHistoryCell(*cell);
        } else if (folder->isFavoritesFolder()) {
            cell->setEditingAccessoryType(A::None);
            cell->imageView()->setImage(ui::Image::imageNamed(kFavoritesImage));
            updateFavoritesCell(*cell);
        } else {
            cell->setEditingAccessoryType(A::DisclosureIndicator);
            cell->imageView()->setImage(ui::Image::imageNamed("browser/bookmarks/folder.png"));
        }
    } else if (auto bookmark = ns::cast<Bookmark>(item)) {
        cell->textLabel()->setText(bookmark->name());
        cell->setAccessoryType(A::None);
        if (node_->isFAQBookmarkAtIndex(row)) {
            cell->setEditingAccessoryType(A::None);
            cell->imageView()->setImage(ui::Image::imageNamed(kFAQImage));
            updateFAQCell(*cell);
        } else {
            cell->setEditingAccessoryType(A::DisclosureIndicator);
            cell->imageView()->setImage(ui::Image::imageNamed("browser/bookmarks/bookmark.png"));
        }
    }
    return cell;
}

// --- editing ---

bool BookmarksViewController::isFixedRow(std::size_t row) const {
    return node_->isHistoryFolderAtIndex(row) || node_->isFavoritesFolderAtIndex(row) ||
           node_->isFAQBookmarkAtIndex(row);
}

ui::TableViewCellEditingStyle BookmarksViewController::editingStyleForRowAtIndexPath(ui::TableView&,
                                                                                      const ns::IndexPath& ip) {
    return isFixedRow(std::size_t(ip.row())) ? ui::TableViewCellEditingStyle::None
                                             : ui::TableViewCellEditingStyle::Delete;
}

bool BookmarksViewController::canMoveRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    return !isFixedRow(std::size_t(ip.row()));
}

ns::IndexPath BookmarksViewController::targetIndexPathForMoveFromRowAtIndexPath(ui::TableView&, const ns::IndexPath&,
                                                                               const ns::IndexPath& proposed) {
    const auto row = std::size_t(proposed.row());
    if (node_->isHistoryFolderAtIndex(row) || node_->isFavoritesFolderAtIndex(row))
        return ns::IndexPath::indexPathForRow(BPUtils::isIOS7AndLater() ? 2 : 1, proposed.section());
    if (node_->isFAQBookmarkAtIndex(row))
        return ns::IndexPath::indexPathForRow(int(node_->count()) - 2, proposed.section());
    return proposed;
}

void BookmarksViewController::moveRowAtIndexPath(ui::TableView&, const ns::IndexPath& from, const ns::IndexPath& to) {
    node_->moveObjectAtIndex(std::size_t(from.row()), std::size_t(to.row()));
}

void BookmarksViewController::commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                                 const ns::IndexPath& ip) {
    if (style != ui::TableViewCellEditingStyle::Delete) return;
    const auto row = std::size_t(ip.row());
    auto item = node_->objectAtIndex(row);
    if (!item) return;
    // A folder's bookmarks keep their icon files until the clean-up at the next start.
    if (auto bookmark = ns::cast<Bookmark>(item)) bookmark->setFavicon(nullptr);
    node_->removeObjectAtIndex(row);
    table.deleteRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Fade);
}

void BookmarksViewController::didSelectRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    const auto row = std::size_t(ip.row());
    auto item = node_->objectAtIndex(row);
    if (!item) return;
    selectedItem_ = item;
    auto nav = navigationControllerRef();
    if (!nav) return;
    auto folder = ns::cast<Folder>(item);
    if (table.isEditing()) {
        if (isFixedRow(row)) return;
        if (folder) nav->pushViewController(ns::make<ChangeFolderViewController>(folder, node_), true);
        else if (auto bookmark = ns::cast<Bookmark>(item))
            nav->pushViewController(ns::make<ChangeBookmarkViewController>(bookmark, node_), true);
        return;
    }
    if (auto bookmark = ns::cast<Bookmark>(item)) {
        if (auto delegate = std::dynamic_pointer_cast<BookmarksDelegate>(nav)) delegate->didSelectBookmarkWithUrl(bookmark->url());
        nav->dismissViewControllerAnimated(true);
    } else if (folder && folder->isHistoryFolder()) {
        nav->pushViewController(ns::make<HistoryViewController>(), true);
    } else if (folder) {
        nav->pushViewController(ns::make<BookmarksViewController>(folder), true);
    }
}
