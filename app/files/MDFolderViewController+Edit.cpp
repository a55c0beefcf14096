// Edit mode and the operations that change files: new folder, rename, delete,
// swipe-to-delete, move, the photo album, add to playlist and tag editing.
#include <algorithm>

#include "core/BPUtils.h"
#include "core/ZQAppNotifications.h"
#include "core/settings/MDSettings.h"
#include "core/widgets/ZeltoMediaAlertView.h"
#include "core/widgets/ZeltoMediaHud.h"
#include "files/MDFolderViewController.h"
#include "files/MDSelectFolderNavigationController.h"
#include "files/ZQFileTexts.h"
#include "files/ZQFileTypes.h"
#include "files/ZQFilesServices.h"
#include "files/ZQTagEditList.h"
#include "foundation/Bundle.h"
#include "foundation/Assert.h"
#include "foundation/Dispatch.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "system/AssetsPickerController.h"
#include "system/PhotoAlbum.h"
#include "uikit/ActivityIndicatorView.h"
#include "uikit/Color.h"
#include "uikit/Device.h"
#include "uikit/TabBarController.h"
#include "uikit/Window.h"

using ZQFileTexts::fill;
using ZQFileTexts::text;

namespace {

constexpr const char* kRefusedCharacters = "\\/?:;";

std::string trimmed(const std::string& s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

bool exists(const std::string& path) { return ns::FileManager::defaultManager().fileExistsAtPath(path); }

std::string lowerExt(const std::string& name) { return ns::strings::lowercase(ns::strings::pathExtension(name)); }

} // namespace

bool MDFolderViewController::isValidName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.find('\0') != std::string::npos) return false;
    return name.find_first_of(kRefusedCharacters) == std::string::npos;
}

void MDFolderViewController::message(const std::string& title, const std::string& body) {
    ZeltoMediaAlertView::showAlertWithTitle(title, body, text("OK"), {});
}

ui::Point MDFolderViewController::overlayCenter(const ns::Ref<ui::View>& host) {
    auto v = view();
    return v->superview() ? v->superview()->convertPoint(v->center(), host) : v->center();
}

ns::Ref<ui::View> MDFolderViewController::overlayHost() {
    if (auto tab = tabBarControllerRef()) return tab->view();
    return view();
}

// --- edit mode ---

void MDFolderViewController::editPressed() {
    editing_ = !editing_;
    if (editing_) {
        btnEdit_->setTitle(text("Done"));
        btnEdit_->setStyle(ui::BarButtonItemStyle::Done);
        toolbar_->setHidden(false);
        setRenameEnabled(false);
        refreshEnableActionsButton();
    } else {
        btnEdit_->setTitle(text("Edit"));
        btnEdit_->setStyle(ui::BarButtonItemStyle::Bordered);
        toolbar_->setHidden(true);
    }
    for (auto& r : filteredItems_) r->selected = false;
    resizeTableViewToFit();
    tableView_->reloadData();
}

std::size_t MDFolderViewController::selectedCount() const {
    return static_cast<std::size_t>(
        std::count_if(filteredItems_.begin(), filteredItems_.end(), [](auto& r) { return r->selected; }));
}

MDFolderRecords MDFolderViewController::selectedRecords() const {
    MDFolderRecords out;
    for (auto& r : filteredItems_)
        if (r->selected) out.push_back(r);
    return out;
}

void MDFolderViewController::refreshEnableRenameButton() { setRenameEnabled(selectedCount() == 1); }

void MDFolderViewController::refreshEnableActionsButton() { setActionsEnabled(!filteredItems_.empty()); }

void MDFolderViewController::actionSelectAll() {
    for (auto& r : filteredItems_) r->selected = true;
    tableView_->reloadData();
    refreshEnableRenameButton();
}

void MDFolderViewController::actionDeselectAll() {
    for (auto& r : filteredItems_) r->selected = false;
    tableView_->reloadData();
    refreshEnableRenameButton();
}

// --- the selection's contents ---

bool MDFolderViewController::isFileWithM3u8Folder(const ZeltoMediaItem& item) {
    if (!item.isAudio() && !item.isVideo()) return false;
    if (item.lowerCaseExtension() != "m3u8") return false;
    return exists(ns::strings::deletingPathExtension(item.path()));
}

bool MDFolderViewController::isFileExportable(const std::string& path) {
    if (ZQFileTypes::typeOfFile(path) == ZQFileTypeImage) return true;
    auto lower = ns::strings::lowercase(path);
    for (auto ext : {".mp4", ".m4v", ".mov", ".3gp"})
        if (ns::strings::hasSuffix(lower, ext)) return true;
    return false;
}

std::vector<std::string> MDFolderViewController::getExportableItemsFromSelected() const {
    std::vector<std::string> out;
    auto& fm = ns::FileManager::defaultManager();
    for (auto& r : selectedRecords()) {
        if (r->item) {
            if (isFileExportable(r->item->path())) out.push_back(r->item->path());
            continue;
        }
        auto root = r->folder->fullPath();
        for (auto& sub : fm.subpathsOfDirectoryAtPath(root)) {
            auto full = root + "/" + sub;
            bool dir = false;
            if (fm.fileExistsAtPath(full, &dir) && !dir && isFileExportable(full)) out.push_back(full);
        }
    }
    return out;
}

bool MDFolderViewController::isExportableItemsFoundFromSelected() const {
    return !getExportableItemsFromSelected().empty();
}

std::vector<ns::Ref<ZeltoMediaItem>> MDFolderViewController::itemsFromSelected(const std::string& contentType) const {
    std::vector<ns::Ref<ZeltoMediaItem>> out;
    auto engine = ZeltoMediaEngine::sharedEngine();
    for (auto& r : selectedRecords()) {
        if (r->item) {
            if (r->item->type() == contentType) out.push_back(r->item);
        } else if (engine) {
            auto below = engine->itemsForFolderPath(r->folder->fullPath(), true, contentType);
            out.insert(out.end(), below.begin(), below.end());
        }
    }
    return out;
}

std::vector<ns::Ref<ZeltoMediaItem>> MDFolderViewController::getAudioItemsFromSelected() const {
    return itemsFromSelected(ZeltoMediaItem::kAudio);
}

std::vector<ns::Ref<ZeltoMediaItem>> MDFolderViewController::getVideoItemsFromSelected() const {
    return itemsFromSelected(ZeltoMediaItem::kVideo);
}

ns::Ref<ZeltoMediaItem> MDFolderViewController::getFirstAudioItemFromSelected() const {
    auto all = getAudioItemsFromSelected();
    return all.empty() ? nullptr : all.front();
}

ns::Ref<ZeltoMediaItem> MDFolderViewController::getFirstVideoItemFromSelected() const {
    auto all = getVideoItemsFromSelected();
    return all.empty() ? nullptr : all.front();
}

// --- actions sheet ---

std::vector<int> MDFolderViewController::actionsMenuStructure() const {
    std::vector<int> codes;
    std::size_t selected = selectedCount();
    if (selected > 0) codes.push_back(ActionDelete);
    if (selected > 0 && getFirstVideoItemFromSelected()) codes.push_back(ActionAddToPlaylist);
    if (selected > 0) codes.push_back(ActionMove);
    if (selected > 0 && isExportableItemsFoundFromSelected()) codes.push_back(ActionExport);
    codes.push_back(ActionImport);
    if (selected < filteredItems_.size()) codes.push_back(ActionSelectAll);
    if (selected > 0) codes.push_back(ActionDeselectAll);
    return codes;
}

void MDFolderViewController::actionsPressed(ns::Object* sender) {
    actionsMenu_ = actionsMenuStructure();
    auto sheet = ns::make<ui::ActionSheet>("", weakSelf<MDFolderViewController>());
    for (int code : actionsMenu_) {
        switch (code) {
        case ActionDelete: sheet->setDestructiveButtonIndex(sheet->addButtonWithTitle(text("Delete"))); break;
        case ActionAddToPlaylist: sheet->addButtonWithTitle(text("Add To Playlist", "ZeltoMedia")); break;
        case ActionMove: sheet->addButtonWithTitle(text("Move")); break;
        case ActionExport: sheet->addButtonWithTitle(text("Export to Photoroll")); break;
        case ActionImport: sheet->addButtonWithTitle(text("Import")); break;
        case ActionSelectAll: sheet->addButtonWithTitle(text("Select All")); break;
        case ActionDeselectAll: sheet->addButtonWithTitle(text("Deselect All")); break;
        default: break;
        }
    }
    actionsMenu_.push_back(ActionCancel);
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle(text("Cancel")));
    sheet->setTag(kActionsSheetTag);
    currentActionSheet_ = sheet;
    showActionSheet(sheet, sender);
}

void MDFolderViewController::showActionSheet(const ns::Ref<ui::ActionSheet>& sheet, ns::Object* sender) {
    if (!BPUtils::isIPad()) {
        ns::Ref<ui::ViewController> top = tabBarControllerRef();
        if (!top) top = self<MDFolderViewController>();
        while (top->presentedViewController()) top = top->presentedViewController();
        sheet->showFromRect(top->view()->bounds(), top->view(), true);
        return;
    }
    setBarsEnabled(false);
    if (dynamic_cast<ui::Button*>(sender)) {
        for (auto& item : toolbar_->items())
            if (item->tag() == 1) {
                sheet->showFromBarButtonItem(item, true);
                return;
            }
        sheet->showFromToolbar(toolbar_);
    } else if (auto item = dynamic_cast<ui::BarButtonItem*>(sender)) {
        sheet->showFromBarButtonItem(std::static_pointer_cast<ui::BarButtonItem>(item->shared_from_this()), true);
    } else {
        sheet->showFromToolbar(toolbar_);
    }
}

void MDFolderViewController::didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) {
    currentActionSheet_.reset();
    if (BPUtils::isIPad()) setBarsEnabled(true);
    if (buttonIndex == sheet.cancelButtonIndex() || buttonIndex < 0) return;
    if (sheet.tag() == kSortSheetTag) {
        int next = sortType_ >= 0 && sortType_ <= 7 && buttonIndex == sortType_ / 2 ? (sortType_ ^ 1) : buttonIndex * 2;
        ns::UserDefaults::standardUserDefaults()->setInteger(next, FILEMANAGER_SORTTYPE);
        ns::NotificationCenter::defaultCenter().post(FILEMANAGER_SORTTYPE_CHANGED);
        updateSearchbarPosition();
        return;
    }
    if (sheet.tag() == kActionsSheetTag) {
        auto i = static_cast<std::size_t>(buttonIndex);
        if (i < actionsMenu_.size()) runAction(actionsMenu_[i]);
    }
}

void MDFolderViewController::runAction(int code) {
    switch (code) {
    case ActionDelete: actionDelete(); break;
    case ActionAddToPlaylist: actionAddToPlaylist(); break;
    case ActionMove: actionMove(); break;
    case ActionExport: actionExport(); break;
    case ActionImport: actionImport(); break;
    case ActionSelectAll: actionSelectAll(); break;
    case ActionDeselectAll: actionDeselectAll(); break;
    case ActionTagEdit: actionTagEdit(); break;
    default: break;
    }
}

// --- names ---

bool MDFolderViewController::shouldChangeCharactersInRange(ui::TextField& field, ns::Range, const std::string& typed) {
    if (field.tag() != kNameFieldTag) return true;
    return typed.find_first_of(kRefusedCharacters) == std::string::npos;
}

namespace {
void setUpNameField(const ns::Ref<ui::TextField>& field, const ns::Weak<ui::TextFieldDelegate>& delegate) {
    if (!field) return;
    field->setTag(MDFolderViewController::kNameFieldTag);
    field->setKeyboardType(ui::KeyboardType::Default);
    field->setKeyboardAppearance(ui::KeyboardAppearance::Alert);
    field->setAutocorrectionType(ui::TextAutocorrectionType::No);
    int cap = MDSettings::instance()->capitalizationType();
    if (cap < 0 || cap > 3) cap = 1;
    field->setAutocapitalizationType(static_cast<ui::TextAutocapitalizationType>(cap));
    field->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    field->setDelegate(delegate);
}
} // namespace

void MDFolderViewController::newFolderPressed(const std::optional<std::string>& prefill) {
    auto weak = weakSelf<MDFolderViewController>();
    auto alert = ZeltoMediaAlertView::initWithTitle(
        text("Folder name"), "",
        [weak](ZeltoMediaAlertView& a, std::uint32_t index) {
            auto s = weak.lock();
            if (!s || static_cast<int>(index) == a.cancelButtonIndex()) return;
            auto field = a.textFieldAtIndex(0);
            s->createNewFolder(trimmed(field ? field->text() : ""));
        },
        text("Cancel"), {text("OK")});
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    auto field = alert->textFieldAtIndex(0);
    setUpNameField(field, weak);
    if (field) {
        field->setPlaceholder(text("Folder name"));
        if (prefill) field->setText(*prefill);
    }
    alert->show();
}

void MDFolderViewController::createNewFolder(const std::string& typed) {
    std::string name = trimmed(typed);
    auto weak = weakSelf<MDFolderViewController>();
    auto again = [weak](std::optional<std::string> prefill) {
        return [weak, prefill](ZeltoMediaAlertView& a, std::uint32_t index) {
            if (static_cast<int>(index) == a.cancelButtonIndex()) return;
            if (auto s = weak.lock()) s->newFolderPressed(prefill);
        };
    };
    if (!isValidName(name)) {
        ZeltoMediaAlertView::showAlertWithTitle("", text("Invalid name"), again(std::nullopt), text("Cancel"), {text("OK")});
        return;
    }
    auto folder = currentFolder();
    if (!folder) return;
    if (folder->folderWithName(name)) {
        ZeltoMediaAlertView::showAlertWithTitle(text("Error"), text("A folder with this name already exists"),
                                                again(name), text("Cancel"), {text("OK")});
        return;
    }
    ns::Error error;
    auto made = folder->createWithName(name, &error);
    if (!made) {
        message("", text("Invalid name"));
        return;
    }
    addFolderRecord(made);
}

// --- rename ---

void MDFolderViewController::actionRename() {
    auto selected = selectedRecords();
    if (selected.empty()) return;
    auto record = selected.front();
    auto services = ZQFilesServices::shared();
    bool guard = false;
    std::string name = record->name;
    if (record->item) {
        guard = record->item->isItemCurrentlyPlayed() && lowerExt(record->item->path()) == "m3u8";
    } else if (services->isPlayerPlaying()) {
        auto playing = services->playerCurrentItem();
        guard = playing && lowerExt(playing->path()) == "m3u8" && record->folder->isFolderContainsItemCurrentlyPlayed();
    }
    if (!guard) {
        showRenameAlert(record);
        return;
    }
    auto weak = weakSelf<MDFolderViewController>();
    ZeltoMediaAlertView::showAlertWithTitle(
        text("Warning!"), fill(text("In order to rename %@ current playback will be stopped"), {name}),
        [weak, record](ZeltoMediaAlertView& a, std::uint32_t index) {
            if (static_cast<int>(index) == a.cancelButtonIndex()) return;
            ZQFilesServices::shared()->playerStop();
            if (auto s = weak.lock()) s->showRenameAlert(record);
        },
        text("Cancel"), {text("OK")});
}

void MDFolderViewController::showRenameAlert(const ns::Ref<MDFolderRecord>& record) {
    renaming_ = record;
    auto alert = ns::make<ui::AlertView>(text("Rename"), "", weakSelf<MDFolderViewController>(), text("Cancel"),
                                         std::vector<std::string>{text("OK")});
    alert->setAlertViewStyle(ui::AlertViewStyle::PlainTextInput);
    alert->setTag(kRenameAlertTag);
    auto field = alert->textFieldAtIndex(0);
    setUpNameField(field, weakSelf<MDFolderViewController>());
    if (field) field->setText(record->item ? ns::strings::lastPathComponent(record->item->path()) : record->folder->name());
    alert->show();
}

void MDFolderViewController::didDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) {
    if (buttonIndex == alert.cancelButtonIndex()) return;
    if (alert.tag() == kRenameAlertTag) {
        auto record = renaming_;
        renaming_.reset();
        auto field = alert.textFieldAtIndex(0);
        if (record) renameRecord(record, field ? field->text() : "");
    } else if (alert.tag() == kDeleteAlertTag) {
        deleteSelectedFiles();
    }
}

void MDFolderViewController::renameRecord(const ns::Ref<MDFolderRecord>& record, const std::string& typed) {
    std::string name = trimmed(typed);
    if (name.empty() || !isValidName(name)) {
        message("", text("Invalid name"));
        return;
    }
    if (record->folder) {
        auto folder = record->folder;
        if (name == folder->name()) return;
        if (auto parent = folder->parent())
            for (auto& sibling : parent->children())
                if (sibling != folder && sibling->name() == name) {
                    message(text("Error"), text("A folder with this name already exists"));
                    return;
                }
        ns::Error error;
        if (!folder->setName(name, &error)) message(text("Error"), error.localizedDescription());
        reloadItems();
        return;
    }
    auto item = record->item;
    std::string oldName = ns::strings::lastPathComponent(item->path());
    if (name == oldName) return;
    std::string oldExt = ns::strings::pathExtension(oldName);
    if (ns::strings::pathExtension(name).empty() && !oldExt.empty()) {
        name += "." + oldExt;
        // The base name typed again: nothing to do.
        if (name == oldName) return;
    }
    std::string dir = ns::strings::deletingLastPathComponent(item->path());
    if (exists(ns::strings::appendingPathComponent(dir, name))) {
        message(text("Error"), text("A file with this name already exists"));
        return;
    }
    if (isFileWithM3u8Folder(*item)) {
        if (ns::strings::pathExtension(name) != oldExt) {
            message("", text("Invalid name"));
            return;
        }
        if (exists(ns::strings::appendingPathComponent(dir, ns::strings::deletingPathExtension(name)))) {
            message(text("Error"), text("Hidden folder with this name already exist"));
            return;
        }
    }
    if (ns::strings::pathExtension(name) == oldExt) {
        performRename(item, name, oldName);
        return;
    }
    auto weak = weakSelf<MDFolderViewController>();
    ZeltoMediaAlertView::showAlertWithTitle(
        "", text("You changed file extension. It may bring to incompatibility with this program. Do you want to continue?"),
        [weak, item, name, oldName](ZeltoMediaAlertView& a, std::uint32_t index) {
            if (static_cast<int>(index) == a.cancelButtonIndex()) return;
            if (auto s = weak.lock()) s->performRename(item, name, oldName);
        },
        text("Cancel"), {text("OK")});
}

void MDFolderViewController::performRename(const ns::Ref<ZeltoMediaItem>& item, const std::string& newName,
                                           const std::string& oldName) {
    ns::Error error;
    if (!item->renameTo(newName, &error)) {
        auto folder = item->folder();
        std::string text_ = folder && folder->name() == "Inbox"
                                ? fill(text("You can\u2019t rename %@ file inside Inbox folder, please move it to another folder"),
                                       {oldName})
                                : error.localizedDescription();
        message(text("Error"), text_);
    }
    reloadItems();
}

// --- delete ---

void MDFolderViewController::actionDelete() {
    auto alert = ns::make<ui::AlertView>("", text("Delete selected?"), weakSelf<MDFolderViewController>(),
                                         text("Cancel"), std::vector<std::string>{text("OK")});
    alert->setTag(kDeleteAlertTag);
    alert->show();
}

void MDFolderViewController::deleteSelectedFiles() {
    ns::assertMainThread();
    auto host = overlayHost();
    if (host) host->setUserInteractionEnabled(false);
    deleteProgress_ = ZQProgressActivityView::loadFromNib();
    ++backTaskCounter_;
    auto selected = selectedRecords();
    deleteTexts_.clear();
    deleteFailures_ = 0;
    auto self_ = self<MDFolderViewController>();
    auto main = ns::dispatch::mainQueue();
    ns::dispatch::async(ns::dispatch::globalQueue(), [self_, selected, main] {
        auto s = self_;
        std::vector<ns::Ref<ZeltoMediaItem>> files;
        std::vector<ns::Ref<ZeltoMediaFolder>> folders;
        ns::dispatch::sync(main, [&] {
            auto host = s->overlayHost();
            auto progress = s->deleteProgress_;
            if (host && progress) {
                host->addSubview(progress);
                progress->setCenter(s->overlayCenter(host));
                progress->textLabel()->setText("");
                progress->progressView()->setProgress(0);
                progress->setTag(kExportProgressTag);
                progress->setDelegate(s);
            }
            if (s->itemsListToken_) {
                ns::NotificationCenter::defaultCenter().removeObserver(s->itemsListToken_);
                s->itemsListToken_ = 0;
            }
            std::function<void(const ns::Ref<ZeltoMediaFolder>&)> collect = [&](const ns::Ref<ZeltoMediaFolder>& f) {
                for (auto& i : f->mediaItems()) files.push_back(i);
                for (auto& child : f->folders()) collect(child);
            };
            for (auto& r : selected) {
                if (r->item) files.push_back(r->item);
                else collect(r->folder);
            }
            for (auto& r : selected)
                if (r->folder) folders.push_back(r->folder);
        });
        std::size_t total = files.size() + folders.size(), done = 0;
        auto step = [&](const std::function<bool()>& remove) {
            ns::dispatch::sync(main, [&] {
                if (!remove()) ++s->deleteFailures_;
                ++done;
                std::string t = std::to_string(done) + "/" + std::to_string(total);
                s->deleteTexts_.push_back(t);
                if (auto p = s->deleteProgress_) {
                    p->progressView()->setProgress(total ? float(done) / float(total) : 1.0f);
                    p->textLabel()->setText(t);
                }
            });
        };
        // The library answers yes even when the disk kept the file: what is left on disk decides.
        for (auto& f : files) step([&] {
            std::string path = f->path();
            return f->remove(true) && !exists(path);
        });
        for (auto& f : folders) step([&] {
            std::string path = f->fullPath();
            return f->remove() && !exists(path);
        });
        ns::dispatch::sync(main, [&] {
            auto engine = ns::Value(ZeltoMediaEngine::sharedEngine());
            auto weak = s->weakSelf<MDFolderViewController>();
            s->itemsListToken_ = ns::NotificationCenter::defaultCenter().addObserver(
                ZeltoMediaEngineItemsListUpdatedNotification, engine, [weak](const ns::Notification&) {
                    if (auto x = weak.lock()) x->reloadItems();
                });
            ns::NotificationCenter::defaultCenter().post(FILEMANAGER_FORCE_RELOAD_ITEMS);
            if (s->deleteProgress_) s->deleteProgress_->removeFromSuperview();
            s->deleteProgress_.reset();
            if (auto host = s->overlayHost()) host->setUserInteractionEnabled(true);
            s->lowerBackTaskCounter();
            if (s->deleteFailures_ > 0)
                s->message(text("Error"), fill(text("%u of %u items could not be deleted"),
                                               {std::to_string(s->deleteFailures_), std::to_string(total)}));
        });
    });
}

void MDFolderViewController::showWaitOverlay() {
    auto window = view()->window();
    ns::Ref<ui::View> host = window ? std::static_pointer_cast<ui::View>(window->shared_from_this()) : view();
    waitOverlay_ = ns::make<ui::View>(ui::Rect(0, 0, 100, 100));
    waitOverlay_->setBackgroundColor(ui::Color::blackColor());
    waitOverlay_->setAlpha(0.5);
    auto spinner = ns::make<ui::ActivityIndicatorView>(ui::ActivityIndicatorViewStyle::WhiteLarge);
    spinner->setFrame(ui::Rect(34, 34, 32, 32));
    spinner->startAnimating();
    waitOverlay_->addSubview(spinner);
    waitOverlay_->setCenter(ui::Point(host->bounds().width() / 2, host->bounds().height() / 2));
    host->addSubview(waitOverlay_);
    ui::Application::sharedApplication()->beginIgnoringInteractionEvents();
}

void MDFolderViewController::hideWaitOverlay() {
    if (waitOverlay_) waitOverlay_->removeFromSuperview();
    waitOverlay_.reset();
    ui::Application::sharedApplication()->endIgnoringInteractionEvents();
}

void MDFolderViewController::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                                const ns::IndexPath& ip) {
    if (style != ui::TableViewCellEditingStyle::Delete) return;
    // The row the person deleted, whatever sits at that index by the time the step runs.
    auto record = itemForIndexPath(ip);
    if (!record) return;
    showWaitOverlay();
    auto self_ = self<MDFolderViewController>();
    auto main = ns::dispatch::mainQueue();
    ns::dispatch::async(ns::dispatch::globalQueue(), [self_, record, main] {
        ns::dispatch::sync(main, [&] {
            std::string path = record->item ? record->item->path() : record->folder->fullPath();
            bool ok = (record->item ? record->item->remove(true) : record->folder->remove()) && !exists(path);
            {
                std::lock_guard l(self_->etalonMutex_);
                auto& list = self_->etalonItems_;
                list.erase(std::remove(list.begin(), list.end(), record), list.end());
                sortRecords(list, self_->sortType_);
            }
            self_->applyFilter();
            self_->hideWaitOverlay();
            if (!ok) {
                self_->message(text("Error"), fill(text("%u of %u items could not be deleted"), {"1", "1"}));
                self_->reloadItems();
            }
        });
    });
}

// --- move ---

void MDFolderViewController::actionMove() {
    auto chooser = ns::make<MDSelectFolderNavigationController>();
    chooser->setFolderDelegate(weakSelf<MDFolderViewController>());
    std::vector<ns::Ref<ZeltoMediaFolder>> skip;
    for (auto& r : selectedRecords())
        if (r->folder) skip.push_back(r->folder);
    chooser->setFoldersToSkip(skip);
    presentViewController(chooser, true);
}

void MDFolderViewController::folderSelected(const ns::Ref<ZeltoMediaFolder>& destination) {
    auto selected = selectedRecords();
    if (selected.empty() || !destination) {
        reloadItems();
        return;
    }
    moveSelectedItems_ = selected;
    moveItemIndex_ = 0;
    moveHud_ = ZeltoMediaHud::showHUDAddedTo(view(), false);
    moveHud_->setMode(ZeltoMediaHud::Determinate);
    isMoving_ = true;
    ++backTaskCounter_;
    moveItemAtIndex(0, destination);
}

void MDFolderViewController::moveItemAtIndex(std::size_t index, const ns::Ref<ZeltoMediaFolder>& destination) {
    if (index >= moveSelectedItems_.size()) {
        finalizeMove();
        return;
    }
    auto record = moveSelectedItems_[index];
    std::optional<std::string> failure;
    auto engine = ZeltoMediaEngine::sharedEngine();
    if (record->item) {
        auto item = record->item;
        std::string fileName = ns::strings::lastPathComponent(item->path());
        std::string target = ns::strings::appendingPathComponent(destination->fullPath(), fileName);
        if (engine && engine->itemForPath(target)) {
            failure = fill(text("File %@ already exists"), {fileName});
        } else if (isFileWithM3u8Folder(*item) && exists(ns::strings::deletingPathExtension(target))) {
            failure = text("Hidden folder with this name already exist");
        } else {
            auto services = ZQFilesServices::shared();
            if (lowerExt(fileName) == "m3u8" && services->isPlayerPlaying() && services->playerCurrentItem() == item)
                services->playerStop();
            ns::Error error;
            if (!item->moveToFolder(destination, &error)) {
                auto underlying = error.userInfo()["NSUnderlyingError"];
                auto under = underlying.as<ns::Error>();
                failure = under ? under->localizedDescription() : error.localizedDescription();
            }
        }
    } else {
        auto folder = record->folder;
        if (destination->folderWithName(folder->name())) failure = fill(text("Folder %@ already exists"), {folder->name()});
        else if (!folder->moveTo(destination)) failure = fill(text("Unknown error (%@)"), {folder->name()});
    }
    if (failure) {
        askMoveError(index, destination, *failure);
        return;
    }
    std::size_t next = index + 1;
    moveItemIndex_ = next;
    if (moveHud_) moveHud_->setProgress(std::min(1.0f, float(next) / float(moveSelectedItems_.size())));
    auto weak = weakSelf<MDFolderViewController>();
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak, next, destination] {
        if (auto s = weak.lock()) s->moveItemAtIndex(next, destination);
    });
}

void MDFolderViewController::askMoveError(std::size_t index, const ns::Ref<ZeltoMediaFolder>& destination,
                                          const std::string& errorMessage) {
    if (moveSkipAllErrors_) {
        moveItemIndex_ = index + 1;
        moveItemAtIndex(index + 1, destination);
        return;
    }
    std::vector<std::string> others{text("Skip")};
    bool offerSkipAll = index + 1 < moveSelectedItems_.size();
    if (offerSkipAll) others.push_back(text("Skip all"));
    auto weak = weakSelf<MDFolderViewController>();
    ZeltoMediaAlertView::showAlertWithTitle(
        text("Error"), errorMessage,
        [weak, index, destination](ZeltoMediaAlertView& a, std::uint32_t button) {
            auto s = weak.lock();
            if (!s) return;
            std::size_t next = index + 1;
            if (static_cast<int>(button) == a.cancelButtonIndex()) next = s->moveSelectedItems_.size();
            else if (static_cast<int>(button) == a.firstOtherButtonIndex() + 1) s->moveSkipAllErrors_ = 1;
            s->moveItemIndex_ = next;
            s->moveItemAtIndex(next, destination);
        },
        text("Cancel"), others);
}

void MDFolderViewController::finalizeMove() {
    if (auto engine = ZeltoMediaEngine::sharedEngine()) engine->save();
    if (moveHud_) {
        moveHud_->setRemoveFromSuperViewOnHide(true);
        moveHud_->hide(false);
    }
    moveHud_.reset();
    isMoving_ = false;
    moveItemIndex_ = 0;
    moveSelectedItems_.clear();
    moveSkipAllErrors_ = 0;
    lowerBackTaskCounter();
    auto nav = navigationControllerRef();
    if (!nav) {
        reloadItems();
        return;
    }
    auto stack = nav->viewControllers();
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        auto screen = ns::cast<MDFolderViewController>(*it);
        if (!screen) break;
        screen->reloadItems();
    }
}

// --- background task ---

void MDFolderViewController::lowerBackTaskCounter() {
    if (backTaskCounter_ > 0) --backTaskCounter_;
    if (backTaskCounter_ == 0) endBackgroundTask();
}

void MDFolderViewController::endBackgroundTask() {
    if (backTask_ == ui::BackgroundTaskInvalid) return;
    ui::Application::sharedApplication()->endBackgroundTask(backTask_);
    backTask_ = ui::BackgroundTaskInvalid;
}

void MDFolderViewController::applicationDidEnterBackground() {
    if (backTaskCounter_ == 0 || backTask_ != ui::BackgroundTaskInvalid) return;
    auto weak = weakSelf<MDFolderViewController>();
    backTask_ = ui::Application::sharedApplication()->beginBackgroundTaskWithExpirationHandler([weak] {
        if (auto s = weak.lock()) s->endBackgroundTask();
    });
}

void MDFolderViewController::applicationDidBecomeActive() { endBackgroundTask(); }

// --- photo album ---

void MDFolderViewController::actionExport() {
    auto status = sys::PhotoAlbum::authorizationStatus();
    if (BPUtils::compareVersions(ui::Device::currentDevice()->systemVersion(), "6.0") >= 0 &&
        (status == sys::AuthorizationStatus::Restricted || status == sys::AuthorizationStatus::Denied)) {
        auto name = ns::Bundle::mainBundle()->objectForInfoDictionaryKey("CFBundleDisplayName").asString();
        message("", fill(text("To export photos or videos to Camera Roll, you should allow access to Photos. To allow "
                              "access go to device \"Settings\" -> \"Privacy\" -> \"Photos\" and turn ON the selector "
                              "next to the %@."),
                         {name}));
        return;
    }
    auto host = overlayHost();
    exportProgressView_ = ZQProgressActivityView::loadFromNib();
    if (host) {
        host->addSubview(exportProgressView_);
        exportProgressView_->setCenter(overlayCenter(host));
        host->setUserInteractionEnabled(false);
    }
    exportProgressView_->textLabel()->setText("N/A");
    exportProgressView_->progressView()->setProgress(0);
    exportProgressView_->setTag(kExportProgressTag);
    exportProgressView_->setDelegate(weakSelf<MDFolderViewController>());
    auto weak = weakSelf<MDFolderViewController>();
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
        auto s = weak.lock();
        if (!s) return;
        s->itemsForExport_ = s->getExportableItemsFromSelected();
        s->photorollExporter_ = ns::make<BPPhotorollExporter>();
        s->photorollExporter_->setDelegate(weak);
        s->photorollExporter_->exportFiles(s->itemsForExport_);
    });
}

namespace {
void showCount(const ns::Ref<ZQProgressActivityView>& view, std::size_t done, std::size_t total) {
    if (!view) return;
    view->textLabel()->setText(std::to_string(done) + "/" + std::to_string(total));
    view->progressView()->setProgress(total ? float(done) / float(total) : 0.0f);
}
} // namespace

void MDFolderViewController::fileExported(BPPhotorollExporter& e, const std::string&) {
    showCount(exportProgressView_, e.doneCount(), e.filePaths().size());
}

void MDFolderViewController::filePath(BPPhotorollExporter& e, const std::string&, const ns::Error&) {
    showCount(exportProgressView_, e.doneCount(), e.filePaths().size());
}

void MDFolderViewController::didExportItemsCount(BPPhotorollExporter&, std::size_t done, std::size_t total) {
    if (exportProgressView_) exportProgressView_->textLabel()->setText(std::to_string(done) + "/" + std::to_string(total));
}

void MDFolderViewController::photorollExporterDone(BPPhotorollExporter&) {
    if (exportProgressView_) exportProgressView_->removeFromSuperview();
    exportProgressView_.reset();
    if (auto host = overlayHost()) host->setUserInteractionEnabled(true);
    photorollExporter_.reset();
}

void MDFolderViewController::photorollExporterStopped(BPPhotorollExporter& e) { photorollExporterDone(e); }

void MDFolderViewController::progressActivityViewDidTap(ZQProgressActivityView& v) {
    if (v.tag() == kExportProgressTag && photorollExporter_) photorollExporter_->stop();
    if (v.tag() == kImportProgressTag && assetsImporter_) assetsImporter_->cancel();
}

void MDFolderViewController::actionImport() {
    auto picker = ns::make<sys::AssetsPickerController>();
    auto weak = weakSelf<MDFolderViewController>();
    picker->setCompletion([weak](sys::AssetsPickerController& p, std::optional<std::vector<ns::Value>> assets) {
        p.dismissViewControllerAnimated(true);
        auto s = weak.lock();
        if (!s || !assets || assets->empty()) return;
        auto host = s->overlayHost();
        s->importingProgressView_ = ZQProgressActivityView::loadFromNib();
        if (host) {
            host->addSubview(s->importingProgressView_);
            s->importingProgressView_->setCenter(
                s->overlayCenter(host));
            host->setUserInteractionEnabled(false);
        }
        showCount(s->importingProgressView_, 0, assets->size());
        s->importingProgressView_->setTag(kImportProgressTag);
        s->importingProgressView_->setDelegate(weak);
        s->assetsImporter_ = ns::make<BPAssetsImporter>();
        s->assetsImporter_->setDelegate(weak);
        auto folder = s->currentFolder();
        s->assetsImporter_->importAssets(*assets, folder ? folder->fullPath() : BPUtils::documentsFolder());
    });
    presentViewController(picker, true);
}

void MDFolderViewController::assetImported(BPAssetsImporter& i, const std::string&) {
    showCount(importingProgressView_, i.doneCount(), i.assetsCount());
}

void MDFolderViewController::assetsImportingDone(BPAssetsImporter& i) {
    showCount(importingProgressView_, i.doneCount(), i.assetsCount());
    assetsImporter_.reset();
    reloadItems();
    if (importingProgressView_) importingProgressView_->removeFromSuperview();
    importingProgressView_.reset();
    if (auto host = overlayHost()) host->setUserInteractionEnabled(true);
    if (auto engine = ZeltoMediaEngine::sharedEngine()) engine->updateLibrary();
}

// --- playlists and tags ---

void MDFolderViewController::actionAddToPlaylist() {
    showWaitOverlay();
    auto weak = weakSelf<MDFolderViewController>();
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
        auto s = weak.lock();
        if (!s) return;
        s->itemsForAddToPlaylist_ = s->getVideoItemsFromSelected();
        s->hideWaitOverlay();
        ZQFilesServices::shared()->presentAddToPlaylist(s->itemsForAddToPlaylist_, s);
    });
}

void MDFolderViewController::actionTagEdit() {
    showWaitOverlay();
    auto weak = weakSelf<MDFolderViewController>();
    ns::dispatch::async(ns::dispatch::mainQueue(), [weak] {
        auto s = weak.lock();
        if (!s) return;
        s->itemsForTagEdit_ = s->getAudioItemsFromSelected();
        s->hideWaitOverlay();
        if (s->itemsForTagEdit_.empty()) return;
        if (!s->tagEditList_) s->tagEditList_ = ns::make<ZQTagEditList>();
        s->tagEditList_->present(s, s->itemsForTagEdit_, s->itemsForTagEdit_.front(), s->itemsForTagEdit_.size() > 1);
    });
}
