#include "transfer/dropbox/DropboxFolderViewController.h"

#include <algorithm>
#include <filesystem>

#include "core/widgets/ZeltoMediaAlertView.h"
#include "files/ZQFileTypes.h"
#include "foundation/DateFormatter.h"
#include "foundation/FileManager.h"
#include "foundation/Localized.h"
#include "foundation/Perform.h"
#include "foundation/Strings.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "transfer/dropbox/DropboxCell.h"
#include "transfer/dropbox/DropboxPlaylistsViewController.h"
#include "transfer/dropbox/DropboxUtil.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Image.h"

namespace fs = std::filesystem;

namespace {

std::string T(const std::string& key) { return ns::localized(key, "Trovane"); }

std::string extensionOf(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos ? "" : ns::strings::lowercase(name.substr(dot + 1));
}

std::string withoutExtension(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

} // namespace

DropboxFolderViewController::DropboxFolderViewController(std::string path) : path_(std::move(path)) {}

void DropboxFolderViewController::pushToNavigationController(const ns::Ref<ui::NavigationController>& nav,
                                                             const std::string& path) {
    if (nav) nav->pushViewController(ns::make<DropboxFolderViewController>(path), true);
}

ns::Ref<DropboxViewController> DropboxFolderViewController::makeCounterpart() const {
    return ns::make<DropboxPlaylistsViewController>();
}

void DropboxFolderViewController::viewDidLoad() {
    DropboxViewController::viewDidLoad();
    auto slash = path_.rfind('/');
    setTitle(path_ == "/Files" ? T("Files") : path_.substr(slash == std::string::npos ? 0 : slash + 1));
    ns::Weak<DropboxFolderViewController> weak = self<DropboxFolderViewController>();
    auto button = ns::make<ui::BarButtonItem>(T("Download"), ui::BarButtonItemStyle::Done, nullptr,
                                              [weak](ns::Object*) {
                                                  if (auto s = weak.lock()) s->downloadAction();
                                              });
    button->setEnabled(false);
    navigationItem()->setRightBarButtonItem(button);
}

void DropboxFolderViewController::viewWillAppear(bool animated) {
    DropboxViewController::viewWillAppear(animated);
    if (folderList_) return;
    showHud(false, true);
    setHudLabel(T("Updating"));
    DropboxUtil::updateFolder(path_, weakDelegate());
}

bool DropboxFolderViewController::canDownloadFileWithExtension(const std::string& ext) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto other = engine->supportedOtherExtensions();
    if (other.empty()) return true;
    return other.count(ext) || engine->supportedAudioExtensions().count(ext) ||
           engine->supportedVideoExtensions().count(ext) || engine->supportedImageExtensions().count(ext);
}

void DropboxFolderViewController::dropboxMetadataDidLoad(const ns::Ref<DropboxMetadata>& metadata) {
    metadata_ = metadata;
    selectedList_.clear();
    DropboxEntries list;
    if (metadata)
        for (auto& entry : metadata->contents())
            if (entry->isDirectory() || canDownloadFileWithExtension(extensionOf(entry->filename()))) list.push_back(entry);
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        if (a->isDirectory() != b->isDirectory()) return a->isDirectory();
        return ns::strings::compare(a->path(), b->path(), ns::CaseInsensitiveSearch | ns::NumericSearch) ==
               ns::OrderedAscending;
    });
    folderList_ = std::move(list);
    updateButton();
    tableView()->reloadData();
    hideHud();
}

int DropboxFolderViewController::numberOfRowsInSection(ui::TableView&, int) {
    if (!folderList_ || folderList_->empty()) return 0;
    return static_cast<int>(folderList_->size()) + 1;
}

ns::Ref<ui::TableViewCell> DropboxFolderViewController::cellForRowAtIndexPath(ui::TableView& tv,
                                                                              const ns::IndexPath& ip) {
    auto reused = std::dynamic_pointer_cast<DropboxCell>(tv.dequeueReusableCellWithIdentifier("dropboxFolderCell"));
    auto cell = reused ? reused : DropboxCell::cell("dropboxFolderCell");
    cell->styleForRow(ip.row());
    ns::Weak<DropboxFolderViewController> weak = self<DropboxFolderViewController>();
    auto attach = [&](const ns::Ref<DropboxAccessoryView>& accessory, bool selected) {
        accessory->setSelectedState(selected);
        accessory->setAssociatedCell(cell);
        accessory->setTag(ip.row());
        accessory->addTarget(nullptr, [weak](ns::Object* sender) {
            auto s = weak.lock();
            if (auto a = dynamic_cast<DropboxAccessoryView*>(sender); s && a) s->accessorySelected(*a);
        }, ui::ControlEventTouchUpInside);
        cell->setAccessoryView(accessory);
    };
    if (ip.row() == 0) {
        cell->textLabel()->setText(T(selectedList_.empty() ? "Select All" : "Deselect All"));
        cell->detailTextLabel()->setText("");
        cell->thumbImageView()->setImage(nullptr);
        attach(DropboxAccessoryView::selectAllAccessory(), !selectedList_.empty());
        return cell;
    }
    auto entry = (*folderList_)[static_cast<std::size_t>(ip.row() - 1)];
    cell->textLabel()->setText(DropboxUtil::stringByRemovingPercentEscapes(entry->filename()));
    if (entry->isDirectory()) {
        cell->thumbImageView()->setImage(ui::Image::imageNamed("files/folder.png"));
        cell->detailTextLabel()->setText("");
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
        attach(DropboxAccessoryView::folderAccessory(), isSelected(entry));
    } else {
        cell->thumbImageView()->setImage(ui::Image::imageNamed(ZQFileTypes::iconForFile(entry->filename())));
        cell->detailTextLabel()->setText(DropboxUtil::sizeString(entry->totalBytes()) + " " +
                                         dateString(entry->lastModifiedDate()));
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        attach(DropboxAccessoryView::fileAccessory(), isSelected(entry));
    }
    return cell;
}

std::string DropboxFolderViewController::dateString(const std::optional<ns::Date>& date) {
    if (!date) return "";
    ns::DateFormatter formatter;
    formatter.setDateFormat("dd.MM.yyyy");
    return formatter.stringFromDate(*date);
}

bool DropboxFolderViewController::shouldHighlightRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    return ip.row() > 0 && folderList_ && (*folderList_)[static_cast<std::size_t>(ip.row() - 1)]->isDirectory();
}

bool DropboxFolderViewController::isSelected(const ns::Ref<DropboxMetadata>& entry) const {
    return std::find(selectedList_.begin(), selectedList_.end(), entry) != selectedList_.end();
}

void DropboxFolderViewController::select(const ns::Ref<DropboxMetadata>& entry, bool on) {
    auto it = std::find(selectedList_.begin(), selectedList_.end(), entry);
    if (on && it == selectedList_.end()) selectedList_.push_back(entry);
    if (!on && it != selectedList_.end()) selectedList_.erase(it);
}

int DropboxFolderViewController::rowOf(const ns::Ref<DropboxMetadata>& entry) const {
    if (!folderList_) return -1;
    auto it = std::find(folderList_->begin(), folderList_->end(), entry);
    return it == folderList_->end() ? -1 : static_cast<int>(it - folderList_->begin()) + 1;
}

void DropboxFolderViewController::updateButton() {
    if (auto button = navigationItem()->rightBarButtonItem()) button->setEnabled(!selectedList_.empty());
}

void DropboxFolderViewController::deselectAll() {
    selectedList_.clear();
    tableView()->reloadData();
    updateButton();
}

ns::Ref<DropboxMetadata> DropboxFolderViewController::findM3U8Addition(const ns::Ref<DropboxMetadata>& entry) const {
    if (!folderList_ || !entry) return nullptr;
    std::string name = entry->filename();
    for (auto& other : *folderList_) {
        if (entry->isDirectory() && !other->isDirectory() && other->filename() == name + ".m3u8") return other;
        if (!entry->isDirectory() && extensionOf(name) == "m3u8" && other->isDirectory() &&
            other->filename() == withoutExtension(name))
            return other;
    }
    return nullptr;
}

void DropboxFolderViewController::accessorySelected(DropboxAccessoryView& accessory) {
    int row = accessory.tag();
    if (!folderList_) return;
    if (row == 0) {
        bool wasSelected = !selectedList_.empty();
        selectedList_.clear();
        if (!wasSelected) selectedList_ = *folderList_;
        tableView()->reloadSections({0}, ui::TableViewRowAnimation::None);
        return updateButton();
    }
    if (row < 1 || row > static_cast<int>(folderList_->size())) return;
    auto entry = (*folderList_)[static_cast<std::size_t>(row - 1)];
    auto companion = findM3U8Addition(entry);
    bool on = !accessory.isSelectedState();
    if (companion) select(companion, on);
    select(entry, on);
    accessory.setSelectedState(on);
    std::vector<ns::IndexPath> rows = {ns::IndexPath::indexPathForRow(0, 0)};
    if (companion) {
        showM3U8AlertIfAllowed();
        rows.push_back(ns::IndexPath::indexPathForRow(rowOf(companion), 0));
    }
    tableView()->reloadRowsAtIndexPaths(rows, ui::TableViewRowAnimation::None);
    updateButton();
}

void DropboxFolderViewController::didSelectRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    setLastSelectedIndexPath(ip);
    tv.deselectRowAtIndexPath(ip, true);
    if (ip.row() > 0 && folderList_) {
        auto entry = (*folderList_)[static_cast<std::size_t>(ip.row() - 1)];
        if (entry->isDirectory()) {
            if (auto nav = navigationController()) pushToNavigationController(nav->self<ui::NavigationController>(), entry->path());
            auto keep = self<DropboxFolderViewController>();
            ns::performSelector(this, "deselectAll", 0.25, [keep] { keep->deselectAll(); });
            return;
        }
    }
    auto cell = tv.cellForRowAtIndexPath(ip);
    if (auto accessory = cell ? std::dynamic_pointer_cast<DropboxAccessoryView>(cell->accessoryView()) : nullptr)
        accessorySelected(*accessory);
}

void DropboxFolderViewController::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                                     const ns::IndexPath& ip) {
    std::lock_guard l(lock_);
    if (style != ui::TableViewCellEditingStyle::Delete || ip.row() < 1 || !folderList_) return;
    auto entry = (*folderList_)[static_cast<std::size_t>(ip.row() - 1)];
    DropboxUtil::deleteDropboxPath(entry->path(), weakDelegate());
    showHud(false, false);
}

void DropboxFolderViewController::dropboxFile(const std::optional<std::string>& path, const ns::Error*) {
    std::lock_guard l(lock_);
    if (path && folderList_) {
        for (auto& entry : *folderList_) {
            if (entry->path() != *path) continue;
            int row = rowOf(entry);
            auto keep = entry;
            select(keep, false);
            folderList_->erase(folderList_->begin() + (row - 1));
            std::vector<ns::IndexPath> rows = {ns::IndexPath::indexPathForRow(row, 0)};
            if (folderList_->empty()) rows.push_back(ns::IndexPath::indexPathForRow(0, 0));
            tableView()->deleteRowsAtIndexPaths(rows, ui::TableViewRowAnimation::Fade);
            updateButton();
            break;
        }
    }
    hideHud();
}

void DropboxFolderViewController::downloadAction() {
    ns::Weak<DropboxFolderViewController> weak = self<DropboxFolderViewController>();
    check3GWithAction([weak] {
        auto s = weak.lock();
        if (!s || !s->folderList_) return;
        s->showHud(true, false);
        DropboxEntries ordered;
        for (auto& entry : *s->folderList_)
            if (s->isSelected(entry)) ordered.push_back(entry);
        s->selectedList_ = ordered;
        DropboxUtil::listAllFiles(ordered, s->weakDelegate());
        s->setHudLabel(T("Request list of files"));
    });
}

void DropboxFolderViewController::dropboxRequestListComplete(const std::optional<DropboxEntries>& files) {
    if (!files) return hideHud();
    setCounters(static_cast<std::int32_t>(files->size()), 0);
    ns::Weak<DropboxFolderViewController> weak = self<DropboxFolderViewController>();
    checkDownloadSize(downloadSize(*files), [weak] {
        if (auto s = weak.lock()) DropboxUtil::downloadFiles(s->selectedList_, s->weakDelegate());
    });
}

std::int64_t DropboxFolderViewController::downloadSize(const DropboxEntries& entries) {
    if (!ns::UserDefaults::standardUserDefaults()->boolForKey(DROPBOXNOOVERWRITEEXISTINGFILES))
        return spaceForDownloading(entries);
    // Files there already are kept; each new one takes its whole size.
    std::int64_t sum = 0;
    for (auto& entry : entries) {
        if (entry->isDirectory()) continue;
        std::string local = DropboxUtil::localFilePath(entry->path());
        if (local.empty() || ns::FileManager::defaultManager().fileExistsAtPath(local)) continue;
        sum += entry->totalBytes();
    }
    return sum;
}

void DropboxFolderViewController::dropboxFileTransferBegun(const std::string& path) {
    setHudLabel(T("Downloading"));
    DropboxViewController::dropboxFileTransferBegun(path);
}

void DropboxFolderViewController::dropboxCreateLocalFolder(const std::string& path) {
    DropboxViewController::dropboxCreateLocalFolder(path);
    ZeltoMediaFolder::folderForPath(path, true);
}

void DropboxFolderViewController::dropboxFileTransferComplete(const std::string& path) {
    // A file kept because it existed is named by its remote path: it is filed already.
    if (ns::strings::hasPrefix(path, DropboxUtil::documentsPath())) ZeltoMediaEngine::sharedEngine()->addItemAtPath(path);
    DropboxViewController::dropboxFileTransferComplete(path);
}

void DropboxFolderViewController::dropboxTransferCompleteWithError(const ns::Error* error) {
    if (!error) {
        deselectAll();
        ZeltoMediaAlertView::showAlertWithTitle(T("Dropbox"), T("Download complete"), T("OK"), {});
    }
    DropboxViewController::dropboxTransferCompleteWithError(error);
}
