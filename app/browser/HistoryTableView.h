#pragma once
// The older bar's address hint table: every page of the history whose address
// holds the typed text, one row each.
#include <mutex>
#include <optional>
#include <string>

#include "bookmarks/HistoryData.h"
#include "uikit/TableView.h"

class HistoryTableViewDelegate {
public:
    virtual ~HistoryTableViewDelegate() = default;
    virtual void didSelectHistoryTableCellWithUrl(const std::string& url) { (void)url; }
    virtual void historyTableWillBeginDragging() {}
    virtual void historyTableDidEmpty(bool empty) { (void)empty; }
};

class HistoryTableView : public ui::TableView, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    HistoryTableView(const ui::Rect& frame, std::optional<std::string> ID);

    std::string ID();
    void setID(std::optional<std::string> ID);
    const ns::Ref<HistoryData>& historyData() const { return historyData_; }
    const ns::Value::Array& tableData() const { return tableData_; }
    HistoryTableViewDelegate* historyDelegate() const { return delegate_; }
    void setHistoryDelegate(HistoryTableViewDelegate* d) { delegate_ = d; }

    void updateWithString(const std::string& text);
    void reloadData() override;

    int numberOfRowsInSection(ui::TableView&, int) override { return int(tableData_.size()); }
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void scrollViewWillBeginDragging(ui::ScrollView&) override;

private:
    void wire();
    std::mutex lock_;
    std::string ID_;
    ns::Ref<HistoryData> historyData_;
    ns::Value::Array tableData_;
    HistoryTableViewDelegate* delegate_ = nullptr;
    bool wired_ = false;
};
