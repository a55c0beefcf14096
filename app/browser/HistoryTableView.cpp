#include "browser/HistoryTableView.h"

#include "uikit/Label.h"
#include "uikit/TableViewCell.h"

HistoryTableView::HistoryTableView(const ui::Rect& frame, std::optional<std::string> ID)
    : ui::TableView(frame), ID_(ID.value_or("")) {
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    historyData_ = HistoryData::dataWithID(ID_);
    tableData_ = historyData_->arrayForSubstring(std::nullopt);
}

void HistoryTableView::wire() {
    if (wired_) return;
    wired_ = true;
    auto me = self<HistoryTableView>();
    setDataSource(ns::Weak<ui::TableViewDataSource>(std::static_pointer_cast<ui::TableViewDataSource>(me)));
    setDelegate(ns::Weak<ui::TableViewDelegate>(std::static_pointer_cast<ui::TableViewDelegate>(me)));
}

std::string HistoryTableView::ID() {
    std::lock_guard l(lock_);
    return ID_;
}

void HistoryTableView::setID(std::optional<std::string> ID) {
    {
        std::lock_guard l(lock_);
        ID_ = ID.value_or("");
        historyData_ = HistoryData::dataWithID(ID_);
    }
    tableData_ = historyData_->arrayForSubstring(std::nullopt);
    reloadData();
}

void HistoryTableView::updateWithString(const std::string& text) {
    tableData_ = historyData_->arrayForSubstring(text.empty() ? std::nullopt : std::optional<std::string>(text));
    reloadData();
    if (delegate_) delegate_->historyTableDidEmpty(tableData_.empty());
}

void HistoryTableView::reloadData() {
    wire();
    ui::TableView::reloadData();
}

ns::Ref<ui::TableViewCell> HistoryTableView::cellForRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier("historyTableCell");
    if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "historyTableCell");
    const auto& entry = tableData_.at(std::size_t(ip.row()));
    cell->textLabel()->setText(entry.at(0).asString());
    cell->detailTextLabel()->setText(entry.at(1).asString());
    return cell;
}

void HistoryTableView::didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    if (delegate_ && std::size_t(ip.row()) < tableData_.size())
        delegate_->didSelectHistoryTableCellWithUrl(tableData_[std::size_t(ip.row())].at(1).asString());
}

void HistoryTableView::scrollViewWillBeginDragging(ui::ScrollView&) {
    if (delegate_) delegate_->historyTableWillBeginDragging();
}
