#pragma once
// The back side of the player screen: the player's list in order, with row
// numbers, durations, the now-playing mark and broken-file marks; a tapped row
// plays.
#include <vector>

#include "foundation/Notification.h"
#include "playerscreen/ZeltoMediaPlayerBaseView.h"
#include "uikit/ImageView.h"
#include "uikit/TableView.h"

class ZeltoMediaPlayerPlaylistView : public ZeltoMediaPlayerBaseView,
                                     public ui::TableViewDataSource,
                                     public ui::TableViewDelegate {
public:
    // initWithFrame:controller: (the observations need the view's own reference).
    static ns::Ref<ZeltoMediaPlayerPlaylistView> create(const ui::Rect& frame, ZeltoMediaPlayerController* controller);
    ZeltoMediaPlayerPlaylistView(const ui::Rect& frame, ZeltoMediaPlayerController* controller);
    ~ZeltoMediaPlayerPlaylistView() override;

    void updateUiBeforeShow() { updateUI_ZeltoMediaPlayerPlaylistView(); }
    void updateUI_ZeltoMediaPlayerPlaylistView();
    const ns::Ref<ui::TableView>& tableView() const { return tableView_; }
    void layoutSubviews() override;

    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) override;
    void willDisplayCell(ui::TableView& tv, ui::TableViewCell& cell, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) override;

private:
    void setupTableView();
    void reloadWithTransition();
    bool showing() const;

    ns::Ref<ui::ImageView> backImageView_;
    ns::Ref<ui::View> someFakeViewToFixBugWhereTableViewDidNotScroll;
    ns::Ref<ui::TableView> tableView_;
    std::vector<ns::NotificationCenter::Token> tokens_;
};
