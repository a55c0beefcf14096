#pragma once
// Lists the library's standard playlists and uploads the selected ones as
// exchange files together with their media files.
#include <cstdint>
#include <string>
#include <vector>

#include "transfer/dropbox/DropboxAccessoryView.h"
#include "transfer/dropbox/DropboxViewController.h"

class ZeltoMediaPlaylist;

class DropboxLocalPlaylistsViewController : public DropboxViewController {
public:
    DropboxLocalPlaylistsViewController();

    Kind kind() const override { return Kind::Playlists; }
    Mode mode() const override { return Mode::Upload; }
    ns::Ref<DropboxViewController> makeCounterpart() const override;

    const std::vector<ns::Ref<ZeltoMediaPlaylist>>& playlistsArray() const { return playlistsArray_; }
    const std::vector<ns::Ref<ZeltoMediaPlaylist>>& selectedList() const { return selectedList_; }

    void accessorySelected(DropboxAccessoryView& accessory);
    // Writes the exchange files; the media files of each playlist, then its exchange file.
    std::vector<std::string> filesForUpload();
    void uploadAction();

    void viewDidLoad() override;

    int numberOfRowsInSection(ui::TableView&, int) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override { return false; }
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    bool shouldHighlightRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override { return false; }

    void dropboxRequestSpaceRequiredComplete(std::int64_t freeBytes, std::int64_t required) override;
    void dropboxFileTransferBegun(const std::string& path) override;
    void dropboxTransferCompleteWithError(const ns::Error* error) override;

private:
    void updateButton();
    bool isSelected(const ns::Ref<ZeltoMediaPlaylist>& p) const;

    std::vector<ns::Ref<ZeltoMediaPlaylist>> playlistsArray_;
    std::vector<ns::Ref<ZeltoMediaPlaylist>> selectedList_;
};
