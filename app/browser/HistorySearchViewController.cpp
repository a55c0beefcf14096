#include "browser/HistorySearchViewController.h"

void HistorySearchViewController::loadView() {
    if (tableView_) setView(tableView_);
    else ui::ViewController::loadView();
}
