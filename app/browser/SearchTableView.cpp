#include "browser/SearchTableView.h"

#include "browser/GoogleSuggest.h"
#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "uikit/Application.h"
#include "uikit/Color.h"
#include "uikit/Font.h"
#include "uikit/Image.h"
#include "uikit/Keyboard.h"
#include "uikit/Orientation.h"
#include "uikit/TableViewCell.h"

namespace {
constexpr ui::Float kFooterHeight = 23;
}

SearchTableView::SearchTableView(const ui::Rect& frame, std::optional<std::string> ID)
    : ui::TableView(frame), ID_(ID.value_or("")) {
    setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight);
    searchData_ = SearchData::dataWithID(ID_);
    searchArray_ = searchData_->arrayForSubstring(std::nullopt);
    const ui::Float w = frame.size.width;
    footerView_ = ns::make<ui::View>(ui::Rect(0, 0, w, kFooterHeight));
    footerView_->setBackgroundColor(ui::Color::clearColor());
    footerView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    moovableView_ = ns::make<ui::ImageView>(ui::Rect(0, 0, w, kFooterHeight));
    moovableView_->setImage(ui::Image::imageNamed("tableView/plain/section-footer-background"));
    moovableView_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    footerView_->addSubview(moovableView_);
    footerLabel_ = ns::make<ui::Label>(ui::Rect(12, 0, w - 15, kFooterHeight));
    footerLabel_->setBackgroundColor(ui::Color::clearColor());
    footerLabel_->setAutoresizingMask(ui::ViewAutoresizingFlexibleWidth);
    footerLabel_->setTextColor(ui::Color::whiteColor());
    footerLabel_->setFont(ui::Font::boldSystemFontOfSize(18));
    footerLabel_->setShadowColor(ui::Color::grayColor());
    footerLabel_->setShadowOffset(ui::Size{0, 1});
    moovableView_->addSubview(footerLabel_);
    bottomFooterView_ = ns::make<ui::View>(ui::Rect(0, 0, w, 44));
    bottomFooterView_->setBackgroundColor(ui::Color::clearColor());
    bottomFooterView_->setOpaque(false);
}

SearchTableView::~SearchTableView() {
    GoogleSuggest::cancelPreviousSuggest();
    for (auto& o : observers_) ns::NotificationCenter::defaultCenter().removeObserver(o);
}

void SearchTableView::wire() {
    if (wired_) return;
    wired_ = true;
    auto me = self<SearchTableView>();
    setDataSource(ns::Weak<ui::TableViewDataSource>(std::static_pointer_cast<ui::TableViewDataSource>(me)));
    setDelegate(ns::Weak<ui::TableViewDelegate>(std::static_pointer_cast<ui::TableViewDelegate>(me)));
    if (BPUtils::isIPad()) return;
    ns::Weak<SearchTableView> weak = me;
    auto& center = ns::NotificationCenter::defaultCenter();
    for (bool show : {true, false})
        observers_.push_back(center.addObserver(
            show ? ui::KeyboardWillShowNotification : ui::KeyboardWillHideNotification, ns::Value(),
            [weak, show](const ns::Notification& n) {
                if (auto t = weak.lock())
                    t->keyboardNotification(show, n.userInfo[ui::KeyboardAnimationDurationUserInfoKey].asDouble());
            }));
}

std::string SearchTableView::ID() {
    std::lock_guard l(lock_);
    return ID_;
}

void SearchTableView::setID(std::optional<std::string> ID) {
    {
        std::lock_guard l(lock_);
        ID_ = ID.value_or("");
        searchData_ = SearchData::dataWithID(ID_);
    }
    searchArray_ = searchData_->arrayForSubstring(std::nullopt);
    reloadData();
}

void SearchTableView::updateWithString(const std::string& text, unsigned onPageSearchCount) {
    wire();
    onPageSearchCount_ = onPageSearchCount;
    searchString_ = text;
    searchArray_ = searchData_->arrayForSubstring(text);
    if (!text.empty()) {
        auto weak = ns::Weak<ns::Object>(self<SearchTableView>());
        GoogleSuggest::googleSuggestForString(text, weak, [this](const std::vector<std::string>& s) { isNewGoogleData(s); });
    } else {
        googleArray_.clear();
    }
    reloadData();
}

void SearchTableView::isNewGoogleData(const std::vector<std::string>& suggestions) {
    googleArray_ = suggestions;
    reloadData();
}

void SearchTableView::reloadData() {
    wire();
    footerLabel_->setText(ns::localized("On This Page", "BPBrowser") + " (" + std::to_string(onPageSearchCount_) + ")");
    ui::TableView::reloadData();
    if (BPUtils::isIPad()) ns::NotificationCenter::defaultCenter().post(BROWSERSEARCHTABLERELOADDATA);
}

int SearchTableView::numberOfRowsInSection(ui::TableView&, int section) {
    switch (section) {
    case 0: return int(searchArray_.size());
    case 1: return int(googleArray_.size());
    case 2: return onPageSearchCount_ ? 1 : 0;
    }
    return 0;
}

ns::Ref<ui::TableViewCell> SearchTableView::cellForRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier("searchTableCell");
    if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "searchTableCell");
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::Blue);
    const auto row = std::size_t(ip.row());
    if (ip.section() == 0) cell->textLabel()->setText(searchArray_.at(row));
    else if (ip.section() == 1) cell->textLabel()->setText(googleArray_.at(row));
    else cell->textLabel()->setText(ns::localized("Find", "BPBrowser") + " \"" + searchString_ + "\"");
    return cell;
}

std::optional<std::string> SearchTableView::titleForHeaderInSection(ui::TableView&, int section) {
    if (section == 0) return ns::localized("Recent Searches", "BPBrowser");
    if (section == 1) return ns::localized("Google Suggestion", "BPBrowser");
    return std::nullopt;
}

ui::Float SearchTableView::heightForHeaderInSection(ui::TableView& table, int section) {
    return section < 2 && BPUtils::isIPad() && numberOfRowsInSection(table, section) > 0 ? 23 : 0;
}

ui::Float SearchTableView::heightForFooterInSection(ui::TableView&, int section) {
    if (section == 1) return searchString_.empty() ? 0 : kFooterHeight;
    if (section == 2) return BPUtils::isIPad() ? 0 : 44;
    return 0;
}

ns::Ref<ui::View> SearchTableView::viewForFooterInSection(ui::TableView&, int section) {
    if (section == 1) return footerView_;
    if (section == 2) return bottomFooterView_;
    return nullptr;
}

void SearchTableView::didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    if (!delegate_) return;
    const auto row = std::size_t(ip.row());
    if (ip.section() == 0 && row < searchArray_.size()) delegate_->didSelectSearchTableCellWithString(searchArray_[row]);
    else if (ip.section() == 1 && row < googleArray_.size()) delegate_->didSelectSearchTableCellWithString(googleArray_[row]);
    else if (ip.section() == 2) delegate_->didSelectOnPageSearch();
}

void SearchTableView::scrollViewWillBeginDragging(ui::ScrollView&) {
    if (delegate_) delegate_->searchTableWillBeginDragging();
}

void SearchTableView::layoutSubviews() {
    ui::TableView::layoutSubviews();
    // The footer's frame moves with the rows.
    fixFooterPosition();
}

void SearchTableView::keyboardNotification(bool visible, double duration) {
    isVisibleKeyboard_ = visible;
    ui::View::animateWithDuration(duration, [this] { fixFooterPosition(); });
}

void SearchTableView::fixFooterPosition() {
    ui::Rect m = moovableView_->frame();
    m.origin.y = 0;
    if (isVisibleKeyboard_) {
        const ui::Float keyboard = ui::isPortrait(ui::Application::sharedApplication()->statusBarOrientation()) ? 216 : 162;
        // Where the footer lies among the rows, shown or scrolled away.
        const ui::Float bottom = rectForFooterInSection(1).origin.y + kFooterHeight;
        const ui::Float overlap = bottom - contentOffset().y - (frame().size.height + 49 - keyboard);
        if (overlap > 0) m.origin.y = -overlap;
    }
    if (m.origin.y != moovableView_->frame().origin.y) moovableView_->setFrame(m);
}
