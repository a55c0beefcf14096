#include "transfer/dropbox/DropboxPlaylistsViewController.h"

#include <algorithm>
#include <filesystem>

#include "core/widgets/ZeltoMediaAlertView.h"
#include "foundation/Localized.h"
#include "foundation/Strings.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "transfer/dropbox/DropboxFolderViewController.h"
#include "transfer/dropbox/DropboxUtil.h"
#include "transfer/dropbox/PlaylistUtil.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Image.h"

namespace fs = std::filesystem;

namespace {

std::string T(const std::string& key) { return ns::localized(key, "Trovane"); }

std::string extensionOf(const std::string& name) {
    auto dot = name.rfind('.');
    return dot == std::string::npos ? "" : name.substr(dot + 1);
}

} // namespace

ns::Ref<DropboxViewController> DropboxPlaylistsViewController::makeCounterpart() const {
    return ns::make<DropboxFolderViewController>();
}

void DropboxPlaylistsViewController::viewDidLoad() {
    DropboxViewController::viewDidLoad();
    setTitle(ns::localized("Playlists", "ZeltoMedia"));
    ns::Weak<DropboxPlaylistsViewController> weak = self<DropboxPlaylistsViewController>();
    auto button = ns::make<ui::BarButtonItem>(T("Download"), ui::BarButtonItemStyle::Done, nullptr,
                                              [weak](ns::Object*) {
                                                  if (auto s = weak.lock()) s->downloadAction();
                                              });
    button->setEnabled(false);
    navigationItem()->setRightBarButtonItem(button);
}

void DropboxPlaylistsViewController::viewWillAppear(bool animated) {
    DropboxViewController::viewWillAppear(animated);
    if (playlistsArray_) return;
    showHud(false, true);
    setHudLabel(T("Updating"));
    DropboxUtil::updateFolder("/Playlists", weakDelegate());
}

void DropboxPlaylistsViewController::dropboxMetadataDidLoad(const ns::Ref<DropboxMetadata>& metadata) {
    selectedList_.clear();
    DropboxEntries list;
    if (metadata)
        for (auto& entry : metadata->contents())
            if (!entry->isDirectory() && ns::strings::hasSuffix(extensionOf(entry->filename()), "plist"))
                list.push_back(entry);
    playlistsArray_ = std::move(list);
    updateButton();
    tableView()->reloadData();
    hideHud();
}

int DropboxPlaylistsViewController::numberOfRowsInSection(ui::TableView&, int) {
    if (!playlistsArray_ || playlistsArray_->empty()) return 0;
    return static_cast<int>(playlistsArray_->size()) + 1;
}

bool DropboxPlaylistsViewController::isSelected(const ns::Ref<DropboxMetadata>& entry) const {
    return std::find(selectedList_.begin(), selectedList_.end(), entry) != selectedList_.end();
}

void DropboxPlaylistsViewController::updateButton() {
    if (auto button = navigationItem()->rightBarButtonItem()) button->setEnabled(!selectedList_.empty());
}

ns::Ref<ui::TableViewCell> DropboxPlaylistsViewController::cellForRowAtIndexPath(ui::TableView& tv,
                                                                                 const ns::IndexPath& ip) {
    auto cell = tv.dequeueReusableCellWithIdentifier("DropboxPlaylistCell");
    if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "DropboxPlaylistCell");
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    ns::Weak<DropboxPlaylistsViewController> weak = self<DropboxPlaylistsViewController>();
    ns::Ref<DropboxAccessoryView> accessory;
    if (ip.row() == 0) {
        cell->textLabel()->setText(T(selectedList_.empty() ? "Select All" : "Deselect All"));
        cell->imageView()->setImage(nullptr);
        accessory = DropboxAccessoryView::selectAllAccessory();
        accessory->setSelectedState(!selectedList_.empty());
    } else {
        auto entry = (*playlistsArray_)[static_cast<std::size_t>(ip.row() - 1)];
        std::string name = entry->filename();
        std::string ext = extensionOf(name);
        cell->textLabel()->setText(
            DropboxUtil::stringByRemovingPercentEscapes(name.substr(0, name.size() - ext.size() - (ext.empty() ? 0 : 1))));
        cell->imageView()->setImage(
            ui::Image::imageNamed(ns::strings::hasPrefix(ext, "video") ? "zeltomedia/video-icon" : "zeltomedia/audio-icon"));
        accessory = DropboxAccessoryView::fileAccessory();
        accessory->setSelectedState(isSelected(entry));
    }
    accessory->setTag(ip.row());
    accessory->setAssociatedCell(cell);
    accessory->addTarget(nullptr, [weak](ns::Object* sender) {
        auto s = weak.lock();
        if (auto a = dynamic_cast<DropboxAccessoryView*>(sender); s && a) s->accessorySelected(*a);
    }, ui::ControlEventTouchUpInside);
    cell->setAccessoryView(accessory);
    return cell;
}

void DropboxPlaylistsViewController::accessorySelected(DropboxAccessoryView& accessory) {
    if (!playlistsArray_) return;
    int row = accessory.tag();
    if (row == 0) {
        bool wasSelected = !selectedList_.empty();
        selectedList_.clear();
        if (!wasSelected) selectedList_ = *playlistsArray_;
        tableView()->reloadSections({0}, ui::TableViewRowAnimation::None);
        return updateButton();
    }
    if (row < 1 || row > static_cast<int>(playlistsArray_->size())) return;
    auto entry = (*playlistsArray_)[static_cast<std::size_t>(row - 1)];
    bool on = !accessory.isSelectedState();
    auto it = std::find(selectedList_.begin(), selectedList_.end(), entry);
    if (on && it == selectedList_.end()) selectedList_.push_back(entry);
    if (!on && it != selectedList_.end()) selectedList_.erase(it);
    accessory.setSelectedState(on);
    tableView()->reloadRowsAtIndexPaths({ns::IndexPath::indexPathForRow(0, 0)}, ui::TableViewRowAnimation::None);
    updateButton();
}

void DropboxPlaylistsViewController::didSelectRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    auto cell = tv.cellForRowAtIndexPath(ip);
    if (auto accessory = cell ? std::dynamic_pointer_cast<DropboxAccessoryView>(cell->accessoryView()) : nullptr)
        accessorySelected(*accessory);
}

void DropboxPlaylistsViewController::commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style,
                                                        const ns::IndexPath& ip) {
    if (style != ui::TableViewCellEditingStyle::Delete || ip.row() < 1 || !playlistsArray_) return;
    DropboxUtil::deleteDropboxPath((*playlistsArray_)[static_cast<std::size_t>(ip.row() - 1)]->path(), weakDelegate());
    showHud(false, false);
}

void DropboxPlaylistsViewController::dropboxFile(const std::optional<std::string>& path, const ns::Error*) {
    if (path && playlistsArray_) {
        for (std::size_t i = 0; i < playlistsArray_->size(); ++i) {
            auto entry = (*playlistsArray_)[i];
            if (entry->path() != *path) continue;
            auto it = std::find(selectedList_.begin(), selectedList_.end(), entry);
            if (it != selectedList_.end()) selectedList_.erase(it);
            playlistsArray_->erase(playlistsArray_->begin() + long(i));
            std::vector<ns::IndexPath> rows = {ns::IndexPath::indexPathForRow(int(i) + 1, 0)};
            if (playlistsArray_->empty()) rows.push_back(ns::IndexPath::indexPathForRow(0, 0));
            tableView()->deleteRowsAtIndexPaths(rows, ui::TableViewRowAnimation::Fade);
            updateButton();
            break;
        }
    }
    hideHud();
}

void DropboxPlaylistsViewController::downloadAction() {
    ns::Weak<DropboxPlaylistsViewController> weak = self<DropboxPlaylistsViewController>();
    check3GWithAction([weak] {
        auto s = weak.lock();
        if (!s || !s->playlistsArray_) return;
        s->showHud(true, false);
        s->playlistPathForProcessFiles_.reset();
        s->reportedPlaylists_.clear();
        DropboxEntries ordered;
        for (auto& entry : *s->playlistsArray_)
            if (s->isSelected(entry)) ordered.push_back(entry);
        s->selectedList_ = ordered;
        DropboxUtil::listPlaylistsFiles(ordered, s->weakDelegate());
        s->setHudLabel(T("Request list of files"));
    });
}

void DropboxPlaylistsViewController::importPlaylist(const std::string& path) {
    ns::Error error;
    if (PlaylistUtil::createPlaylistWithPath(path, &error)) return;
    // Each damaged file is said once, even though it is imported twice.
    if (!reportedPlaylists_.insert(path).second) return;
    std::string title = DropboxUtil::stringByRemovingPercentEscapes(
        ns::strings::deletingPathExtension(ns::strings::lastPathComponent(path)));
    std::string message = error.code() == PlaylistUtilNoItemsError
                              ? T("The playlist file \"%@\" names no file of this library; the playlist was left as it was.")
                              : T("The playlist file \"%@\" cannot be read; the playlist was left as it was.");
    if (auto at = message.find("%@"); at != std::string::npos) message.replace(at, 2, title);
    ZeltoMediaAlertView::showAlertWithTitle(T("Dropbox"), message, T("OK"), {});
}

void DropboxPlaylistsViewController::dropboxFileTransferComplete(const std::string& path) {
    if (ns::strings::hasPrefix(path, DropboxUtil::playlistFolder() + "/")) {
        if (playlistPathForProcessFiles_) importPlaylist(*playlistPathForProcessFiles_);
        playlistPathForProcessFiles_ = path;
    } else if (ns::strings::hasPrefix(path, DropboxUtil::documentsPath())) {
        ZeltoMediaEngine::sharedEngine()->addItemAtPath(path);
    }
    DropboxViewController::dropboxFileTransferComplete(path);
}

void DropboxPlaylistsViewController::dropboxRequestListComplete(const std::optional<DropboxEntries>& files) {
    if (!files) return hideHud();
    setCounters(static_cast<std::int32_t>(files->size() + selectedList_.size()), 0);
    ns::Weak<DropboxPlaylistsViewController> weak = self<DropboxPlaylistsViewController>();
    checkDownloadSize(downloadSize(*files), [weak] {
        if (auto s = weak.lock()) DropboxUtil::downloadPlaylists(s->selectedList_, s->weakDelegate());
    });
}

std::int64_t DropboxPlaylistsViewController::downloadSize(const DropboxEntries& entries) {
    return spaceForDownloading(entries);
}

void DropboxPlaylistsViewController::dropboxFileTransferBegun(const std::string& path) {
    setHudLabel(T("Downloading"));
    DropboxViewController::dropboxFileTransferBegun(path);
}

void DropboxPlaylistsViewController::dropboxCreateLocalFolder(const std::string& path) {
    DropboxViewController::dropboxCreateLocalFolder(path);
    if (ns::strings::hasPrefix(path, DropboxUtil::documentsPath())) ZeltoMediaFolder::folderForPath(path, true);
}

void DropboxPlaylistsViewController::dropboxTransferCompleteWithError(const ns::Error* error) {
    if (!error) {
        if (playlistPathForProcessFiles_) importPlaylist(*playlistPathForProcessFiles_);
        playlistPathForProcessFiles_.reset();
        selectedList_.clear();
        tableView()->reloadData();
        updateButton();
        ZeltoMediaAlertView::showAlertWithTitle(T("Dropbox"), T("Download complete"), T("OK"), {});
    }
    std::error_code ec;
    fs::remove_all(DropboxUtil::playlistFolder(), ec);
    DropboxViewController::dropboxTransferCompleteWithError(error);
}
