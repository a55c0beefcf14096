// What a tap on a row or on a file's action button does, the ordered lists the
// file menu asks for, and the intake of files other applications hand over.
#include <algorithm>
#include <filesystem>

#include "core/BPUtils.h"
#include "core/ZQAppNotifications.h"
#include "core/widgets/ZeltoMediaAlertView.h"
#include "files/FileMenu.h"
#include "files/MDFolderViewController.h"
#include "files/ZQFileManagerFileCell.h"
#include "files/ZQFileTexts.h"
#include "files/ZQFileTypes.h"
#include "files/ZQFilesServices.h"
#include "foundation/Dispatch.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "uikit/NavigationController.h"
#include "uikit/TabBarController.h"
#include "uikit/TableViewCell.h"

using ZQFileTexts::fill;
using ZQFileTexts::text;

namespace {

// The two sets overlap but differ. Types 12 and 13 open on a tap, yet openedAfterOpenIn turns them
// down; type 3 opens after a hand-over, while a tap on it leads to the menu unless the item counts
// as an image. A new type number therefore has to be considered for both functions.
bool openedByTap(int type) { return (type >= 4 && type <= 15) || type == 18; }
bool openedAfterOpenIn(int type) { return (type >= 3 && type <= 11) || type == 14 || type == 15 || type == 18; }

// Whether the path names a file inside Documents/Inbox, after "..", "." and
// links are resolved (the inbox itself may be reached through a link).
bool insideInbox(const std::string& path) {
    std::error_code ec;
    // weakly_canonical accepts a path whose tail does not exist, so a file that is not there yet
    // is still judged by its location. The overload with an error code does not report file system
    // errors by throwing; such an error on either path counts as outside the inbox.
    auto inbox = std::filesystem::weakly_canonical(
        std::filesystem::path(ns::strings::appendingPathComponent(BPUtils::documentsFolder(), "Inbox")), ec);
    if (ec) return false;
    auto real = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    if (ec) return false;
    // The comparison goes by whole path components. With the inbox at /D/Inbox, /D/Inbox/a.pdf
    // gives a.pdf and passes, /D/Inbox2/a.pdf gives ../Inbox2/a.pdf and is refused, and the inbox
    // itself gives a single dot and is refused too. A plain string prefix test would let Inbox2
    // through.
    auto rel = real.lexically_relative(inbox);
    return !rel.empty() && *rel.begin() != ".." && rel != ".";
}

// Registers the file and tells every folder screen.
void registerHandedOver(const std::string& path) {
    // The item goes into the library before the post, because the screens answer the post by
    // reading the library again. The post carries no sender, so no screen takes it for its own and
    // skips it.
    if (auto engine = ZeltoMediaEngine::sharedEngine()) engine->addItemAtPath(path);
    ns::NotificationCenter::defaultCenter().post(FILEMANAGER_FORCE_RELOAD_ITEMS);
}

} // namespace

ns::Ref<FileMenu> MDFolderViewController::createFileMenu(const std::string& path) {
    auto menu = ns::make<FileMenu>(path);
    menu->start();
    return menu;
}

// Replaces the screen's menu with a new one for this path and tells it where it was called from.
// The table is passed only along with an index path, so a menu called without a row gets neither.
// It has to run before the menu is shown or asked to open or play.
void MDFolderViewController::prepareMenu(const std::string& path, const std::optional<ns::IndexPath>& ip) {
    fileMenu_ = createFileMenu(path);
    fileMenu_->setIndexPathForItemWhileMenuCalled(ip);
    fileMenu_->setTableViewForItemWhileMenuCalled(ip ? tableView_ : nullptr);
    fileMenu_->setOwnerViewController(weakSelf<MDFolderViewController>());
    fileMenu_->setNavigationController(navigationControllerRef());
    fileMenu_->setTabBarController(tabBarControllerRef());
}

void MDFolderViewController::didSelectRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    // Noted before the early returns; viewWillAppear uses it to flash the row when the person
    // comes back, and clears it.
    lastSelectedIndexPath_ = ip;
    if (tableView_ && tableView_->isPopupShown()) return;
    table.deselectRowAtIndexPath(ip, true);
    if (searchBar_ && searchBar_->isFirstResponder()) searchBar_->resignFirstResponder();
    auto record = itemForIndexPath(ip);
    if (!record) return;
    // In edit mode a tap only flips the mark. The record is the same object in the full, the
    // filtered and the sectioned lists, so one change reaches them all, and the cell on screen is
    // updated directly instead of redrawing the table.
    if (editing_) {
        record->selected = !record->selected;
        if (auto cell = std::dynamic_pointer_cast<ZQFileManagerCell>(table.cellForRowAtIndexPath(ip)))
            cell->setSel(record->selected);
        refreshEnableRenameButton();
        refreshEnableActionsButton();
        return;
    }
    if (record->folder) {
        // The folder is set before the push, since viewDidLoad falls back to the root folder when
        // it finds none.
        auto next = makeSameKind();
        next->setCurrentFolder(record->folder);
        if (auto nav = navigationControllerRef()) nav->pushViewController(next, true);
        return;
    }
    openFileRow(record, ip);
}

void MDFolderViewController::openFileRow(const ns::Ref<MDFolderRecord>& record, const ns::IndexPath& ip) {
    if (fileMenuShown()) return;
    auto item = record->item;
    std::string path = item->path();
    // The menu is prepared even when it will not be shown, because playing and opening go through
    // it as well.
    prepareMenu(path, ip);
    auto services = ZQFilesServices::shared();
    // An audio item also counts as playable when only the video check accepts its path; a video
    // item has to pass the video check.
    bool playable = (item->isAudio() && (services->canPlayAudioFile(path) || services->canPlayVideoFile(path))) ||
                    (item->isVideo() && services->canPlayVideoFile(path));
    if (playable) {
        setFileMenuShown(false);
        fileMenu_->filePlay(path);
        return;
    }
    // Audio and video that cannot be played skip this block and end up at the menu below. An image
    // opens whatever its type number is; other files need a number that openedByTap accepts.
    if (!item->isAudio() && !item->isVideo()) {
        if (item->isImage() || openedByTap(ZQFileTypes::typeOfFile(path))) {
            setFileMenuShown(false);
            fileMenu_->fileOpen(path);
            return;
        }
    }
    // The flag goes up before the menu is shown, so a second tap is turned away by the check at
    // the top.
    setFileMenuShown(true);
    fileMenu_->showFromRect(tableView_->rectForRowAtIndexPath(ip), tableView_);
}

void MDFolderViewController::onAccessoryButton(const ns::Ref<ui::Button>& button) {
    if (!button || !tableView_) return;
    if (BPUtils::isIOS7AndLater() && tableView_->isEditing()) return;
    // Climbs from the button to the cell that holds it, so the number of views in between does not
    // matter. If no ancestor is a cell, the walk ends at null and the tap is dropped.
    ns::Ref<ui::View> v = button;
    while (v && !std::dynamic_pointer_cast<ui::TableViewCell>(v)) v = v->superview();
    auto cell = std::dynamic_pointer_cast<ui::TableViewCell>(v);
    if (!cell) return;
    auto ip = tableView_->indexPathForCell(cell.get());
    if (!ip) return;
    auto record = itemForIndexPath(*ip);
    // Folder records carry no item, so an action button has nothing to offer for them.
    if (!record || !record->item) return;
    if (fileMenuShown()) return;
    setFileMenuShown(true);
    prepareMenu(record->item->path(), *ip);
    fileMenu_->showFromRectOfView(button, tableView_, *ip);
}

// Gives the play queue for a file: the items on display with the same type string as the file's
// own item, in screen order, so sorting and search shape the queue too. A path the library does
// not know gives an empty queue.
std::vector<ns::Ref<ZeltoMediaItem>> MDFolderViewController::sortedMediaItemsForPlay(const std::string& path) const {
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto item = engine ? engine->itemForPath(path) : nullptr;
    if (!item) return {};
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    std::string type = item->type();
    for (auto& i : displayedItems())
        if (i->type() == type) out.push_back(i);
    return out;
}

// The path plays no part here: the result is every image on display, in screen order, whichever
// file was asked about.
std::vector<ns::Ref<ZeltoMediaItem>> MDFolderViewController::sortedImagesForView(const std::string&) const {
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    for (auto& i : displayedItems())
        if (i->isImage()) out.push_back(i);
    return out;
}

std::vector<ns::Ref<ZeltoMediaItem>> MDFolderViewController::sortedAudioItemsForTagEdit(const std::string&) const {
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    for (auto& i : displayedItems())
        if (i->isAudio()) out.push_back(i);
    return out;
}

std::string MDFolderViewController::handedOverPath(const ns::Notification& n) {
    std::string path = n.userInfo["filePath"].asString();
    // Drops the eight characters of /private and keeps the slash after them: /private/var/a.pdf
    // becomes /var/a.pdf. Testing for the trailing slash leaves a path such as /privateer/a.pdf as
    // it is.
    if (ns::strings::hasPrefix(path, "/private/")) path = path.substr(std::string("/private").size());
    return path;
}

void MDFolderViewController::handleFileOpenIn(const ns::Notification& n) {
    auto nav = navigationControllerRef();
    if (!nav) return;
    std::string path = handedOverPath(n);
    // Only what the system put into the inbox is taken in.
    if (path.empty() || !insideInbox(path)) return;
    // Several folder screens can be on the stack and each gets the notification. The top one does
    // the work; when the top screen is of another kind, only the root registers the file, so it is
    // registered once.
    if (nav->topViewController().get() != this) {
        // Another screen is on top of the Files tab: the file is filed all the same,
        // by the root screen, and shown when the person gets there.
        bool folderOnTop = ns::cast<MDFolderViewController>(nav->topViewController()) != nullptr;
        if (!folderOnTop && !nav->viewControllers().empty() && nav->viewControllers().front().get() == this)
            registerHandedOver(path);
        return;
    }
    // A sheet still open belongs to the previous file. It is cancelled without animation before
    // the menu behind it is replaced.
    if (fileMenu_ && fileMenu_->currentActionSheet()) {
        auto sheet = fileMenu_->currentActionSheet();
        sheet->dismissWithClickedButtonIndex(sheet->cancelButtonIndex(), false);
    }
    std::string dir = ns::strings::deletingLastPathComponent(path);
    auto folder = ZeltoMediaFolder::folderForPath(dir);
    // A directory the library has no folder for yet is made under the root by its last component:
    // for /D/Inbox/a.pdf that is Inbox.
    if (!folder) {
        if (auto root = ZeltoMediaFolder::rootFolder()) folder = root->createWithName(ns::strings::lastPathComponent(dir));
    }
    registerHandedOver(path);

    // Several files handed over at once land in the same folder: the screen that
    // shows it already takes the next one rather than pushing itself again.
    ns::Ref<MDFolderViewController> next;
    if (folder && currentFolder() == folder) {
        next = self<MDFolderViewController>();
    } else {
        // With no folder found or made, the new screen gets a null one and shows the root once it
        // loads.
        next = makeSameKind();
        next->setCurrentFolder(folder);
        nav->pushViewController(next, false);
    }
    // Wired by hand and not through prepareMenu, as there is no row behind this file and so no
    // index path or table to pass on.
    auto menu = next->createFileMenu(path);
    next->setFileMenu(menu);
    menu->setOwnerViewController(next);
    menu->setNavigationController(next->navigationControllerRef());
    menu->setTabBarController(next->tabBarControllerRef());

    int type = ZQFileTypes::typeOfFile(path);
    // The delayed blocks hold the menu weakly: if it has been replaced or released within the half
    // second, the file is not opened or played.
    ns::Weak<FileMenu> weakMenu = menu;
    if (openedAfterOpenIn(type)) {
        ns::dispatch::after(0.5, ns::dispatch::mainQueue(), [weakMenu, path] {
            if (auto m = weakMenu.lock()) m->fileOpen(path);
        });
    } else if (type == ZQFileTypeVideo || type == ZQFileTypeAudio) {
        ns::dispatch::after(0.5, ns::dispatch::mainQueue(), [weakMenu, path] {
            if (auto m = weakMenu.lock()) m->filePlay(path);
        });
    } else if (type == ZQFileTypeArchive) {
        message("", fill(text("You can\u2019t unpack %@ file into Inbox folder, please move it to another folder"),
                         {ns::strings::lastPathComponent(path)}));
    } else {
        message("", text("Format is not supported"));
    }
    reloadItems();
}

void MDFolderViewController::nowPlayingButtonClick() {
    // The keyboard goes away before the player is shown; nowPlayingButtonPressed is the same route
    // without that step.
    dismissSearchKeyboard();
    nowPlayingButtonPressed();
}

void MDFolderViewController::nowPlayingButtonPressed() {
    ZQFilesServices::shared()->showPlayer(self<MDFolderViewController>(), true);
}
