#include "transfer/dropbox/DropboxLocalFolderViewController.h"

#include <algorithm>
#include <filesystem>

#include "core/settings/MDSettings.h"
#include "core/widgets/ZeltoMediaAlertView.h"
#include "files/ZQFileTypes.h"
#include "foundation/Localized.h"
#include "foundation/Perform.h"
#include "foundation/Strings.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "transfer/dropbox/DropboxCell.h"
#include "transfer/dropbox/DropboxFolderViewController.h"
#include "transfer/dropbox/DropboxLocalPlaylistsViewController.h"
#include "transfer/dropbox/DropboxUtil.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Image.h"

namespace fs = std::filesystem;

namespace {

std::string T(const std::string& key) { return ns::localized(key, "Trovane"); }

ns::Ref<ZeltoMediaFolder> asFolder(const ns::Ref<ns::Object>& o) { return std::dynamic_pointer_cast<ZeltoMediaFolder>(o); }
ns::Ref<ZeltoMediaItem> asItem(const ns::Ref<ns::Object>& o) { return std::dynamic_pointer_cast<ZeltoMediaItem>(o); }

std::string fileName(const std::string& path) { return fs::path(path).filename().string(); }

bool isM3U8(const std::string& path) { return ns::strings::lowercase(fs::path(path).extension().string()) == ".m3u8"; }

} // namespace

DropboxLocalFolderViewController::DropboxLocalFolderViewController()
    : DropboxLocalFolderViewController(ZeltoMediaFolder::rootFolder()) {}

DropboxLocalFolderViewController::DropboxLocalFolderViewController(ns::Ref<ZeltoMediaFolder> folder)
    : folder_(std::move(folder)) {}

void DropboxLocalFolderViewController::pushToNavigationController(const ns::Ref<ui::NavigationController>& nav,
                                                                  const ns::Ref<ZeltoMediaFolder>& folder) {
    if (nav) nav->pushViewController(ns::make<DropboxLocalFolderViewController>(folder), true);
}

ns::Ref<DropboxViewController> DropboxLocalFolderViewController::makeCounterpart() const {
    return ns::make<DropboxLocalPlaylistsViewController>();
}

void DropboxLocalFolderViewController::viewDidLoad() {
    DropboxViewController::viewDidLoad();
    std::string name = folder_ && !folder_->isRoot() ? folder_->name() : "";
    setTitle(name.empty() ? T("Files") : name);
    ns::Weak<DropboxLocalFolderViewController> weak = self<DropboxLocalFolderViewController>();
    auto button = ns::make<ui::BarButtonItem>(T("Upload"), ui::BarButtonItemStyle::Done, nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) s->uploadAction();
    });
    button->setEnabled(false);
    navigationItem()->setRightBarButtonItem(button);
}

void DropboxLocalFolderViewController::viewWillAppear(bool animated) {
    DropboxViewController::viewWillAppear(animated);
    updateWithFolder(folder_);
}

void DropboxLocalFolderViewController::updateWithFolder(const ns::Ref<ZeltoMediaFolder>& folder) {
    if (folder) folder_ = ZeltoMediaFolder::folderForPath(folder->fullPath());
    folderList_.clear();
    if (folder_) {
        for (auto& f : folder_->folders()) folderList_.push_back(f);
        for (auto& i : folder_->mediaItems()) folderList_.push_back(i);
    }
    // Objects of the library are fetched anew: keep the selected ones by their path.
    std::vector<ns::Ref<ns::Object>> kept;
    auto pathOf = [](const ns::Ref<ns::Object>& o) {
        if (auto f = asFolder(o)) return f->fullPath();
        if (auto i = asItem(o)) return i->path();
        return std::string();
    };
    for (auto& s : selectedList_)
        for (auto& o : folderList_)
            if (pathOf(o) == pathOf(s)) kept.push_back(o);
    selectedList_ = kept;
    updateButton();
    tableView()->reloadData();
}

int DropboxLocalFolderViewController::numberOfRowsInSection(ui::TableView&, int) {
    return folderList_.empty() ? 0 : static_cast<int>(folderList_.size()) + 1;
}

bool DropboxLocalFolderViewController::isSelected(const ns::Ref<ns::Object>& o) const {
    return std::find(selectedList_.begin(), selectedList_.end(), o) != selectedList_.end();
}

void DropboxLocalFolderViewController::select(const ns::Ref<ns::Object>& o, bool on) {
    auto it = std::find(selectedList_.begin(), selectedList_.end(), o);
    if (on && it == selectedList_.end()) selectedList_.push_back(o);
    if (!on && it != selectedList_.end()) selectedList_.erase(it);
}

int DropboxLocalFolderViewController::rowOf(const ns::Ref<ns::Object>& o) const {
    auto it = std::find(folderList_.begin(), folderList_.end(), o);
    return it == folderList_.end() ? -1 : static_cast<int>(it - folderList_.begin()) + 1;
}

void DropboxLocalFolderViewController::updateButton() {
    if (auto button = navigationItem()->rightBarButtonItem()) button->setEnabled(!selectedList_.empty());
}

void DropboxLocalFolderViewController::deselectAll() {
    selectedList_.clear();
    tableView()->reloadData();
    updateButton();
}

ns::Ref<ui::TableViewCell> DropboxLocalFolderViewController::cellForRowAtIndexPath(ui::TableView& tv,
                                                                                   const ns::IndexPath& ip) {
    auto reused = std::dynamic_pointer_cast<DropboxCell>(tv.dequeueReusableCellWithIdentifier("dropboxFolderCell"));
    auto cell = reused ? reused : DropboxCell::cell("dropboxFolderCell");
    cell->styleForRow(ip.row());
    ns::Ref<DropboxAccessoryView> accessory;
    if (ip.row() == 0) {
        cell->textLabel()->setText(T(selectedList_.empty() ? "Select All" : "Deselect All"));
        cell->detailTextLabel()->setText("");
        cell->thumbImageView()->setImage(nullptr);
        accessory = DropboxAccessoryView::selectAllAccessory();
        accessory->setSelectedState(!selectedList_.empty());
    } else {
        auto object = folderList_[static_cast<std::size_t>(ip.row() - 1)];
        if (auto f = asFolder(object)) {
            cell->textLabel()->setText(f->name());
            cell->detailTextLabel()->setText("");
            cell->thumbImageView()->setImage(ui::Image::imageNamed("files/folder.png"));
            cell->thumbImageView()->setContentMode(ui::ViewContentMode::Center);
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Default);
            accessory = DropboxAccessoryView::folderAccessory();
        } else if (auto item = asItem(object)) {
            cell->textLabel()->setText(fileName(item->relativePath()));
            auto thumb = item->artworkThumb();
            if ((item->isVideo() || item->isImage()) && !thumb.empty() && MDSettings::instance()->generateThumbnails()) {
                cell->thumbImageView()->setImage(ui::Image::imageWithData(thumb));
                cell->thumbImageView()->setContentMode(ui::ViewContentMode::ScaleAspectFill);
            } else {
                cell->thumbImageView()->setImage(ui::Image::imageNamed(ZQFileTypes::iconForFile(item->path())));
                cell->thumbImageView()->setContentMode(ui::ViewContentMode::Center);
            }
            cell->detailTextLabel()->setText(DropboxUtil::sizeString(static_cast<std::int64_t>(item->size())) + " " +
                                             DropboxFolderViewController::dateString(item->modificationDate()));
            cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
            accessory = DropboxAccessoryView::fileAccessory();
        }
        if (accessory) accessory->setSelectedState(isSelected(object));
    }
    if (accessory) {
        ns::Weak<DropboxLocalFolderViewController> weak = self<DropboxLocalFolderViewController>();
        accessory->setTag(ip.row());
        accessory->setAssociatedCell(cell);
        accessory->addTarget(nullptr, [weak](ns::Object* sender) {
            auto s = weak.lock();
            if (auto a = dynamic_cast<DropboxAccessoryView*>(sender); s && a) s->accessorySelected(*a);
        }, ui::ControlEventTouchUpInside);
    }
    cell->setAccessoryView(accessory);
    return cell;
}

ns::Ref<ns::Object> DropboxLocalFolderViewController::findM3U8Addition(const ns::Ref<ns::Object>& object) const {
    if (auto f = asFolder(object)) {
        std::string wanted = f->name() + ".m3u8";
        for (auto& o : folderList_)
            if (auto i = asItem(o); i && ns::strings::isEqualFolded(fileName(i->path()), wanted, false, true)) return o;
        return nullptr;
    }
    if (auto i = asItem(object); i && isM3U8(i->path())) {
        std::string path = i->path();
        return ZeltoMediaFolder::folderForPath(path.substr(0, path.size() - 5));
    }
    return nullptr;
}

void DropboxLocalFolderViewController::accessorySelected(DropboxAccessoryView& accessory) {
    int row = accessory.tag();
    if (row == 0) {
        bool wasSelected = !selectedList_.empty();
        selectedList_.clear();
        if (!wasSelected) {
            selectedList_ = folderList_;
            bool added = false;
            for (auto& o : folderList_) {
                if (!asItem(o)) continue;
                auto companion = findM3U8Addition(o);
                if (companion && rowOf(companion) < 0 && !isSelected(companion)) {
                    selectedList_.push_back(companion);
                    added = true;
                }
            }
            if (added) showM3U8AlertIfAllowed();
        }
        tableView()->reloadSections({0}, ui::TableViewRowAnimation::None);
        return updateButton();
    }
    if (row < 1 || row > static_cast<int>(folderList_.size())) return;
    auto object = folderList_[static_cast<std::size_t>(row - 1)];
    auto companion = findM3U8Addition(object);
    // A companion from elsewhere is matched by its path, as the one in the selection may be another fetch.
    if (auto f = asFolder(companion)) {
        for (auto& s : selectedList_)
            if (auto sf = asFolder(s); sf && sf->fullPath() == f->fullPath()) companion = s;
    }
    bool on = !accessory.isSelectedState();
    if (companion) select(companion, on);
    select(object, on);
    accessory.setSelectedState(on);
    std::vector<ns::IndexPath> rows = {ns::IndexPath::indexPathForRow(0, 0)};
    if (companion) {
        showM3U8AlertIfAllowed();
        if (int r = rowOf(companion); r > 0) rows.push_back(ns::IndexPath::indexPathForRow(r, 0));
    }
    tableView()->reloadRowsAtIndexPaths(rows, ui::TableViewRowAnimation::None);
    updateButton();
}

void DropboxLocalFolderViewController::didSelectRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    setLastSelectedIndexPath(ip);
    tv.deselectRowAtIndexPath(ip, true);
    if (ip.row() > 0) {
        if (auto f = asFolder(folderList_[static_cast<std::size_t>(ip.row() - 1)])) {
            if (auto nav = navigationController()) pushToNavigationController(nav->self<ui::NavigationController>(), f);
            auto keep = self<DropboxLocalFolderViewController>();
            ns::performSelector(this, "deselectAll", 0.25, [keep] { keep->deselectAll(); });
            return;
        }
    }
    auto cell = tv.cellForRowAtIndexPath(ip);
    if (auto accessory = cell ? std::dynamic_pointer_cast<DropboxAccessoryView>(cell->accessoryView()) : nullptr)
        accessorySelected(*accessory);
}

std::vector<std::string> DropboxLocalFolderViewController::allItemsFromFolder(const ns::Ref<ZeltoMediaFolder>& folder) const {
    std::vector<std::string> out;
    if (!folder) return out;
    auto folders = folder->folders();
    auto items = folder->mediaItems();
    if (folders.empty() && items.empty()) return {folder->fullPath()};
    for (auto& f : folders) {
        auto sub = allItemsFromFolder(f);
        out.insert(out.end(), sub.begin(), sub.end());
    }
    for (auto& item : items) {
        if (isM3U8(item->path())) {
            std::string path = item->path();
            auto companion = ZeltoMediaFolder::folderForPath(path.substr(0, path.size() - 5));
            bool isSubfolder = companion && std::any_of(folders.begin(), folders.end(), [&](const auto& f) {
                                   return f->fullPath() == companion->fullPath();
                               });
            if (companion && !isSubfolder) {
                auto sub = allItemsFromFolder(companion);
                out.insert(out.end(), sub.begin(), sub.end());
            }
        }
        out.push_back(item->path());
    }
    return out;
}

std::vector<std::string> DropboxLocalFolderViewController::itemsForUpload() {
    auto position = [&](const ns::Ref<ns::Object>& o) {
        int r = rowOf(o);
        return r < 0 ? static_cast<int>(folderList_.size()) + 1 : r;
    };
    std::stable_sort(selectedList_.begin(), selectedList_.end(),
                     [&](const auto& a, const auto& b) { return position(a) < position(b); });
    // Companion folders from elsewhere go just before their m3u8 item.
    for (std::size_t guard = 0; !selectedList_.empty() && rowOf(selectedList_.back()) < 0 && guard < selectedList_.size();
         ++guard) {
        auto outsider = selectedList_.back();
        auto m3u8 = findM3U8Addition(outsider);
        auto it = std::find(selectedList_.begin(), selectedList_.end(), m3u8);
        if (!m3u8 || it == selectedList_.end()) break;
        selectedList_.pop_back();
        it = std::find(selectedList_.begin(), selectedList_.end(), m3u8);
        selectedList_.insert(it, outsider);
    }
    std::vector<std::string> out;
    for (auto& o : selectedList_) {
        if (auto i = asItem(o)) out.push_back(i->path());
        else if (auto f = asFolder(o)) {
            auto sub = allItemsFromFolder(f);
            out.insert(out.end(), sub.begin(), sub.end());
        }
    }
    return out;
}

std::vector<std::string> DropboxLocalFolderViewController::filesForUpload(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (auto& p : paths) {
        std::error_code ec;
        if (!fs::is_directory(p, ec)) out.push_back(p);
    }
    return out;
}

void DropboxLocalFolderViewController::uploadAction() {
    ns::Weak<DropboxLocalFolderViewController> weak = self<DropboxLocalFolderViewController>();
    check3GWithAction([weak] {
        auto s = weak.lock();
        if (!s) return;
        s->showHud(true, false);
        auto files = filesForUpload(s->itemsForUpload());
        s->setCounters(static_cast<std::int32_t>(files.size()), 0);
        DropboxUtil::requestSpaceRequired(files, s->weakDelegate());
        s->setHudLabel(T("Request space required"));
    });
}

void DropboxLocalFolderViewController::dropboxRequestSpaceRequiredComplete(std::int64_t freeBytes, std::int64_t required) {
    if (freeBytes < 0) return hideHud();
    ns::Weak<DropboxLocalFolderViewController> weak = self<DropboxLocalFolderViewController>();
    checkUploadSize(required, freeBytes, [weak] {
        if (auto s = weak.lock()) DropboxUtil::uploadFiles(s->itemsForUpload(), s->weakDelegate());
    });
}

void DropboxLocalFolderViewController::dropboxFileTransferBegun(const std::string& path) {
    setHudLabel(T("Uploading"));
    DropboxViewController::dropboxFileTransferBegun(path);
}

void DropboxLocalFolderViewController::dropboxTransferCompleteWithError(const ns::Error* error) {
    if (!error) {
        deselectAll();
        ZeltoMediaAlertView::showAlertWithTitle(T("Dropbox"), T("Upload complete"), T("OK"), {});
    }
    DropboxViewController::dropboxTransferCompleteWithError(error);
}
