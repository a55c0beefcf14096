#pragma once
// The root screen of the Playlists tab: an "Add Playlist" row, the smart audio
// and video playlists and the user's own playlists. Playlists are made,
// renamed, deleted (swipe) and opened here: a smart one read-only in the items
// screen, a standard one in the playlist content screen. With a target
// playlist (add mode) it offers the other playlists of the target's kind as
// sources of songs.
#include "libraryui/ZeltoMediaGlobalSearchController.h"
#include <optional>
#include <string>
#include <vector>

#include "foundation/Notification.h"
#include "uikit/ActionSheet.h"
#include "uikit/AlertView.h"
#include "uikit/SearchBar.h"
#include "uikit/TableViewController.h"

class ZeltoMediaPlaylist;

inline constexpr const char* ZeltoMediaPlaylistsViewControllerDidCreatePlaylistNotification =
    "ZeltoMediaPlaylistsViewControllerDidCreatePlaylistNotification";
inline constexpr const char* ZeltoMediaPlaylistsViewControllerPlaylistKey = "ZeltoMediaPlaylistsViewControllerPlaylistKey";

class ZeltoMediaPlaylistsViewController : public ui::TableViewController,
                                          public ui::SearchBarDelegate,
                                          public ui::AlertViewDelegate,
                                          public ui::ActionSheetDelegate {
public:
    using Playlists = std::vector<ns::Ref<ZeltoMediaPlaylist>>;
    static constexpr int kRenameAlertTag = 39999;

    ZeltoMediaPlaylistsViewController();
    ~ZeltoMediaPlaylistsViewController() override;

    static void setDisableAudioSupport(bool on);
    static bool disableAudioSupport();

    const ns::Ref<ZeltoMediaPlaylist>& targetPlaylist() const { return targetPlaylist_; }
    void setTargetPlaylist(const ns::Ref<ZeltoMediaPlaylist>& p) { targetPlaylist_ = p; }
    const std::string& filter() const { return filter_; }
    const ns::Ref<ZeltoMediaGlobalSearchController>& globalSearchController() const { return globalSearchController_; }
    void setFilter(const std::string& f);
    void reload();
    void updateNowPlayingButtonState();
    void actionShowPlayer();
    void actionDoneAddSongs();
    void renamePlaylist(int tag);
    void addPlayList(const std::string& title, unsigned kind);
    void showAddSheet();
    void errorWhileAddingTitle(const std::string& message);
    static int capitalizationTypeSetting();
    void cellEnterDeleteConfirmationState(const ns::Notification& n);
    void cellQuitDeleteConfirmationState();
    void actionCancelDeleteConfirmation();

    const Playlists& smartAudioPlaylists() const { return smartAudio_; }
    const Playlists& smartVideoPlaylists() const { return smartVideo_; }
    const Playlists& standardPlaylists() const { return standard_; }
    const ns::Ref<ui::SearchBar>& searchBar() const { return searchBar_; }
    const ns::Ref<ZeltoMediaPlaylist>& itemToRename() const { return itemToRename_; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidUnload() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 4; }
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ui::TableViewCellEditingStyle editingStyleForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    bool canMoveRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override { return false; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, const ns::IndexPath& ip) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    ui::Float heightForRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override { return 46; }

    void textDidChange(ui::SearchBar&, const std::string& text) override;
    void searchBarCancelButtonClicked(ui::SearchBar&) override;
    void searchBarSearchButtonClicked(ui::SearchBar&) override;
    void searchBarTextDidBeginEditing(ui::SearchBar&) override;
    void searchBarTextDidEndEditing(ui::SearchBar&) override;
    void scrollViewWillBeginDragging(ui::ScrollView&) override;
    void scrollViewDidEndDecelerating(ui::ScrollView&) override;

    void clickedButtonAtIndex(ui::AlertView& alert, int index) override;
    void alertViewCancel(ui::AlertView& alert) override;
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;

private:
    void showTitleAlert(const std::string& title, unsigned kind, int tag);
    void createPlaylist(const std::string& title, unsigned kind);
    const Playlists& sectionList(int section) const;

    ns::Weak<ui::AlertView> addPlaylistErrorAlertView_;
    ns::Weak<ui::AlertView> addPlaylistAlertView_;
    ns::Weak<ui::ActionSheet> addPlaylistActionSheet_;
    std::string lastTitleValue_;
    bool firstTimeAppearence_ = false;
    ns::Ref<ZeltoMediaPlaylist> itemToRename_;
    std::optional<ns::IndexPath> lastSelectedIndexPath_;
    std::optional<ns::IndexPath> deleteConfirmationIndexPath_;
    ns::Ref<ui::SearchBar> searchBar_;
    std::string filter_;
    ns::Ref<ZeltoMediaGlobalSearchController> globalSearchController_;
    Playlists smartAudio_, smartVideo_, standard_;
    ns::Ref<ZeltoMediaPlaylist> targetPlaylist_;
    std::string lastSearchString_;
    std::vector<ns::NotificationCenter::Token> tokens_;
};
