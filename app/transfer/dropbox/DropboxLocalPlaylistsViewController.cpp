#include "transfer/dropbox/DropboxLocalPlaylistsViewController.h"

#include <algorithm>
#include <filesystem>

#include "core/widgets/ZeltoMediaAlertView.h"
#include "foundation/Localized.h"
#include "medialibrary/ZeltoMediaEngine+Playlists.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaPlaylist.h"
#include "transfer/dropbox/DropboxLocalFolderViewController.h"
#include "transfer/dropbox/DropboxUtil.h"
#include "transfer/dropbox/PlaylistUtil.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Image.h"

namespace fs = std::filesystem;

namespace {
std::string T(const std::string& key) { return ns::localized(key, "Trovane"); }
} // namespace

DropboxLocalPlaylistsViewController::DropboxLocalPlaylistsViewController()
    : playlistsArray_(ZeltoMediaEnginePlaylists::standardPlaylists(*ZeltoMediaEngine::sharedEngine())) {}

ns::Ref<DropboxViewController> DropboxLocalPlaylistsViewController::makeCounterpart() const {
    return ns::make<DropboxLocalFolderViewController>();
}

void DropboxLocalPlaylistsViewController::viewDidLoad() {
    DropboxViewController::viewDidLoad();
    setTitle(ns::localized("Playlists", "ZeltoMedia"));
    ns::Weak<DropboxLocalPlaylistsViewController> weak = self<DropboxLocalPlaylistsViewController>();
    auto button = ns::make<ui::BarButtonItem>(T("Upload"), ui::BarButtonItemStyle::Done, nullptr, [weak](ns::Object*) {
        if (auto s = weak.lock()) s->uploadAction();
    });
    button->setEnabled(false);
    navigationItem()->setRightBarButtonItem(button);
}

int DropboxLocalPlaylistsViewController::numberOfRowsInSection(ui::TableView&, int) {
    return playlistsArray_.empty() ? 0 : static_cast<int>(playlistsArray_.size()) + 1;
}

bool DropboxLocalPlaylistsViewController::isSelected(const ns::Ref<ZeltoMediaPlaylist>& p) const {
    return std::find(selectedList_.begin(), selectedList_.end(), p) != selectedList_.end();
}

void DropboxLocalPlaylistsViewController::updateButton() {
    if (auto button = navigationItem()->rightBarButtonItem()) button->setEnabled(!selectedList_.empty());
}

ns::Ref<ui::TableViewCell> DropboxLocalPlaylistsViewController::cellForRowAtIndexPath(ui::TableView& tv,
                                                                                      const ns::IndexPath& ip) {
    auto cell = tv.dequeueReusableCellWithIdentifier("DropboxPlaylistCell");
    if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "DropboxPlaylistCell");
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    ns::Ref<DropboxAccessoryView> accessory;
    if (ip.row() == 0) {
        cell->textLabel()->setText(T(selectedList_.empty() ? "Select All" : "Deselect All"));
        cell->imageView()->setImage(nullptr);
        accessory = DropboxAccessoryView::selectAllAccessory();
        accessory->setSelectedState(!selectedList_.empty());
    } else {
        auto p = playlistsArray_[static_cast<std::size_t>(ip.row() - 1)];
        cell->textLabel()->setText(p->normalizedTitle());
        cell->imageView()->setImage(ui::Image::imageNamed(p->isVideo() ? "zeltomedia/video-icon" : "zeltomedia/audio-icon"));
        accessory = DropboxAccessoryView::fileAccessory();
        accessory->setSelectedState(isSelected(p));
    }
    ns::Weak<DropboxLocalPlaylistsViewController> weak = self<DropboxLocalPlaylistsViewController>();
    accessory->setTag(ip.row());
    accessory->setAssociatedCell(cell);
    accessory->addTarget(nullptr, [weak](ns::Object* sender) {
        auto s = weak.lock();
        if (auto a = dynamic_cast<DropboxAccessoryView*>(sender); s && a) s->accessorySelected(*a);
    }, ui::ControlEventTouchUpInside);
    cell->setAccessoryView(accessory);
    return cell;
}

void DropboxLocalPlaylistsViewController::accessorySelected(DropboxAccessoryView& accessory) {
    int row = accessory.tag();
    if (row == 0) {
        bool wasSelected = !selectedList_.empty();
        selectedList_.clear();
        if (!wasSelected) selectedList_ = playlistsArray_;
        tableView()->reloadSections({0}, ui::TableViewRowAnimation::None);
        return updateButton();
    }
    if (row < 1 || row > static_cast<int>(playlistsArray_.size())) return;
    auto p = playlistsArray_[static_cast<std::size_t>(row - 1)];
    bool on = !accessory.isSelectedState();
    auto it = std::find(selectedList_.begin(), selectedList_.end(), p);
    if (on && it == selectedList_.end()) selectedList_.push_back(p);
    if (!on && it != selectedList_.end()) selectedList_.erase(it);
    accessory.setSelectedState(on);
    tableView()->reloadRowsAtIndexPaths({ns::IndexPath::indexPathForRow(0, 0)}, ui::TableViewRowAnimation::None);
    updateButton();
}

void DropboxLocalPlaylistsViewController::didSelectRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    auto cell = tv.cellForRowAtIndexPath(ip);
    if (auto accessory = cell ? std::dynamic_pointer_cast<DropboxAccessoryView>(cell->accessoryView()) : nullptr)
        accessorySelected(*accessory);
}

std::vector<std::string> DropboxLocalPlaylistsViewController::filesForUpload() {
    std::string folder = DropboxUtil::playlistFolder();
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::vector<std::string> out;
    for (auto& p : selectedList_) {
        std::string exchange = folder + "/" + PlaylistUtil::fileNameForPlaylist(*p);
        if (!PlaylistUtil::writePlaylist(p, exchange)) continue;
        auto media = PlaylistUtil::uploadablePaths(p);
        out.insert(out.end(), media.begin(), media.end());
        out.push_back(exchange);
    }
    return out;
}

void DropboxLocalPlaylistsViewController::uploadAction() {
    ns::Weak<DropboxLocalPlaylistsViewController> weak = self<DropboxLocalPlaylistsViewController>();
    check3GWithAction([weak] {
        auto s = weak.lock();
        if (!s) return;
        s->showHud(true, false);
        auto files = s->filesForUpload();
        s->setCounters(static_cast<std::int32_t>(files.size()), 0);
        DropboxUtil::requestSpaceRequired(files, s->weakDelegate());
        s->setHudLabel(T("Request space required"));
    });
}

void DropboxLocalPlaylistsViewController::dropboxRequestSpaceRequiredComplete(std::int64_t freeBytes,
                                                                             std::int64_t required) {
    if (freeBytes < 0) return hideHud();
    ns::Weak<DropboxLocalPlaylistsViewController> weak = self<DropboxLocalPlaylistsViewController>();
    checkUploadSize(required, freeBytes, [weak] {
        if (auto s = weak.lock()) DropboxUtil::uploadPlaylists(s->filesForUpload(), s->weakDelegate());
    });
}

void DropboxLocalPlaylistsViewController::dropboxFileTransferBegun(const std::string& path) {
    setHudLabel(T("Uploading"));
    DropboxViewController::dropboxFileTransferBegun(path);
}

void DropboxLocalPlaylistsViewController::dropboxTransferCompleteWithError(const ns::Error* error) {
    if (!error) {
        selectedList_.clear();
        tableView()->reloadData();
        updateButton();
        ZeltoMediaAlertView::showAlertWithTitle(T("Dropbox"), T("Upload complete"), T("OK"), {});
    }
    DropboxViewController::dropboxTransferCompleteWithError(error);
}
