#pragma once
// Browses the remote "/Files" tree, deletes remote entries and downloads a
// selection into Documents, filing each file in the media library.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "transfer/dropbox/DropboxAccessoryView.h"
#include "transfer/dropbox/DropboxViewController.h"

class DropboxFolderViewController : public DropboxViewController {
public:
    DropboxFolderViewController() : DropboxFolderViewController(std::string("/Files")) {}
    explicit DropboxFolderViewController(std::string path);

    static void pushToNavigationController(const ns::Ref<ui::NavigationController>& nav, const std::string& path);

    Kind kind() const override { return Kind::Files; }
    Mode mode() const override { return Mode::Download; }
    ns::Ref<DropboxViewController> makeCounterpart() const override;

    const std::string& path() const { return path_; }
    const std::optional<DropboxEntries>& folderList() const { return folderList_; }
    const DropboxEntries& selectedList() const { return selectedList_; }
    const ns::Ref<DropboxMetadata>& metadata() const { return metadata_; }

    void downloadAction();
    void deselectAll();
    ns::Ref<DropboxMetadata> findM3U8Addition(const ns::Ref<DropboxMetadata>& entry) const;
    void accessorySelected(DropboxAccessoryView& accessory);
    static bool canDownloadFileWithExtension(const std::string& lowerCaseExtension);
    static std::int64_t downloadSize(const DropboxEntries& entries);
    static std::string dateString(const std::optional<ns::Date>& date);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfRowsInSection(ui::TableView&, int) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override { return ip.row() > 0; }
    bool canMoveRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override { return false; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    bool shouldHighlightRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;

    void dropboxMetadataDidLoad(const ns::Ref<DropboxMetadata>& metadata) override;
    void dropboxFile(const std::optional<std::string>& path, const ns::Error* error) override;
    void dropboxRequestListComplete(const std::optional<DropboxEntries>& files) override;
    void dropboxFileTransferBegun(const std::string& path) override;
    void dropboxCreateLocalFolder(const std::string& path) override;
    void dropboxFileTransferComplete(const std::string& path) override;
    void dropboxTransferCompleteWithError(const ns::Error* error) override;

private:
    bool isSelected(const ns::Ref<DropboxMetadata>& entry) const;
    void select(const ns::Ref<DropboxMetadata>& entry, bool on);
    void updateButton();
    int rowOf(const ns::Ref<DropboxMetadata>& entry) const;

    std::optional<DropboxEntries> folderList_;
    DropboxEntries selectedList_;
    ns::Ref<DropboxMetadata> metadata_;
    std::string path_;
    std::recursive_mutex lock_;
};
