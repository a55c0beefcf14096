#pragma once
// The list behind a tab bar's More item: one row per controller that has no slot
// on the bar, and an Edit button that opens the customizing sheet. It is its
// table's data source and delegate; choosing a row shows that controller.
#include "uikit/TableView.h"
#include "uikit/ViewController.h"

namespace ui {

class TabBarController;

class MoreListController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit MoreListController(TabBarController* owner);

    ns::Ref<TableView> tableView();
    void reload();

    void loadView() override;
    void viewWillAppear(bool animated) override;
    int numberOfRowsInSection(TableView& tv, int section) override;
    ns::Ref<TableViewCell> cellForRowAtIndexPath(TableView& tv, const IndexPath& ip) override;
    void didSelectRowAtIndexPath(TableView& tv, const IndexPath& ip) override;

private:
    TabBarController* owner() const;
    void updateEditButton();
    ns::Weak<ViewController> owner_;
};

} // namespace ui
