#pragma once
// Shows one folder of the media library's tree (Documents), lets the user
// select files and folders and uploads them to "/Files".
#include <cstdint>
#include <string>
#include <vector>

#include "transfer/dropbox/DropboxAccessoryView.h"
#include "transfer/dropbox/DropboxViewController.h"

class ZeltoMediaFolder;
class ZeltoMediaItem;

class DropboxLocalFolderViewController : public DropboxViewController {
public:
    // The root folder.
    DropboxLocalFolderViewController();
    explicit DropboxLocalFolderViewController(ns::Ref<ZeltoMediaFolder> folder);

    static void pushToNavigationController(const ns::Ref<ui::NavigationController>& nav,
                                           const ns::Ref<ZeltoMediaFolder>& folder);

    Kind kind() const override { return Kind::Files; }
    Mode mode() const override { return Mode::Upload; }
    ns::Ref<DropboxViewController> makeCounterpart() const override;

    const ns::Ref<ZeltoMediaFolder>& folder() const { return folder_; }
    // Folders and media items.
    const std::vector<ns::Ref<ns::Object>>& folderList() const { return folderList_; }
    const std::vector<ns::Ref<ns::Object>>& selectedList() const { return selectedList_; }

    void updateWithFolder(const ns::Ref<ZeltoMediaFolder>& folder);
    void deselectAll();
    ns::Ref<ns::Object> findM3U8Addition(const ns::Ref<ns::Object>& object) const;
    void accessorySelected(DropboxAccessoryView& accessory);
    std::vector<std::string> allItemsFromFolder(const ns::Ref<ZeltoMediaFolder>& folder) const;
    std::vector<std::string> itemsForUpload();
    static std::vector<std::string> filesForUpload(const std::vector<std::string>& paths);
    void uploadAction();

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    int numberOfRowsInSection(ui::TableView&, int) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override { return false; }
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;

    void dropboxRequestSpaceRequiredComplete(std::int64_t freeBytes, std::int64_t required) override;
    void dropboxFileTransferBegun(const std::string& path) override;
    void dropboxTransferCompleteWithError(const ns::Error* error) override;

private:
    bool isSelected(const ns::Ref<ns::Object>& object) const;
    void select(const ns::Ref<ns::Object>& object, bool on);
    int rowOf(const ns::Ref<ns::Object>& object) const;
    void updateButton();

    ns::Ref<ZeltoMediaFolder> folder_;
    std::vector<ns::Ref<ns::Object>> selectedList_;
    std::vector<ns::Ref<ns::Object>> folderList_;
};
