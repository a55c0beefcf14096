#pragma once
// The content of a hint popover: its view is the hint table it is given.
#include "uikit/TableView.h"
#include "uikit/ViewController.h"

class HistorySearchViewController : public ui::ViewController {
public:
    const ns::Ref<ui::TableView>& tableView() const { return tableView_; }
    void setTableView(const ns::Ref<ui::TableView>& t) { tableView_ = t; }

    // The table becomes the view; without one, a plain view.
    void loadView() override;

private:
    ns::Ref<ui::TableView> tableView_;
};
