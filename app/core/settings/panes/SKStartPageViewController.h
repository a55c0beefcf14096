#pragma once
// Chooses the browser's home page: an address typed in, the help start page,
// a blank page or the page the browser shows now.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "core/settings/panes/SKStartPageCell.h"
#include "foundation/Notification.h"
#include "uikit/NavigationController.h"
#include "uikit/TableViewController.h"
#include "uikit/TextField.h"

class SKStartPageViewController : public ui::TableViewController, public ui::TextFieldDelegate {
public:
    SKStartPageViewController();
    ~SKStartPageViewController() override;

    static void pushSKStartPageViewControllerWithNavigationController(const ns::Ref<ui::NavigationController>& nav);
    // The help start page of the maker's server ("/Nuvalk/startpage/" when "S_T_P_T_P" is 2).
    static std::string helpStartPage();

    // [title, address] of the browser's page, as last shown.
    std::vector<std::string> currentStartPageBlock() const;
    void setCurrentStartPageBlock(std::vector<std::string> block);
    ns::Ref<SKStartPageCell> currentStartPageCell() const;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }

    int numberOfSectionsInTableView(ui::TableView&) override { return 3; }
    int numberOfRowsInSection(ui::TableView&, int section) override { return section == 1 ? 2 : 1; }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;

    bool textFieldShouldReturn(ui::TextField& field) override;
    void textFieldDidEndEditing(ui::TextField& field) override;

private:
    mutable std::mutex lock_;
    std::vector<std::string> currentStartPageBlock_;
    ns::Ref<SKStartPageCell> currentStartPageCell_;
    ns::NotificationCenter::Token historyToken_ = 0;
};
