#pragma once
// The base screen of every alphabetical list of the library: a subclass gives
// the objects (setAllItems) and answers the hooks; the base shows them in a
// table with the search bar on top, extra rows in section 0, one section per
// initial letter with a fast index from 20 rows on, the count footer,
// swipe-to-delete, the edit mode with check marks and its toolbar, the add mode
// that adds rows to a target playlist, long-press balloons, the now-playing
// button and the validity poll that leaves the screen once it is not valid.
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Notification.h"
#include "foundation/Timer.h"
#include "libraryui/ZeltoMediaAddToPlaylistViewController.h"
#include "libraryui/ZeltoMediaEditableTableViewCell.h"
#include "libraryui/ZeltoMediaGlobalSearchController.h"
#include "libraryui/ZeltoFetchedResultsController.h"
#include "libraryui/ZeltoMediaListController_PopupSupportTableView.h"
#include "medialibrary/ZeltoMediaTagEditorServices.h"
#include "uikit/Application.h"
#include "uikit/BarButtonItem.h"
#include "uikit/SearchBar.h"
#include "uikit/TableView.h"
#include "uikit/Toolbar.h"
#include "uikit/ViewController.h"

class ZeltoMediaPlaylist;
class ZeltoMediaTableViewCell;

// The fade the table's layer carries for 0.5 s after a mode change reloads it.
class ZeltoMediaListReloadTransition : public ns::Object {
public:
    static constexpr const char* kKey = "reloadAnimation";
    std::string type = "fade";
    double duration = 0.5;
    std::string timingFunction = "easeInEaseOut";
    std::string fillMode = "extended";
    ns::Weak<ui::TableViewDelegate> delegate;
};

enum ZeltoMediaListControllerMode : int {
    ZeltoMediaListControllerDefaultMode = 0,
    ZeltoMediaListControllerDefaultReadOnlyMode = 1,
    ZeltoMediaListControllerEditMode = 2,
    ZeltoMediaListControllerAddMode = 3,
};

inline constexpr const char* ZeltoMediaListControllerAddModeFilterChangedNotification =
    "ZeltoMediaListControllerAddModeFilterChangedNotification";
inline constexpr const char* ZeltoMediaQuitAddSongsModeNotification = "ZeltoMediaQuitAddSongsModeNotification";

class ZeltoMediaListController : public ui::ViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate,
                                 public ui::SearchBarDelegate,
                                 public ZeltoMediaEditableTableViewCellDelegate,
                                 public ZeltoMediaListController_PopupSupportTableViewDelegate,
                                 public ZeltoMediaAddToPlaylistViewControllerDelegate,
                                 public ZeltoMediaTagEditorDelegate,
                                 public ZeltoMediaGlobalSearchSelectDelegate,
                                 public ZeltoFetchedResultsControllerDelegate {
public:
    using Object = ns::Ref<ns::Object>;
    using Objects = std::vector<Object>;

    ZeltoMediaListController();
    ~ZeltoMediaListController() override;

    // --- class-level state ---
    static bool multiEditMode();
    static void setMultiEditMode(bool on);
    static int getAddModeFilter();
    static void setAddModeFilter(int filter);
    static const std::optional<std::string>& lastAddModeArtist();
    static const std::optional<std::string>& lastAddModeAlbum();
    // Rewritten by every list shown in the add mode (viewDidAppear).
    static void setLastAddModeContext(std::optional<std::string> artist, std::optional<std::string> album);

    // --- feed and refresh ---
    void setAllItems(const Objects& items);
    const Objects& allItems() const { return allItems_; }
    const Objects& visibleItems() const { return visibleItems_; }
    void update();
    void refillAlphabetical();
    Objects sortedVisibleItems() const;
    Object itemForIndexPath(const ns::IndexPath& ip) const;
    Object itemForCell(ui::TableViewCell& cell) const;
    bool disableAlphabeticalMode() const { return disableAlphabeticalMode_; }
    void setDisableAlphabeticalMode(bool on);
    int mode() const { return mode_; }
    void setMode(int mode);
    const ns::Ref<ZeltoMediaPlaylist>& targetPlaylist() const { return targetPlaylist_; }
    virtual void setTargetPlaylist(const ns::Ref<ZeltoMediaPlaylist>& playlist);
    void tabWasSelected();
    void actionDoneAddSongs();
    void actionShowPlayer();
    bool alphabeticalMode() const { return alphabeticalMode_; }
    const std::vector<std::string>& sectionsKeys() const { return sectionsKeys_; }
    const std::map<std::string, Objects>& sections() const { return sections_; }
    const std::string& searchString() const { return searchString_; }
    bool globalSearchMode() const { return globalSearchMode_; }
    // The library-wide search that owns the table while the search text is not empty.
    const ns::Ref<ZeltoMediaGlobalSearchController>& globalSearchController() const { return globalSearchController_; }

    bool disableEditTagButton() const { return disableEditTagButton_; }
    bool hideTabBarInEditMode() const { return hideTabBarInEditMode_; }
    void setHideTabBarInEditMode(bool on) { hideTabBarInEditMode_ = on; }
    bool hideEditButton() const { return hideEditButton_; }
    void setHideEditButton(bool on) { hideEditButton_ = on; }
    bool noTitleSorting() const { return noTitleSorting_; }
    void setNoTitleSorting(bool on) { noTitleSorting_ = on; }
    bool doNotClearCheckboxWhileNextReload() const { return doNotClearCheckbox_; }
    void setDoNotClearCheckboxWhileNextReload(bool on) { doNotClearCheckbox_ = on; }
    bool alreadyPoppedFromNavigation() const { return alreadyPopped_; }

    // A fetch feeding the table instead of setAllItems, answered with the hooks below.
    const ns::Ref<ZeltoFetchedResultsController>& resultsController() const { return resultsController_; }
    void setResultsController(const ns::Ref<ZeltoFetchedResultsController>& controller);

    // ZeltoFetchedResultsControllerDelegate
    ns::Ref<ui::TableViewCell> zeltoFetchedResultControllerCellForExtraCellAtIndexPath(ZeltoFetchedResultsController&,
                                                                                     const ns::IndexPath&) override;
    void zeltoFetchedResultControllerConfigureCellForExtraCellAtIndexPath(ZeltoFetchedResultsController&,
                                                                         ui::TableViewCell&, const ns::IndexPath&) override;
    unsigned zeltoFetchedResultControllerNumberOfRowsForExtraTopSectionAtIndex(ZeltoFetchedResultsController&,
                                                                              unsigned) override;
    void zeltoFetchedResultControllerDidClickOnExtraCellAtIndexPath(ZeltoFetchedResultsController&,
                                                                   const ns::IndexPath&) override;
    ns::Ref<ui::TableViewCell> zeltoFetchedResultControllerCellForObject(ZeltoFetchedResultsController&,
                                                                         const ns::Ref<cd::ManagedObject>&) override;
    void zeltoFetchedResultControllerConfigureCellForObject(ZeltoFetchedResultsController&, ui::TableViewCell&,
                                                            const ns::Ref<cd::ManagedObject>&) override;
    void zeltoFetchedResultControllerDidClickOnCellForObject(ZeltoFetchedResultsController&,
                                                             const ns::Ref<cd::ManagedObject>&) override;

    // --- hooks ---
    virtual void reload();
    virtual bool filterItem(const Object& item, const std::string& filter);
    // True where filterItem keeps every object that is not a media item and a media
    // item whose shown title (folded) holds the folded search: the feed is then
    // filtered over its title entries in feed order, without a lookup per object.
    virtual bool filtersByShownTitle() const { return false; }
    virtual bool allowDeleteForItem(const Object& item);
    // What a row shows, what a tap, a rename, a removal or the accessory does, and
    // the popup's texts belong to each kind of list; the plain list has none.
    virtual void configureCell(ZeltoMediaTableViewCell&, const Object&) {}
    virtual void didClickAtItem(const Object&) {}
    virtual unsigned extraCellsCount() { return 0; }
    virtual ns::Ref<ui::TableViewCell> extraTableCellForIndex(unsigned index);
    virtual void configureExtraCell(ui::TableViewCell&, unsigned) {}
    virtual void didClickAtExtraCellAtIndex(unsigned) {}
    virtual ui::Float heightForExtraCellAtIndex(unsigned index);
    virtual ns::Ref<ui::TableViewCell> tableCellForItem(const Object& item);
    virtual int cellStyleForItems() { return 3; }
    virtual void didRemoveItem(const Object&) {}
    virtual bool canUpdateTitleForItem(const Object&) { return true; }
    virtual void updateTitle(const std::string&, const Object&) {}
    virtual void accessoryButtonTappedForItem(const Object&) {}
    virtual void fillPopupTitle(std::string&, std::string&, const Object&) {}
    virtual bool isValid() { return true; }
    virtual bool isShowingFastAlphabet();

    // --- the screen ---
    const ns::Ref<ZeltoMediaListController_PopupSupportTableView>& tableView() const { return tableView_; }
    const ns::Ref<ui::SearchBar>& searchBar();
    const ns::Ref<ui::Button>& editButton() const { return editButton_; }
    const ns::Ref<ui::Toolbar>& multiEditActionsToolbar() const { return toolbar_; }
    const ns::Ref<ui::BarButtonItem>& deleteBarButtonItem() const { return deleteItem_; }
    const ns::Ref<ui::BarButtonItem>& editTagBarButtonItem() const { return editTagItem_; }
    const ns::Ref<ui::BarButtonItem>& addToPlaylistBarButtonItem() const { return addToPlaylistItem_; }
    const std::optional<ns::IndexPath>& deleteConfirmationIndexPath() const { return deleteConfirmationIndexPath_; }

    // --- modes on screen ---
    void updateUiForMode();
    // The add mode's filter button: the filter icon and the title, drawn.
    static ns::Ref<ui::Image> filterButtonImage(const std::string& title);
    void updateSearchBarView();
    void updateTableViewFrameAndEditButtonFrame();
    ui::Float currentHeightForToolbar();
    void updateSearchbarPosition();
    void setTabBarHidden(bool hidden);
    void updateNowPlayingButtonState();
    void real_updateNowPlayingButtonState();
    void playerStateChanged();
    void updateFilterButton();
    void addFilterChanged();
    void validate();
    void internalPopViewController();

    // --- editing ---
    void actionEnterEditmode();
    void actionCancelEditmode();
    void processEditClickAtIndexPath(const ns::IndexPath& ip);
    void postConfigureCell(ui::TableViewCell& cell, const ns::IndexPath& ip);
    Objects currentlySelectedItems() const;
    bool selectAllState() const { return selectAllState_; }
    void setSelectAllState(bool on) override;
    void actionSelectDeselectAll();
    void updateMultiEditToolBarButtons();
    void actionDelete();
    void deleteNextSelected(Objects remaining);
    void actionAddToPlaylist();
    void actionEditTag();
    // Opens the tag editor over objects (the first one shown), with tagItems := objects.
    void openTagEditor(const Objects& objects, const Object& first);
    const Objects& tagItems() const { return tagItems_; }
    void setTagItems(Objects items) { tagItems_ = std::move(items); }
    const std::shared_ptr<ZeltoMediaTagEditor>& tagEditorController() const { return tagEditorController_; }
    void actionFilter();
    void cellEnterDeleteConfirmationState(const ns::Notification& n);
    void actionCancelDeleteConfirmation();
    void cellQuitDeleteConfirmationState();
    bool isDeletingItems() const { return isDeletingItems_; }
    void applicationDidEnterBackground();
    void applicationDidBecomeActive();

    // --- view controller ---
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotate() override { return true; }
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    // --- table ---
    int numberOfSectionsInTableView(ui::TableView&) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    ui::Float heightForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void willDisplayCell(ui::TableView&, ui::TableViewCell& cell, const ns::IndexPath& ip) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    std::vector<std::string> sectionIndexTitlesForTableView(ui::TableView&) override;
    int sectionForSectionIndexTitle(ui::TableView&, const std::string& title, int index) override;
    ui::TableViewCellEditingStyle editingStyleForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, const ns::IndexPath& ip) override;
    bool canMoveRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override { return false; }
    void accessoryButtonTappedForRowWithIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void scrollViewWillBeginDragging(ui::ScrollView&) override;
    void scrollViewDidEndDecelerating(ui::ScrollView&) override;
    void imitationOfAccessoryTap(ui::View* view);

    // --- search bar ---
    void searchBarTextDidBeginEditing(ui::SearchBar&) override;
    void searchBarTextDidEndEditing(ui::SearchBar&) override;
    void textDidChange(ui::SearchBar&, const std::string& text) override;
    void searchBarCancelButtonClicked(ui::SearchBar&) override;
    void searchBarSearchButtonClicked(ui::SearchBar&) override;

    // --- cell, popup and add-to-playlist delegates ---
    bool editableTableViewCellCanStartEditing(ZeltoMediaEditableTableViewCell& cell) override;
    void editableTableViewCellDidChangeText(ZeltoMediaEditableTableViewCell& cell, const std::string& text) override;
    void editableTableViewCellDidClickDisclosureButton(ZeltoMediaEditableTableViewCell& cell) override;
    bool needsPopupForCellAtIndexPath(ZQHintTableView&, const ns::IndexPath& ip) override;
    void fillTitle(ZQHintTableView&, std::string& title, std::string& subtitle, const ns::IndexPath& ip) override;
    void addToPlaylistControllerDidClose(ZeltoMediaAddToPlaylistViewController& c) override;
    unsigned tagEditorNeedsIndexOfItem(ZeltoMediaTagEditor&, const ns::Ref<ns::Object>& object) override;
    unsigned tagEditornNeedsNumberOfItems(ZeltoMediaTagEditor&) override { return unsigned(tagItems_.size()); }
    ns::Ref<ns::Object> tagEditorQueryPrevious(ZeltoMediaTagEditor& editor) override;
    ns::Ref<ns::Object> tagEditorQueryNext(ZeltoMediaTagEditor& editor) override;
    std::optional<bool> tagEditorCanQueryPrevious(ZeltoMediaTagEditor&) override { return tagItems_.size() > 1; }
    std::optional<bool> tagEditorCanQueryNext(ZeltoMediaTagEditor&) override { return tagItems_.size() > 1; }
    void tagEditorDidClose(ZeltoMediaTagEditor& editor) override;
    std::optional<ns::Ref<ns::Object>> tagEditorQueryItemAtIndex(ZeltoMediaTagEditor&, unsigned index) override;

protected:
    // Each object's shown title, read once per feed: its case-folded form (what
    // searches compare) and its letter section.
    struct TitleEntry {
        std::string title, folded, key;
    };
    const TitleEntry& titleEntry(const Object& object);
    // The trimmed search string case-folded, as the entries are.
    const std::string& foldedSearchString() const { return foldedSearch_; }
    std::optional<ns::IndexPath> cellIndexPath_;
    std::optional<ns::IndexPath> lastSelectedIndexPath_;
    // The search glyph of the index; sections hold an empty placeholder under it.
    static std::string placeholderKey() { return ui::TableViewIndexSearch; }
    static constexpr double kValidationInterval = 0.1;

private:
    const Objects& sectionObjects(int tableSection) const;
    void observe(const char* name, const ns::Value& object, void (ZeltoMediaListController::*handler)(),
                 std::vector<ns::NotificationCenter::Token>& into);
    void buildFooter();
    void leaveEditToolbar();
    void buildEditToolbar();
    void addReloadAnimation();
    void reloadVisibleRows();
    void releaseGlobalSearch();

    bool notificationRegistered_ = false;
    bool firstTimeAppearence_ = false;
    bool searchBarMovedLeft_ = false;
    bool alphabeticalMode_ = false;
    bool selectAllState_ = false;
    ui::BackgroundTaskIdentifier deletingBackgndTaskIdentifier_ = ui::BackgroundTaskInvalid;
    bool isDeletingItems_ = false;
    bool disableEditTagButton_ = false;
    bool hideTabBarInEditMode_ = false;
    bool globalSearchMode_ = false;
    bool disableAlphabeticalMode_ = false;
    bool alreadyPopped_ = false;
    bool hideEditButton_ = false;
    bool noTitleSorting_ = false;
    bool doNotClearCheckbox_ = false;
    std::string searchString_;
    std::optional<ns::IndexPath> lastVisibleIndexPath_;
    std::optional<ns::IndexPath> deleteConfirmationIndexPath_;
    ns::Ref<ZeltoMediaPlaylist> targetPlaylist_;
    ns::Ref<ui::SearchBar> searchBar_;
    Objects allItems_, visibleItems_;
    int mode_ = ZeltoMediaListControllerDefaultMode;
    ns::Ref<ZeltoMediaListController_PopupSupportTableView> tableView_;
    ns::Ref<ZeltoFetchedResultsController> resultsController_;
    ns::Ref<ui::Button> editButton_;
    ns::Ref<ns::Timer> validationTimer_;
    std::map<std::string, Objects> sections_;
    std::vector<std::string> sectionsKeys_;
    std::string lastSearchString_;
    std::map<std::string, std::vector<bool>> selectionChecks_;
    ns::Ref<ui::Toolbar> toolbar_;
    ns::Ref<ui::BarButtonItem> editTagItem_, addToPlaylistItem_, deleteItem_;
    std::vector<ns::NotificationCenter::Token> onceTokens_, viewTokens_;
    Objects tagItems_;
    std::unordered_map<const ns::Object*, TitleEntry> titles_;
    // The feed's title entries by position (null for an object that is not a media
    // item), made by the first search of a feed; they point into titles_.
    std::vector<const TitleEntry*> feedEntries_;
    // The sections of the whole feed, unfiltered: what emptying a search shows again.
    bool fullFeedValid_ = false;
    std::map<std::string, Objects> fullFeedSections_;
    std::vector<std::string> fullFeedKeys_;
    // The companions of the items whose titles were read (the titles live there),
    // held with the entries so that drawing a row reads nothing from the store again.
    Objects heldCompanions_;
    std::string foldedSearch_;
    std::shared_ptr<ZeltoMediaTagEditor> tagEditorController_;
    ns::Ref<ZeltoMediaGlobalSearchController> globalSearchController_;
};
