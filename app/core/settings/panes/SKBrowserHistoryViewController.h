#pragma once
// Lists the current user's browsing history, newest first, and clears it
// together with the search history and the saved tabs.
#include <cstddef>
#include <mutex>

#include "foundation/Notification.h"
#include "uikit/ActionSheet.h"
#include "uikit/NavigationController.h"
#include "uikit/TableViewController.h"

class SKBrowserHistoryViewController : public ui::TableViewController, public ui::ActionSheetDelegate {
public:
    SKBrowserHistoryViewController();
    ~SKBrowserHistoryViewController() override;

    static void pushSKBrowserHistoryViewControllerWithNavigationController(const ns::Ref<ui::NavigationController>& nav);

    // The number of history rows shown.
    std::size_t historyData() const;
    ns::Ref<ui::TableViewCell> clearCell() const;
    void clearHistoryAction();
    void historyUpdated(const ns::Notification& n);

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation o, double duration) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 2; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    bool canEditRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override { return ip.section() == 1; }
    bool canMoveRowAtIndexPath(ui::TableView&, const ns::IndexPath&) override { return false; }
    void commitEditingStyle(ui::TableView&, ui::TableViewCellEditingStyle style, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;

    void clickedButtonAtIndex(ui::ActionSheet& sheet, int index) override;

private:
    mutable std::mutex lock_;
    // What the rows show: the store's count when last read.
    std::size_t historyCount_ = 0;
    ns::Ref<ui::TableViewCell> clearCell_;
    ns::NotificationCenter::Token historyToken_ = 0;
};
