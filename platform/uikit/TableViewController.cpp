#include "uikit/TableViewController.h"

#include "uikit/Screen.h"

namespace ui {

TableViewController::TableViewController(TableViewStyle style) : style_(style) {}

void TableViewController::loadView() {
    auto t = ns::make<TableView>(Screen::mainScreen()->applicationFrame(), style_);
    t->setAutoresizingMask(ViewAutoresizingFlexibleWidth | ViewAutoresizingFlexibleHeight);
    setTableView(t);
}

ns::Ref<TableView> TableViewController::tableView() { return std::dynamic_pointer_cast<TableView>(view()); }

void TableViewController::setTableView(const ns::Ref<TableView>& t) {
    if (t) {
        auto self = std::static_pointer_cast<TableViewController>(shared_from_this());
        t->setDataSource(std::static_pointer_cast<TableViewDataSource>(self));
        t->setDelegate(std::static_pointer_cast<TableViewDelegate>(self));
    }
    setView(t);
}

void TableViewController::viewWillAppear(bool animated) {
    ViewController::viewWillAppear(animated);
    auto t = std::dynamic_pointer_cast<TableView>(view());
    if (!t) return;
    if (!appearedOnce_) {
        appearedOnce_ = true;
        if (!t->hasLoadedData()) t->reloadData();
    } else if (clearsSelection_) {
        for (auto& ip : t->indexPathsForSelectedRows()) t->deselectRowAtIndexPath(ip, animated);
    }
}

void TableViewController::setEditing(bool editing, bool animated) {
    ViewController::setEditing(editing, animated);
    if (auto t = std::dynamic_pointer_cast<TableView>(view())) t->setEditing(editing, animated);
}

} // namespace ui
