#include "bookmarks/ChangeParentFolderViewController.h"

#include "bookmarks/BookmarkTreeNavigator.h"
#include "bookmarks/Bookmarks.h"
#include "bookmarks/FavoritesFolder.h"
#include "bookmarks/FolderWithImageInsetCell.h"
#include "core/BPUtils.h"
#include "foundation/Dispatch.h"
#include "foundation/Localized.h"
#include "uikit/Image.h"
#include "uikit/ImageView.h"
#include "uikit/Label.h"
#include "uikit/NavigationController.h"
#include "uikit/TableView.h"

ChangeParentFolderViewController::ChangeParentFolderViewController(const ns::Ref<Folder>& folder,
                                                                   const ns::Ref<Folder>& parentFolder)
    : ui::TableViewController(ui::TableViewStyle::Plain), folder_(folder), parentFolder_(parentFolder) {
    setTitle(ns::localized("Bookmarks", "BPBrowser"));
}

ns::Ref<Bookmarks> ChangeParentFolderViewController::getRootFolder() const { return BookmarkTreeNavigator::rootOf(*this); }

ns::Ref<Folder> ChangeParentFolderViewController::getFavoritesFolder() const {
    if (!BPUtils::isIOS7AndLater()) return nullptr;
    auto root = getRootFolder();
    if (!root) return nullptr;
    for (auto& item : root->content())
        if (auto folder = ns::cast<Folder>(item); folder && folder->isFavoritesFolder()) return folder;
    return nullptr;
}

void ChangeParentFolderViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    fillArray();
}

void ChangeParentFolderViewController::fillArray() {
    array_.clear();
    space_.clear();
    if (auto favorites = getFavoritesFolder()) fillArrayWithFolder(favorites, 0);
    if (auto root = getRootFolder()) fillArrayWithFolder(root, 0);
}

void ChangeParentFolderViewController::fillArrayWithFolder(const ns::Ref<Folder>& folder, int depth) {
    array_.push_back(folder);
    space_.push_back(depth);
    for (auto& item : folder->content()) {
        auto child = ns::cast<Folder>(item);
        if (!child || child == folder_ || child->isHistoryFolder() || child->isFavoritesFolder()) continue;
        fillArrayWithFolder(child, depth + 1);
    }
}

int ChangeParentFolderViewController::numberOfRowsInSection(ui::TableView&, int) { return int(array_.size()); }

ns::Ref<ui::TableViewCell> ChangeParentFolderViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                    const ns::IndexPath& ip) {
    static const std::string kIdentifier = "Cell";
    auto cell = table.dequeueReusableCellWithIdentifier(kIdentifier);
    if (!cell) cell = ns::make<FolderWithImageInsetCell>(ui::TableViewCellStyle::Default, kIdentifier);
    const auto row = std::size_t(ip.row());
    const auto& folder = array_[row];
    const int depth = space_[row];
    auto image = ui::Image::imageNamed(folder->isFavoritesFolder() ? "browser/bookmarks/favorites-folder.png"
                                                                   : "browser/bookmarks/folder.png");
    cell->imageView()->setImage(image);
    // The root's name is already the localized "Bookmarks".
    cell->textLabel()->setText(folder->name());
    if (folder == parentFolder_) {
        cell->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
        selectedIndex_ = std::uint32_t(row);
    } else {
        cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    }
    if (BPUtils::isIOS7AndLater()) {
        ui::Float width = image ? image->size().width : 0;
        ui::EdgeInsets inset = cell->separatorInset();
        inset.left = width + 30 + 10 * ui::Float(depth);
        cell->setSeparatorInset(inset);
    } else {
        cell->setIndentationLevel(depth);
        cell->setIndentationWidth(10);
    }
    return cell;
}

void ChangeParentFolderViewController::didSelectRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    const auto row = std::size_t(ip.row());
    if (row >= array_.size()) return;
    if (auto old = table.cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(int(selectedIndex_), 0)))
        old->setAccessoryType(ui::TableViewCellAccessoryType::None);
    if (auto cell = table.cellForRowAtIndexPath(ip)) cell->setAccessoryType(ui::TableViewCellAccessoryType::Checkmark);
    selectedIndex_ = std::uint32_t(row);
    auto chosen = array_[row];
    auto delegate = delegate_;
    ns::dispatch::async(ns::dispatch::mainQueue(), [delegate, chosen] {
        if (auto d = delegate.lock()) d->newParentFolder(chosen);
    });
    if (auto nav = navigationControllerRef()) nav->popViewControllerAnimated(true);
}
