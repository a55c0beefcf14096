#pragma once
// The library's folder tree in the add-songs screen: a folder's subfolders,
// then its media files of the target playlist's kind. A file row adds the file,
// a folder's add button everything of the kind in and below it, the add-all row
// the folder's files; a folder row opens a browser for it. A search text hands
// the table to the library-wide search, file names first. The folder last shown
// with a target is remembered for the life of the process.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Notification.h"
#include "libraryui/ZeltoMediaGlobalSearchController.h"
#include "uikit/SearchBar.h"
#include "uikit/TableViewController.h"

class ZeltoMediaFolder;
class ZeltoMediaItem;
class ZeltoMediaPlaylist;

class ZeltoMediaSimpleFileManagerViewController : public ui::TableViewController, public ui::SearchBarDelegate {
public:
    ZeltoMediaSimpleFileManagerViewController();
    ~ZeltoMediaSimpleFileManagerViewController() override;

    // The full path of the folder last shown by a browser with a target, or nil.
    static const std::optional<std::string>& lastAddModeFolder();
    static std::string sizeString(std::int64_t bytes);

    const ns::Ref<ZeltoMediaFolder>& currentFolder() const { return currentFolder_; }
    void setCurrentFolder(const ns::Ref<ZeltoMediaFolder>& folder);
    const ns::Ref<ZeltoMediaPlaylist>& targetPlaylist() const { return targetPlaylist_; }
    void setTargetPlaylist(const ns::Ref<ZeltoMediaPlaylist>& playlist);
    void reloadTargetItems();
    void reloadFolders();
    void reloadFiles();
    void update();
    void actionDoneAddSongs();
    void playingStateChanged();
    void updateNavigationButtons();

    const std::vector<ns::Ref<ZeltoMediaFolder>>& folders() const { return folders_; }
    const std::vector<ns::Ref<ZeltoMediaItem>>& files() const { return files_; }
    const ns::Ref<ui::SearchBar>& searchBar() const { return searchBar_; }
    const ns::Ref<ZeltoMediaGlobalSearchController>& globalSearchController() const { return globalSearchController_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 3; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    ui::TableViewCellEditingStyle editingStyleForRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override {
        return ui::TableViewCellEditingStyle::None;
    }
    bool canMoveRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override { return false; }
    void scrollViewWillBeginDragging(ui::ScrollView&) override;
    void scrollViewDidEndDecelerating(ui::ScrollView&) override;

    void searchBarTextDidBeginEditing(ui::SearchBar&) override;
    void textDidChange(ui::SearchBar&, const std::string& text) override;
    void searchBarSearchButtonClicked(ui::SearchBar&) override;
    void searchBarCancelButtonClicked(ui::SearchBar&) override;
    void searchBarTextDidEndEditing(ui::SearchBar&) override;

private:
    void addFolderContents(const ns::Ref<ZeltoMediaFolder>& folder);
    void stopObservingTarget();

    ns::Ref<ZeltoMediaGlobalSearchController> globalSearchController_;
    std::string searchString_;
    std::string lastSearchString_;
    ns::Ref<ui::SearchBar> searchBar_;
    ns::Ref<ZeltoMediaFolder> currentFolder_;
    std::vector<ns::Ref<ZeltoMediaFolder>> folders_;
    std::vector<ns::Ref<ZeltoMediaItem>> files_;
    ns::Ref<ZeltoMediaPlaylist> targetPlaylist_;
    std::vector<ns::Ref<ZeltoMediaItem>> targetPlaylistItems_;
    ns::NotificationCenter::Token targetToken_ = 0;
    ns::NotificationCenter::Token playerToken_ = 0;
};
