#pragma once
// The Downloads tab: the queue as a table, newest first, each row a
// BPDownloadCell following its download. Tapping a row offers what fits the
// download's status (Delete; Delete, Restart, Continue), a swipe deletes it, and
// "Clear" removes all or the inactive downloads.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "downloads/logic/BPDownload.h"
#include "foundation/Notification.h"
#include "uikit/ActionSheet.h"
#include "uikit/AlertView.h"
#include "uikit/BarButtonItem.h"
#include "uikit/TableView.h"
#include "uikit/ViewController.h"

class BPDownloadsViewController : public ui::ViewController,
                                  public ui::TableViewDataSource,
                                  public ui::TableViewDelegate,
                                  public ui::ActionSheetDelegate,
                                  public ui::AlertViewDelegate {
public:
    BPDownloadsViewController();
    ~BPDownloadsViewController() override;

    void loadView() override;
    void viewDidLoad() override;
    void viewDidUnload() override;
    void viewWillAppear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    void updateNotify(const ns::Notification& n);
    void didEnterBackgroundNotification(const ns::Notification& n);
    void navigationButtonClearPressed(ns::Object* sender);
    void askDeleteDownload();
    void showIPhoneActionSheet(const ns::Ref<ui::ActionSheet>& sheet, const ns::Ref<ui::ViewController>& from,
                               ui::ActionSheetStyle style);

    // --- table ---
    int numberOfSectionsInTableView(ui::TableView&) override { return 1; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, const ns::IndexPath& ip) override;
    void willDisplayCell(ui::TableView&, ui::TableViewCell&, const ns::IndexPath&) override {}
    ui::Float heightForRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override;

    // --- sheets ---
    void clickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;
    using ui::AlertViewDelegate::clickedButtonAtIndex;
    void didDismissWithButtonIndex(ui::ActionSheet& sheet, int index) override;
    // An alert tagged 1 closed by another button than Cancel deletes the sheet's download.
    void didDismissWithButtonIndex(ui::AlertView& alert, int index) override;

    const ns::Ref<ui::TableView>& tableView() const { return tableView_; }
    const ns::Ref<ui::BarButtonItem>& clearBarButton() const { return clearBarButton_; }
    BPDownload* downloadForActionSheet() const { return downloadForActionSheet_.lock().get(); }
    const ns::Ref<ui::ActionSheet>& currentActionSheet() const { return currentActionSheet_; }

private:
    struct SheetItem {
        std::string title;
        std::function<void()> action;
    };
    // A sheet whose buttons run blocks: others in order, then the destructive
    // one, then Cancel. The dismissal block runs once, whichever button closed it.
    ns::Ref<ui::ActionSheet> makeSheet(const std::string& title, std::vector<SheetItem> others,
                                       std::optional<SheetItem> destructive, std::function<void()> dismissal,
                                       bool destructiveFirst);
    void showRowSheet(const ns::Ref<BPDownload>& download, const ns::IndexPath& ip);
    void updateClearButton();
    void detachAllDelegates();

    ns::Ref<ui::TableView> tableView_;
    ns::Ref<ui::BarButtonItem> clearBarButton_;
    ns::Weak<BPDownload> downloadForActionSheet_;
    ns::Ref<ui::ActionSheet> currentActionSheet_;

    struct SheetActions {
        std::vector<std::function<void()>> byIndex;
        std::function<void()> dismissal;
        ns::IndexPath row = ns::IndexPath{0, 0};
        bool isRowSheet = false;
    };
    std::map<const ui::ActionSheet*, SheetActions> sheetActions_;
    std::vector<ns::NotificationCenter::Token> tokens_;
    ns::NotificationCenter::Token orientationToken_ = 0;
};
