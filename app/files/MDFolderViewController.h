#pragma once
// One folder of the Files tab: its sub-folders and files sorted in one of eight
// orders, grouped under letters when the list is long and sorted by name, and
// searchable across every folder below it; edit mode selects rows for the
// toolbar's operations (new folder, rename, delete, move, photo album); a tap
// opens a folder, plays or opens a file, or shows the file's action menu; a
// file handed over by another application is filed and shown.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/widgets/ZQHintTableView.h"
#include "files/BPAssetsImporter.h"
#include "files/BPPhotorollExporter.h"
#include "files/MDSelectFolderDelegate.h"
#include "files/ZQProgressActivityView.h"
#include "foundation/IndexPath.h"
#include "foundation/Notification.h"
#include "uikit/ActionSheet.h"
#include "uikit/Application.h"
#include "uikit/AlertView.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Button.h"
#include "uikit/SearchBar.h"
#include "uikit/TableView.h"
#include "uikit/TextField.h"
#include "uikit/Toolbar.h"
#include "uikit/ViewController.h"

class FileMenu;
class ZeltoMediaFolder;
class ZeltoMediaHud;
class ZeltoMediaItem;
class ZeltoMediaItemInternal;
class ZQTagEditList;
namespace cd {
class ManagedObjectContext;
}

inline constexpr const char* FILEMANAGER_SORTTYPE = "FILEMANAGER_SORTTYPE";
inline constexpr const char* FILEMANAGER_SORTTYPE_CHANGED = "FILEMANAGER_SORTTYPE_CHANGED";
inline constexpr const char* MESIA_SCAN_STATUS_DID_CHANGED = "MESIA_SCAN_STATUS_DID_CHANGED";

// One row of the listing: a folder or a file, and whether it is selected. The
// sort keys are read once when the record is made.
class MDFolderRecord : public ns::Object {
public:
    static ns::Ref<MDFolderRecord> withFolder(const ns::Ref<ZeltoMediaFolder>& folder);
    static ns::Ref<MDFolderRecord> withItem(const ns::Ref<ZeltoMediaItem>& item);

    ns::Ref<ZeltoMediaFolder> folder;
    ns::Ref<ZeltoMediaItem> item;
    bool selected = false;
    // The folder's name or the file's name.
    std::string name;
    std::string extension;
    std::uint64_t size = 0;
    double date = 0;
    // Made once with the record, as a listing compares them many times over: the
    // name and extension folded for the name orders, and the lower-cased text a
    // search looks into (a folder's name, a file's name without its extension).
    std::u16string nameKey, extensionKey;
    std::string searchText;

    bool isFolder() const { return folder != nullptr; }
    // The dictionary form the cells read: the object under its key and "selected".
    ns::Value value() const;
};
using MDFolderRecords = std::vector<ns::Ref<MDFolderRecord>>;

class MDFolderViewController : public ui::ViewController,
                               public ui::TableViewDataSource,
                               public ui::TableViewDelegate,
                               public ui::AlertViewDelegate,
                               public ui::ActionSheetDelegate,
                               public ui::SearchBarDelegate,
                               public ui::TextFieldDelegate,
                               public MDSelectFolderDelegate,
                               public BPAssetsImporterDelegate,
                               public BPPhotorollExporterDelegate,
                               public ZQProgressActivityViewDelegate,
                               public ZQHintTableViewDelegate {
public:
    // The folder section's key and the key of files outside A-Z.
    static constexpr const char* kFolderSectionKey = "\u2580";
    static constexpr const char* kOtherSectionKey = "#";
    static constexpr std::size_t kSectionThreshold = 20;
    static constexpr ui::Float kSearchBarHeight = 44;
    static constexpr ui::Float kToolbarHeight = 44;

    // Tags of the alerts, fields, sheets and progress views.
    static constexpr int kMessageAlertTag = 0;
    static constexpr int kDeleteAlertTag = 3;
    static constexpr int kRenameAlertTag = 4;
    static constexpr int kNameFieldTag = 1;
    static constexpr int kActionsSheetTag = 2;
    static constexpr int kSortSheetTag = 3;
    static constexpr int kExportProgressTag = 1;
    static constexpr int kImportProgressTag = 2;

    // Action codes of the actions sheet.
    enum Action {
        ActionCancel = -1,
        ActionSelectAll = 1,
        ActionDeselectAll = 2,
        ActionMove = 3,
        ActionExport = 5,
        ActionDelete = 6,
        ActionImport = 7,
        ActionAddToPlaylist = 8,
        ActionTagEdit = 9,
    };

    // "ZQFileManagerViewController_IOS7" from system 7, else "MDFolderViewController".
    static std::string nibName();
    explicit MDFolderViewController(const std::string& nib = nibName());
    ~MDFolderViewController() override;

    // A new screen of the same class (pushed for a sub-folder).
    virtual ns::Ref<MDFolderViewController> makeSameKind() const;
    // The file action menu for a path.
    virtual ns::Ref<FileMenu> createFileMenu(const std::string& path);

    ns::Ref<ZeltoMediaFolder> currentFolder() const;
    void setCurrentFolder(const ns::Ref<ZeltoMediaFolder>& folder);
    int sortType() const { return sortType_; }
    bool isEditingMode() const { return editing_; }
    bool isMoving() const { return isMoving_; }
    bool isViewVisible() const { return viewIsVisible_; }

    const MDFolderRecords& etalonItems() const { return etalonItems_; }
    const MDFolderRecords& filteredItems() const { return filteredItems_; }
    const std::map<std::string, MDFolderRecords>& nameSortSections() const { return nameSortSections_; }
    const std::optional<ns::IndexPath>& lastSelectedIndexPath() const { return lastSelectedIndexPath_; }
    const ns::Ref<FileMenu>& fileMenu() const { return fileMenu_; }
    void setFileMenu(const ns::Ref<FileMenu>& m) { fileMenu_ = m; }

    // --- views ---
    const ns::Ref<ZQHintTableView>& tableView() const { return tableView_; }
    const ns::Ref<ui::Toolbar>& toolbar() const { return toolbar_; }
    const ns::Ref<ui::SearchBar>& searchBar() const { return searchBar_; }
    const ns::Ref<ui::View>& searchDarkView() const { return searchDarkView_; }
    const ns::Ref<ui::BarButtonItem>& btnEdit() const { return btnEdit_; }
    const ns::Ref<ui::BarButtonItem>& btnSort() const { return btnSort_; }
    // The iOS 7 buttons, or the older bar button items.
    bool isRenameEnabled() const;
    bool isActionsEnabled() const;
    const ns::Ref<ui::ActionSheet>& currentActionSheet() const { return currentActionSheet_; }

    // --- listing ---
    void reloadItems();
    void reloadItemsSearch();
    void applyFilter();
    ns::Ref<MDFolderRecord> itemForIndexPath(const ns::IndexPath& ip) const;
    std::vector<std::string> nameSortedSectionKeys() const;
    bool isSectioned() const { return !nameSortSections_.empty(); }
    void resizeTableViewToFit();
    virtual void updateSearchbarPosition() {}
    // The row comparator: <0, 0, >0 as the first record goes before, with or after the second.
    static int compareRecords(const MDFolderRecord& a, const MDFolderRecord& b, int sortType);
    static void sortRecords(MDFolderRecords& records, int sortType);
    // The section key of a file row.
    static std::string sectionKeyForName(const std::string& name);
    // Builds the sections of records (which must be sorted) into sections.
    static void buildNameSortSections(const MDFolderRecords& records, int sortType,
                                      std::map<std::string, MDFolderRecords>& sections);
    static std::vector<std::string> sortedSectionKeys(const std::map<std::string, MDFolderRecords>& sections,
                                                      int sortType);
    // Whether the record survives the search text (already lower-cased).
    static bool recordMatches(const MDFolderRecord& record, const std::string& lowerText);

    // --- sorting and search ---
    void onButtonSort();
    void sortTypeChanged();
    void showSearchDarkView(bool animated);
    void hideSearchDarkView(bool animated);
    void searchDarkViewTapRecognized();
    void forceEnableCancelButton();

    // --- edit mode and file operations ---
    void editPressed();
    void newFolderPressed(const std::optional<std::string>& prefill = std::nullopt);
    void renamePressed() { actionRename(); }
    void actionsPressed(ns::Object* sender = nullptr);
    void deletePressed() { actionDelete(); }
    void movePressed() { actionMove(); }
    std::size_t selectedCount() const;
    MDFolderRecords selectedRecords() const;
    void refreshEnableRenameButton();
    void refreshEnableActionsButton();
    // The action codes the actions sheet offers now, in order.
    std::vector<int> actionsMenuStructure() const;
    void runAction(int code);
    void createNewFolder(const std::string& name);
    void actionRename();
    void showRenameAlert(const ns::Ref<MDFolderRecord>& record);
    void renameRecord(const ns::Ref<MDFolderRecord>& record, const std::string& typed);
    void actionDelete();
    void deleteSelectedFiles();
    void actionMove();
    void actionExport();
    void actionImport();
    void actionAddToPlaylist();
    void actionTagEdit();
    void actionSelectAll();
    void actionDeselectAll();
    void folderSelected(const ns::Ref<ZeltoMediaFolder>& folder) override;
    void moveItemAtIndex(std::size_t index, const ns::Ref<ZeltoMediaFolder>& destination);
    void askMoveError(std::size_t index, const ns::Ref<ZeltoMediaFolder>& destination, const std::string& message);
    void finalizeMove();
    static bool isFileWithM3u8Folder(const ZeltoMediaItem& item);
    static bool isFileExportable(const std::string& path);
    std::vector<std::string> getExportableItemsFromSelected() const;
    bool isExportableItemsFoundFromSelected() const;
    std::vector<ns::Ref<ZeltoMediaItem>> getAudioItemsFromSelected() const;
    std::vector<ns::Ref<ZeltoMediaItem>> getVideoItemsFromSelected() const;
    ns::Ref<ZeltoMediaItem> getFirstAudioItemFromSelected() const;
    ns::Ref<ZeltoMediaItem> getFirstVideoItemFromSelected() const;
    // A name the screen takes for a new or renamed file or folder: one path
    // component, not "." or "..", none of the refused characters.
    static bool isValidName(const std::string& name);
    // The delete's progress texts as they were shown ("1/4" ...), for the last delete.
    const std::vector<std::string>& lastDeleteProgressTexts() const { return deleteTexts_; }
    // Removals the last delete could not make.
    std::size_t lastDeleteFailures() const { return deleteFailures_; }
    std::size_t backTaskCounter() const { return backTaskCounter_; }

    // --- opening ---
    void onAccessoryButton(const ns::Ref<ui::Button>& button);
    std::vector<ns::Ref<ZeltoMediaItem>> sortedMediaItemsForPlay(const std::string& path) const;
    std::vector<ns::Ref<ZeltoMediaItem>> sortedImagesForView(const std::string& path) const;
    std::vector<ns::Ref<ZeltoMediaItem>> sortedAudioItemsForTagEdit(const std::string& path) const;
    void handleFileOpenIn(const ns::Notification& n);
    // The notification's "filePath" without a leading "/private".
    static std::string handedOverPath(const ns::Notification& n);
    void nowPlayingButtonClick();
    void nowPlayingButtonPressed();

    // --- view controller ---
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }

    // --- table ---
    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    int sectionForSectionIndexTitle(ui::TableView&, const std::string& title, int index) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override { return true; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void scrollViewWillBeginDragging(ui::ScrollView&) override;
    void scrollViewDidEndDecelerating(ui::ScrollView&) override;
    bool needsPopupForCellAtIndexPath(ZQHintTableView&, const ui::IndexPath&) override { return true; }
    void fillTitle(ZQHintTableView&, std::string& title, std::string& subtitle, const ui::IndexPath& ip) override;

    // --- search bar ---
    void searchBarTextDidBeginEditing(ui::SearchBar&) override;
    void textDidChange(ui::SearchBar&, const std::string& text) override;
    void searchBarTextDidEndEditing(ui::SearchBar&) override;
    void searchBarSearchButtonClicked(ui::SearchBar&) override;
    void searchBarCancelButtonClicked(ui::SearchBar&) override;

    // --- alerts, sheets, fields ---
    void didDismissWithButtonIndex(ui::AlertView& alert, int buttonIndex) override;
    void didDismissWithButtonIndex(ui::ActionSheet& sheet, int buttonIndex) override;
    bool shouldChangeCharactersInRange(ui::TextField& field, ns::Range range, const std::string& text) override;

    // --- photo album ---
    void fileExported(BPPhotorollExporter& exporter, const std::string& path) override;
    void filePath(BPPhotorollExporter& exporter, const std::string& path, const ns::Error& error) override;
    void photorollExporterDone(BPPhotorollExporter& exporter) override;
    void photorollExporterStopped(BPPhotorollExporter& exporter) override;
    void didExportItemsCount(BPPhotorollExporter&, std::size_t done, std::size_t total) override;
    void assetImported(BPAssetsImporter& importer, const std::string& path) override;
    void assetsImportingDone(BPAssetsImporter& importer) override;
    void progressActivityViewDidTap(ZQProgressActivityView& view) override;

protected:
    // The tab bar controller's view, where the progress views go (the screen's own
    // view without a tab bar).
    ns::Ref<ui::View> overlayHost();
    // The screen view's centre in the host's coordinates.
    ui::Point overlayCenter(const ns::Ref<ui::View>& host);

private:
    void registerNotifications();
    void unregisterEveryLoadNotifications();
    void setUpNavigationBar();
    void setUpToolbar();
    void setUpSearchBar();
    void setRenameEnabled(bool on);
    void setActionsEnabled(bool on);
    void setEditControls();
    bool searchTextPresent() const;
    void dismissSearchKeyboard();
    void rebuildSectionsAndRedraw();
    void addFolderRecord(const ns::Ref<ZeltoMediaFolder>& folder);
    void folderAddedOutside(const ns::Notification& n);
    void mediaScanStatusDidChanged();
    void playerDidStart();
    void applicationDidEnterBackground();
    void applicationDidBecomeActive();
    void endBackgroundTask();
    void lowerBackTaskCounter();
    void showWaitOverlay();
    void hideWaitOverlay();
    void message(const std::string& title, const std::string& text);
    // Rows in display order (section by section when sectioned), folders skipped.
    std::vector<ns::Ref<ZeltoMediaItem>> displayedItems() const;
    std::vector<ns::Ref<ZeltoMediaItem>> itemsFromSelected(const std::string& contentType) const;
    void prepareMenu(const std::string& path, const std::optional<ns::IndexPath>& ip);
    void openFileRow(const ns::Ref<MDFolderRecord>& record, const ns::IndexPath& ip);
    void performRename(const ns::Ref<ZeltoMediaItem>& item, const std::string& newName, const std::string& oldName);
    void showActionSheet(const ns::Ref<ui::ActionSheet>& sheet, ns::Object* sender);
    void setBarsEnabled(bool on);

    ns::Ref<ZeltoMediaFolder> currentFolder_;
    mutable std::mutex folderMutex_;
    int sortType_ = 0;
    bool editing_ = false;
    bool isFirstViewAppear_ = false;
    bool viewIsVisible_ = false;
    bool isFirstDidLoad_ = true;
    std::atomic<bool> isMoving_{false};
    bool listingBuilt_ = false;
    std::optional<ns::IndexPath> lastSelectedIndexPath_;

    MDFolderRecords etalonItems_, filteredItems_;
    // The listed items' companions, read in one query with the listing and held
    // while it lasts: a cell drawn later would otherwise read every one again.
    std::vector<ns::Ref<ZeltoMediaItemInternal>> companions_;
    // The last search's listing of everything below the folder, while the library
    // holds what it was made from (the context's change count) and the order is
    // the same: a later search shows it again without reading the library.
    struct SearchListing {
        ns::Weak<ZeltoMediaFolder> folder;
        std::weak_ptr<cd::ManagedObjectContext> context;
        std::uint64_t changeCount = 0;
        int sortType = -1;
        MDFolderRecords records;
        std::vector<ns::Ref<ZeltoMediaItemInternal>> companions;
    };
    SearchListing searchListing_;
    static void orderTiesByDisplayTitle(MDFolderRecords& records, int sortType);
    std::map<std::string, MDFolderRecords> nameSortSections_;
    std::vector<std::string> sectionKeys_;
    mutable std::mutex etalonMutex_, filteredMutex_;

    ns::Ref<ZQHintTableView> tableView_;
    ns::Ref<ui::Toolbar> toolbar_;
    ns::Ref<ui::SearchBar> searchBar_;
    ns::Ref<ui::View> searchDarkView_;
    ns::Ref<ui::BarButtonItem> btnEdit_, btnSort_, nowPlaying_;
    ns::Ref<ui::BarButtonItem> btnRename_, btnActions_, btnNewFolder_;
    ns::Ref<ui::Button> buttonRename_, buttonActions_, buttonNewFolder_;
    ns::Ref<ui::ActionSheet> currentActionSheet_;
    std::vector<int> actionsMenu_;
    ns::Ref<FileMenu> fileMenu_;

    std::vector<ns::NotificationCenter::Token> everyLoadTokens_;
    std::vector<ns::NotificationCenter::Token> firstLoadTokens_;
    std::vector<ns::NotificationCenter::Token> lifeTokens_;
    ns::NotificationCenter::Token itemsListToken_ = 0;

    // Move.
    MDFolderRecords moveSelectedItems_;
    std::atomic<std::size_t> moveItemIndex_{0};
    std::atomic<int> moveSkipAllErrors_{0};
    ns::Ref<ZeltoMediaHud> moveHud_;

    // Delete.
    std::vector<std::string> deleteTexts_;
    std::size_t deleteFailures_ = 0;
    ns::Ref<ZQProgressActivityView> deleteProgress_;
    ns::Ref<ui::View> waitOverlay_;

    // Background task.
    std::size_t backTaskCounter_ = 0;
    ui::BackgroundTaskIdentifier backTask_ = ui::BackgroundTaskInvalid;

    // Photo album.
    ns::Ref<BPPhotorollExporter> photorollExporter_;
    ns::Ref<ZQProgressActivityView> exportProgressView_;
    std::vector<std::string> itemsForExport_;
    ns::Ref<BPAssetsImporter> assetsImporter_;
    ns::Ref<ZQProgressActivityView> importingProgressView_;

    std::vector<ns::Ref<ZeltoMediaItem>> itemsForAddToPlaylist_, itemsForTagEdit_;
    ns::Ref<MDFolderRecord> renaming_;
    ns::Ref<ZQTagEditList> tagEditList_;
};
