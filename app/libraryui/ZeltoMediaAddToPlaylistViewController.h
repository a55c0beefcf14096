#pragma once
// The modal screen that adds given items to one of the user's playlists of
// their kind or to a new playlist titled in its field.
#include <string>
#include <vector>

#include "foundation/Notification.h"
#include "uikit/AlertView.h"
#include "uikit/NavigationBar.h"
#include "uikit/NavigationItem.h"
#include "uikit/TableView.h"
#include "uikit/TextField.h"
#include "uikit/ViewController.h"

class ZeltoMediaItem;
class ZeltoMediaPlaylist;
class ZeltoMediaAddToPlaylistViewController;

class ZeltoMediaAddToPlaylistViewControllerDelegate {
public:
    virtual ~ZeltoMediaAddToPlaylistViewControllerDelegate() = default;
    virtual void addToPlaylistControllerDidClose(ZeltoMediaAddToPlaylistViewController&) {}
};

class ZeltoMediaAddToPlaylistViewController : public ui::ViewController,
                                              public ui::TableViewDataSource,
                                              public ui::TableViewDelegate,
                                              public ui::TextFieldDelegate {
public:
    static constexpr unsigned kNoSelection = 4294967295u;

    ZeltoMediaAddToPlaylistViewController();
    ~ZeltoMediaAddToPlaylistViewController() override;

    bool doneActionClicked() const { return doneActionClicked_; }
    const std::vector<ns::Ref<ZeltoMediaItem>>& mediaItems() const { return mediaItems_; }
    void setMediaItems(std::vector<ns::Ref<ZeltoMediaItem>> items) { mediaItems_ = std::move(items); }
    const std::vector<ns::Ref<ZeltoMediaPlaylist>>& playlists() const { return playlists_; }
    unsigned selection() const { return selection_; }
    ZeltoMediaAddToPlaylistViewControllerDelegate* delegate() const { return delegate_.lock().get(); }
    void setDelegate(const ns::Weak<ZeltoMediaAddToPlaylistViewControllerDelegate>& d) { delegate_ = d; }
    const ns::Ref<ui::TextField>& playlistNameTextField() const { return playlistNameTextField_; }
    const ns::Ref<ui::TableViewCell>& playlistNameTableCell() const { return playlistNameTableCell_; }
    const ns::Ref<ui::TableView>& tableView() const { return tableView_; }
    const ns::Ref<ui::NavigationBar>& navigationBar() const { return navigationBar_; }
    const ns::Ref<ui::NavigationItem>& barItem() const { return barItem_; }

    void actionDone();
    void actionCancel();
    void updateDoneButton();
    void updateUI();
    void playlistTextChanged();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewDidLayoutSubviews() override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    unsigned supportedInterfaceOrientations() override { return ui::InterfaceOrientationMaskAll; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    ui::TableViewCellEditingStyle editingStyleForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override { return ip.section() == 1; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;

    void textFieldDidEndEditing(ui::TextField& field) override;
    bool textFieldShouldReturn(ui::TextField& field) override;

private:
    std::string trimmedTitle() const;
    void reloadPlaylistRows();
    void close();

    bool doneActionClicked_ = false;
    ns::Ref<ui::TableViewCell> playlistNameTableCell_;
    ns::Ref<ui::TextField> playlistNameTextField_;
    ns::Ref<ui::TableView> tableView_;
    ns::Ref<ui::NavigationItem> barItem_;
    std::vector<ns::Ref<ZeltoMediaItem>> mediaItems_;
    std::vector<ns::Ref<ZeltoMediaPlaylist>> playlists_;
    unsigned selection_ = kNoSelection;
    ns::Weak<ZeltoMediaAddToPlaylistViewControllerDelegate> delegate_;
    ns::Ref<ui::NavigationBar> navigationBar_;
    ns::NotificationCenter::Token textToken_ = 0;
};
