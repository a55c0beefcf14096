/*
 * Fills a three-section table while text is typed: searches, history pages and a find-on-page row.
 * updateWithString rebuilds both row lists from the stores picked by the ID, asks Google for
 * suggestions when the search rows leave room, reloads, and tells the delegate whether the text
 * was empty. Suggestions arrive through googleSuggestion, which appends to the same list and
 * reloads. Cell and tap methods read the lists by row index, so a change to a list has to be
 * followed by reloadData.
 */
#include "browser/AddressHintTableView.h"

#include "browser/GoogleSuggest.h"
#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "foundation/Notification.h"
#include "uikit/Image.h"
#include "uikit/Label.h"
#include "uikit/TableViewCell.h"

// Both lists start without a filter, cut to kMaxRows. The data source and delegate are not set
// here, since the object has no shared owner yet from which a weak reference could be made; wire
// does it on the first update or reload.
AddressHintTableView::AddressHintTableView(const ui::Rect& frame, std::optional<std::string> ID)
    : ui::TableView(frame), ID_(ID.value_or("")) {
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    historyData_ = HistoryData::dataWithID(ID_);
    historySectionData_ = historyData_->arrayForSubstring(std::nullopt);
    if (historySectionData_.size() > kMaxRows) historySectionData_.resize(kMaxRows);
    searchData_ = SearchData::dataWithID(ID_);
    searchSectionData_ = searchData_->arrayForSubstring(std::nullopt);
    if (searchSectionData_.size() > kMaxRows) searchSectionData_.resize(kMaxRows);
}

// The suggestion callback captures this table as a raw pointer, so a request still under way is
// cancelled before the members go.
AddressHintTableView::~AddressHintTableView() { GoogleSuggest::cancelPreviousSuggest(); }

// Does its work once. updateWithString and reloadData both begin with it, so either may be the
// first call made on the table.
void AddressHintTableView::wire() {
    if (wired_) return;
    wired_ = true;
    auto me = self<AddressHintTableView>();
    setDataSource(ns::Weak<ui::TableViewDataSource>(std::static_pointer_cast<ui::TableViewDataSource>(me)));
    setDelegate(ns::Weak<ui::TableViewDelegate>(std::static_pointer_cast<ui::TableViewDelegate>(me)));
}

// The stores belong to the ID, so both are fetched again before the rows are rebuilt; passing no
// text and a count of 0 also drops the old typed text and the find row.
void AddressHintTableView::setID(std::optional<std::string> ID) {
    ID_ = ID.value_or("");
    historyData_ = HistoryData::dataWithID(ID_);
    searchData_ = SearchData::dataWithID(ID_);
    updateWithString(std::nullopt, 0);
}

void AddressHintTableView::updateWithString(const std::optional<std::string>& text, unsigned onPageSearchCount) {
    wire();
    const std::string typed = text.value_or("");
    auto searches = searchData_->arrayForSubstring(typed);
    // Put in front before the cut to four rows, so the typed text is not the one dropped. The find
    // row in cellForRowAtIndexPath also takes its text from the front of this list.
    if (!typed.empty()) searches.insert(searches.begin(), typed);
    if (searches.size() > kMaxRows) searches.resize(kMaxRows);
    searchSectionData_ = std::move(searches);
    // Suggestions are asked for while at least one row is free. Typed text plus two stored matches
    // makes 3 rows, so a request goes out and one suggestion fits; typed text plus five matches is
    // cut to 4 and no request is made.
    if (searchSectionData_.size() <= 3) {
        auto weak = ns::Weak<ns::Object>(self<AddressHintTableView>());
        GoogleSuggest::googleSuggestForString(text, weak, [this](const std::vector<std::string>& s) { googleSuggestion(s); });
    }
    auto history = historyData_->arrayForSubstring(text && !text->empty() ? text : std::nullopt);
    if (history.size() > kMaxRows) history.resize(kMaxRows);
    historySectionData_ = std::move(history);
    onPageSearchCount_ = onPageSearchCount;
    reloadData();
    if (delegate_) delegate_->addressHintTableDidEmpty(typed.empty());
}

void AddressHintTableView::googleSuggestion(const std::vector<std::string>& suggestions) {
    for (auto& s : suggestions) {
        if (searchSectionData_.size() >= kMaxRows) break;
        searchSectionData_.push_back(s);
    }
    reloadData();
}

void AddressHintTableView::reloadData() {
    wire();
    ui::TableView::reloadData();
    if (BPUtils::isIPad()) ns::NotificationCenter::defaultCenter().post(BROWSERADDRESSHINTTABLERELOADDATA);
}

int AddressHintTableView::numberOfRowsInSection(ui::TableView&, int section) {
    switch (section) {
    case 0: return int(searchSectionData_.size());
    case 1: return int(historySectionData_.size());
    case 2: return onPageSearchCount_ ? 1 : 0;
    }
    return 0;
}

ns::Ref<ui::TableViewCell> AddressHintTableView::cellForRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    if (ip.section() == 0) {
        auto cell = table.dequeueReusableCellWithIdentifier("searchTableCell");
        if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "searchTableCell");
        cell->textLabel()->setText(searchSectionData_.at(std::size_t(ip.row())));
        cell->imageView()->setImage(ui::Image::imageNamed("browser/cell-magnifier"));
        cell->setSeparatorInset(ui::EdgeInsets{0, 15, 0, 0});
        return cell;
    }
    if (ip.section() == 1) {
        auto cell = table.dequeueReusableCellWithIdentifier("historyTableCell");
        if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "historyTableCell");
        const auto& entry = historySectionData_.at(std::size_t(ip.row()));
        cell->textLabel()->setText(entry.at(0).asString());
        cell->detailTextLabel()->setText(entry.at(1).asString());
        return cell;
    }
    auto cell = table.dequeueReusableCellWithIdentifier("searchOnPageTableCell");
    if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "searchOnPageTableCell");
    const std::string first = searchSectionData_.empty() ? "" : searchSectionData_.front();
    cell->textLabel()->setText(ns::localized("Find", "BPBrowser") + " \"" + first + "\"");
    return cell;
}

std::optional<std::string> AddressHintTableView::titleForHeaderInSection(ui::TableView&, int section) {
    switch (section) {
    case 0: return ns::localized("Google Suggestion", "BPBrowser");
    case 1: return ns::localized("History", "BPBrowser");
    case 2: return ns::localized("On This Page", "BPBrowser") + " (" + std::to_string(onPageSearchCount_) + ")";
    }
    return std::nullopt;
}

// A section without rows gets height 0, which keeps its title from standing over nothing.
ui::Float AddressHintTableView::heightForHeaderInSection(ui::TableView& table, int section) {
    return numberOfRowsInSection(table, section) > 0 ? 23 : 0;
}

void AddressHintTableView::didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    if (!delegate_) return;
    // Rows are checked against the current lists, which may have changed since the table drew
    // them; a stale row is ignored.
    if (ip.section() == 0 && std::size_t(ip.row()) < searchSectionData_.size())
        delegate_->didSelectSearchTableCellWithString(searchSectionData_[std::size_t(ip.row())]);
    else if (ip.section() == 1 && std::size_t(ip.row()) < historySectionData_.size())
        delegate_->didSelectHistoryTableCellWithUrl(historySectionData_[std::size_t(ip.row())].at(1).asString());
    else if (ip.section() == 2)
        delegate_->didSelectOnPageSearch();
}

void AddressHintTableView::scrollViewWillBeginDragging(ui::ScrollView&) {
    if (delegate_) delegate_->addressHintTableWillBeginDragging();
}
