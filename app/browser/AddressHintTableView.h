/*
 * Declares a table that acts as its own data source and delegate and passes taps on to an
 * AddressHintTableViewDelegate. The owner calls updateWithString as the text changes, and the
 * table keeps the resulting rows in two lists that its data source methods read. Suggestions come
 * back later through googleSuggestion and join the first list.
 */
#pragma once
// The hint table under the combined address and search field: the typed text,
// matching earlier searches and suggestions (at most 4 rows), matching pages of
// the history (at most 4), and a row that finds the text in the page.
#include <optional>
#include <string>
#include <vector>

#include "bookmarks/HistoryData.h"
#include "browser/SearchData.h"
#include "uikit/TableView.h"

// The callbacks have empty bodies, so an implementer overrides just those it needs.
class AddressHintTableViewDelegate {
public:
    virtual ~AddressHintTableViewDelegate() = default;
    virtual void didSelectHistoryTableCellWithUrl(const std::string& url) { (void)url; }
    virtual void didSelectSearchTableCellWithString(const std::string& text) { (void)text; }
    virtual void didSelectOnPageSearch() {}
    // Called at the end of updateWithString, with true when there is no typed text.
    virtual void addressHintTableDidEmpty(bool empty) { (void)empty; }
    virtual void addressHintTableWillBeginDragging() {}
};

// Posted on the iPad after every reload; nothing observes it.
inline constexpr const char* BROWSERADDRESSHINTTABLERELOADDATA = "BROWSERADDRESSHINTTABLERELOADDATA";

class AddressHintTableView : public ui::TableView, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    AddressHintTableView(const ui::Rect& frame, std::optional<std::string> ID);
    ~AddressHintTableView() override;

    const std::string& ID() const { return ID_; }
    void setID(std::optional<std::string> ID);
    const ns::Ref<HistoryData>& historyData() const { return historyData_; }
    const ns::Ref<SearchData>& searchData() const { return searchData_; }
    const std::vector<std::string>& searchSectionData() const { return searchSectionData_; }
    const ns::Value::Array& historySectionData() const { return historySectionData_; }
    unsigned onPageSearchCount() const { return onPageSearchCount_; }
    AddressHintTableViewDelegate* addressHintDelegate() const { return delegate_; }
    // Kept as a plain pointer and not owned: clear it before the delegate goes away.
    void setAddressHintDelegate(AddressHintTableViewDelegate* d) { delegate_ = d; }

    void updateWithString(const std::optional<std::string>& text, unsigned onPageSearchCount);
    void googleSuggestion(const std::vector<std::string>& suggestions);
    void reloadData() override;

    // Constant even when sections are empty: those collapse through a row count of 0 and a header
    // height of 0, so section numbers keep their meaning.
    int numberOfSectionsInTableView(ui::TableView&) override { return 3; }
    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    std::optional<std::string> titleForHeaderInSection(ui::TableView&, int section) override;
    ui::Float heightForHeaderInSection(ui::TableView&, int section) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void scrollViewWillBeginDragging(ui::ScrollView&) override;

    // Applies to the search list and the history list separately. The limit of 3 in
    // updateWithString is this less one and has to change with it.
    static constexpr std::size_t kMaxRows = 4;

private:
    void wire();
    std::string ID_;
    ns::Ref<HistoryData> historyData_;
    ns::Ref<SearchData> searchData_;
    std::vector<std::string> searchSectionData_;
    // Each entry is an array with the shown text at 0 and the address at 1.
    ns::Value::Array historySectionData_;
    unsigned onPageSearchCount_ = 0;
    AddressHintTableViewDelegate* delegate_ = nullptr;
    bool wired_ = false;
};
