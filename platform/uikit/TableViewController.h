#pragma once
// A controller whose view is a table it feeds as data source and delegate. The
// table loads on its first appearance; later appearances clear the selection.
#include "uikit/TableView.h"
#include "uikit/ViewController.h"

namespace ui {

class TableViewController : public ViewController, public TableViewDataSource, public TableViewDelegate {
public:
    explicit TableViewController(TableViewStyle style = TableViewStyle::Plain);

    // Loads the view.
    ns::Ref<TableView> tableView();
    void setTableView(const ns::Ref<TableView>& t);
    bool clearsSelectionOnViewWillAppear() const { return clearsSelection_; }
    void setClearsSelectionOnViewWillAppear(bool on) { clearsSelection_ = on; }
    TableViewStyle tableViewStyle() const { return style_; }

    void loadView() override;
    void viewWillAppear(bool animated) override;
    void setEditing(bool editing, bool animated = false) override;

    int numberOfRowsInSection(TableView&, int) override { return 0; }
    ns::Ref<TableViewCell> cellForRowAtIndexPath(TableView&, const IndexPath&) override { return nullptr; }

private:
    TableViewStyle style_;
    bool clearsSelection_ = true;
    bool appearedOnce_ = false;
};

} // namespace ui
