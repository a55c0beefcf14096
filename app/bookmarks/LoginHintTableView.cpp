#include "bookmarks/LoginHintTableView.h"

#include "uikit/Color.h"
#include "uikit/Layer.h"
#include "uikit/TableViewCell.h"

void LoginHintTableView::initWithLogins(std::vector<std::string> logins, LoginHintTableViewDelegate* delegate) {
    loginArray_ = std::move(logins);
    hintDelegate_ = delegate;
    layer()->setBorderWidth(1);
    setScrollEnabled(false);
    auto me = std::static_pointer_cast<LoginHintTableView>(shared_from_this());
    setDataSource(ns::Weak<ui::TableViewDataSource>(std::static_pointer_cast<ui::TableViewDataSource>(me)));
    setDelegate(ns::Weak<ui::TableViewDelegate>(std::static_pointer_cast<ui::TableViewDelegate>(me)));
}

void LoginHintTableView::updateWithString(const std::string& text) {
    visibleArray_.clear();
    for (auto& l : loginArray_)
        if (text.empty() || l.rfind(text, 0) == 0) visibleArray_.push_back(l);
    ui::Rect f = frame();
    f.size.height = visibleArray_.size() >= 3 ? 90 : 30 * ui::Float(visibleArray_.size());
    setFrame(f);
    reloadData();
}

int LoginHintTableView::numberOfRowsInSection(ui::TableView&, int) { return int(visibleArray_.size()); }

ns::Ref<ui::TableViewCell> LoginHintTableView::cellForRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    auto cell = tv.dequeueReusableCellWithIdentifier("LoginHintTableCell");
    if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "LoginHintTableCell");
    cell->textLabel()->setTextColor(ui::Color::grayColor());
    cell->textLabel()->setText(visibleArray_[std::size_t(ip.row())]);
    return cell;
}

void LoginHintTableView::didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    if (hintDelegate_ && std::size_t(ip.row()) < visibleArray_.size()) hintDelegate_->didSelectLogin(visibleArray_[std::size_t(ip.row())]);
}
