#pragma once
// The entries of one standard playlist: play an entry (by its position, so a
// repeated item plays the occurrence touched), shuffle-play, reorder and delete
// entries in the edit mode, clear the playlist, delete it, and add songs.
#include "libraryui/ZeltoMediaGlobalSearchController.h"
#include <optional>
#include <string>
#include <vector>

#include "foundation/Notification.h"
#include "libraryui/ZeltoMediaListController_PopupSupportTableView.h"
#include "libraryui/ZeltoMediaPlaylistBaseController.h"
#include "uikit/ActionSheet.h"
#include "uikit/Button.h"
#include "uikit/SearchBar.h"
#include "uikit/TableView.h"

class ZeltoMediaItem;
class ZeltoMediaPlaylist;
class ZeltoMediaPlaylistItem;

class ZeltoMediaPlaylistContentViewController : public ZeltoMediaPlaylistBaseController,
                                                public ui::TableViewDataSource,
                                                public ui::TableViewDelegate,
                                                public ui::SearchBarDelegate,
                                                public ui::ActionSheetDelegate,
                                                public ZeltoMediaListController_PopupSupportTableViewDelegate {
public:
    // The shuffle row's tag designates no entry.
    static constexpr int kShuffleCellTag = -1;

    ZeltoMediaPlaylistContentViewController();
    ~ZeltoMediaPlaylistContentViewController() override;

    const ns::Ref<ZeltoMediaPlaylist>& playlist() const { return playlist_; }
    void setPlaylist(const ns::Ref<ZeltoMediaPlaylist>& playlist);
    void playlistUpdated();
    void update() { update(false); }
    void update(bool animated);
    bool editMode() const { return editMode_; }
    void setEditMode(bool on);
    void actionEnterEditMode();
    void actionLeaveEditMode();
    void addSongs();
    void quitAddSongsMode();
    void actionClearList(const ns::Ref<ui::View>& sender);
    void actionDeleteList(const ns::Ref<ui::View>& sender);
    void actionShuffle();
    void delayedShuffle();
    void play(const ns::Ref<ZeltoMediaItem>& item, unsigned index);
    void actionPlaySong(int tag);
    void back();
    void delayedReloadVisibleRows();
    void playerStateDidChange();
    void cellEnterDeleteConfirmationState(const ns::Notification& n);
    void cellQuitDeleteConfirmationState();
    void actionCancelDeleteConfirmation();

    const std::vector<ns::Ref<ZeltoMediaItem>>& visibleSongs() const { return visibleSongs_; }
    const std::vector<unsigned>& visibleIndexes() const { return visibleIndexes_; }
    const std::string& filter() const { return filter_; }
    const ns::Ref<ZeltoMediaGlobalSearchController>& globalSearchController() const { return globalSearchController_; }
    const ns::Ref<ZeltoMediaListController_PopupSupportTableView>& tableView() const { return tableView_; }
    const ns::Ref<ui::SearchBar>& searchBar() const { return searchBar_; }
    const ns::Ref<ui::Button>& viewModeEditButton() const { return viewModeEditButton_; }
    const ns::Ref<ui::Button>& viewModeClearButton() const { return viewModeClearButton_; }
    const ns::Ref<ui::Button>& viewModeDeleteButton() const { return viewModeDeleteButton_; }
    const ns::Ref<ui::Button>& editModeDoneButton() const { return editModeDoneButton_; }
    const ns::Ref<ui::Button>& shuffleButton() const { return shuffleButton_; }
    const ns::Ref<ZeltoMediaPlaylist>& targetPlaylist() const { return targetPlaylist_; }
    void setTargetPlaylist(const ns::Ref<ZeltoMediaPlaylist>& p) { targetPlaylist_ = p; }
    // The screen shown over this one while songs are added.
    const ns::Ref<ui::ViewController>& addSongsController() const { return addSongsController_; }

    void updateNowPlayingButtonState() override;
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }

    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    ui::Float heightForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    bool canMoveRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    ui::TableViewCellEditingStyle editingStyleForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, const ns::IndexPath& ip) override;
    void moveRowAtIndexPath(ui::TableView&, const ns::IndexPath& from, const ns::IndexPath& to) override;
    ns::IndexPath targetIndexPathForMoveFromRowAtIndexPath(ui::TableView&, const ns::IndexPath& from,
                                                           const ns::IndexPath& proposed) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void didDeselectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void scrollViewWillBeginDragging(ui::ScrollView&) override;
    void scrollViewDidEndDecelerating(ui::ScrollView&) override;

    void textDidChange(ui::SearchBar&, const std::string& text) override;
    void searchBarCancelButtonClicked(ui::SearchBar&) override;
    void searchBarSearchButtonClicked(ui::SearchBar&) override;
    void searchBarTextDidBeginEditing(ui::SearchBar&) override;
    void searchBarTextDidEndEditing(ui::SearchBar&) override;

    void clickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;

    bool needsPopupForCellAtIndexPath(ZQHintTableView&, const ns::IndexPath& ip) override;
    void fillTitle(ZQHintTableView&, std::string& title, std::string& subtitle, const ns::IndexPath& ip) override;

private:
    int firstEntryRow() const { return editMode_ ? 1 : 2; }
    ns::Ref<ui::Button> makeActionButton(const std::string& title, std::function<void()> action);
    void styleRows();
    void configureEntryCell(ui::TableViewCell& cell, unsigned entry);
    bool entryIsPlaying(unsigned entry) const;
    static constexpr int kAddSongsTries = 4;
    void presentAddSongs(int tries);
    void showSheet(const std::string& destructive, const ns::Ref<ui::View>& sender, bool clear);

    std::vector<ns::Ref<ZeltoMediaItem>> visibleSongs_;
    bool editMode_ = false;
    ns::Weak<ui::ActionSheet> clearListActionSheet_, deleteListActionSheet_;
    bool firstTimeAppearence_ = false;
    std::string filter_;
    ns::Ref<ZeltoMediaGlobalSearchController> globalSearchController_;
    ns::Ref<ZeltoMediaPlaylist> playlist_;
    ns::Ref<ZeltoMediaListController_PopupSupportTableView> tableView_;
    ns::Ref<ui::TableViewCell> viewModeActionsTableViewCell_, editModeActionsTableViewCell_, shuffleTableViewCell_;
    ns::Ref<ui::Button> viewModeEditButton_, viewModeClearButton_, viewModeDeleteButton_, editModeDoneButton_;
    ns::Ref<ui::SearchBar> searchBar_;
    ns::Ref<ui::Button> shuffleButton_;
    std::vector<ns::Ref<ZeltoMediaItem>> items_;
    std::vector<ns::Ref<ZeltoMediaPlaylistItem>> bridgeItems_;
    ns::Ref<ZeltoMediaPlaylist> targetPlaylist_;
    std::optional<ns::IndexPath> deleteConfirmationIndexPath_;
    std::vector<unsigned> visibleIndexes_;
    ns::Ref<ui::ViewController> addSongsController_;
    ns::NotificationCenter::Token playlistToken_ = 0, quitToken_ = 0;
    std::vector<ns::NotificationCenter::Token> tokens_;
    ns::Ref<ns::Timer> reloadTimer_;
    bool shufflePending_ = false;
};
