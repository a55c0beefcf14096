#pragma once
// Lists the playlist exchange files in "/Playlists", deletes them, and
// downloads the selected ones with the media files they name, turning each
// into a library playlist.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "transfer/dropbox/DropboxAccessoryView.h"
#include "transfer/dropbox/DropboxViewController.h"

class DropboxPlaylistsViewController : public DropboxViewController {
public:
    DropboxPlaylistsViewController() = default;

    Kind kind() const override { return Kind::Playlists; }
    Mode mode() const override { return Mode::Download; }
    ns::Ref<DropboxViewController> makeCounterpart() const override;

    const std::optional<DropboxEntries>& playlistsArray() const { return playlistsArray_; }
    const DropboxEntries& selectedList() const { return selectedList_; }

    void accessorySelected(DropboxAccessoryView& accessory);
    void downloadAction();
    static std::int64_t downloadSize(const DropboxEntries& entries);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfRowsInSection(ui::TableView&, int) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override { return ip.row() > 0; }
    bool canMoveRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override { return false; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    bool shouldHighlightRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override { return false; }

    void dropboxMetadataDidLoad(const ns::Ref<DropboxMetadata>& metadata) override;
    void dropboxFile(const std::optional<std::string>& path, const ns::Error* error) override;
    void dropboxFileTransferBegun(const std::string& path) override;
    void dropboxFileTransferComplete(const std::string& path) override;
    void dropboxTransferCompleteWithError(const ns::Error* error) override;
    void dropboxRequestListComplete(const std::optional<DropboxEntries>& files) override;
    void dropboxCreateLocalFolder(const std::string& path) override;

private:
    void updateButton();
    bool isSelected(const ns::Ref<DropboxMetadata>& entry) const;

    std::optional<DropboxEntries> playlistsArray_;
    DropboxEntries selectedList_;
    std::optional<std::string> playlistPathForProcessFiles_;
    // Exchange files of this download already said to be damaged.
    std::set<std::string> reportedPlaylists_;
    // Imports the exchange file; a damaged one keeps the old playlist and is said.
    void importPlaylist(const std::string& path);
};
