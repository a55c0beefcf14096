#include "bookmarks/HistoryViewController.h"

#include <mutex>

#include "bookmarks/Bookmark.h"
#include "bookmarks/BookmarksDelegate.h"
#include "bookmarks/BrowserCurrentUserID.h"
#include "bookmarks/HistoryData.h"
#include "bookmarks/HistoryFolder.h"
#include "core/BPUtils.h"
#include "foundation/Localized.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/TableView.h"
#include "uikit/TableViewCell.h"
#include "uikit/Label.h"
#include "uikit/Toolbar.h"

namespace {

std::mutex& clearerMutex() {
    static std::mutex m;
    return m;
}
std::function<void()>& clearerSlot() {
    static std::function<void()> f;
    return f;
}

std::string text(const char* key) { return ns::localized(key, "BPBrowser"); }

} // namespace

void HistoryViewController::setSearchHistoryClearer(std::function<void()> clearer) {
    std::lock_guard l(clearerMutex());
    clearerSlot() = std::move(clearer);
}

HistoryViewController::HistoryViewController() : ui::TableViewController(ui::TableViewStyle::Plain) {
    node_ = HistoryFolder::folderWithID(BrowserCurrentUserID());
    setTitle(node_->name());
}

void HistoryViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    auto weak = weakSelf<HistoryViewController>();
    closeItem_ = ui::BarButtonItem::withTitle(text("Done"), ui::BarButtonItemStyle::Done, nullptr,
                                              [weak](ns::Object*) {
                                                  if (auto s = weak.lock()) s->close();
                                              });
    navigationItem()->setRightBarButtonItem(closeItem_);
    clearItem_ = ui::BarButtonItem::withTitle(text("Clear"), ui::BarButtonItemStyle::Bordered, nullptr,
                                              [weak](ns::Object*) {
                                                  if (auto s = weak.lock()) s->clear();
                                              });
    setToolbarItems({ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::FlexibleSpace), clearItem_});
    clearItem_->setEnabled(node_->count() > 0);
}

void HistoryViewController::close() {
    if (auto nav = navigationControllerRef()) nav->dismissViewControllerAnimated(true);
    else dismissViewControllerAnimated(true);
}

void HistoryViewController::setToolbarEnabled(bool enabled) {
    if (auto nav = navigationControllerRef())
        if (auto& toolbar = nav->toolbar()) toolbar->setUserInteractionEnabled(enabled);
}

void HistoryViewController::clear() {
    auto sheet = ns::make<ui::ActionSheet>(text("Are you sure you want to clear all history?"),
                                           weakSelf<HistoryViewController>(), text("Cancel"), text("Clear History"));
    setToolbarEnabled(false);
    auto nav = navigationControllerRef();
    if (BPUtils::isIPad() && clearItem_) sheet->showFromBarButtonItem(clearItem_, true);
    else if (nav && nav->toolbar()) sheet->showFromToolbar(nav->toolbar());
    else sheet->showInView(view());
}

void HistoryViewController::didDismissWithButtonIndex(ui::ActionSheet&, int buttonIndex) {
    setToolbarEnabled(true);
    if (buttonIndex != 0) return;  // "Clear History"
    node_->removeAllObjects();
    HistoryData::clearWithID(BrowserCurrentUserID());
    std::function<void()> clearer;
    {
        std::lock_guard l(clearerMutex());
        clearer = clearerSlot();
    }
    if (clearer) clearer();
    tableView()->reloadData();
    if (clearItem_) clearItem_->setEnabled(false);
}

ns::Ref<ns::Object> HistoryViewController::itemAt(const ns::IndexPath& ip) const {
    auto day = ns::cast<Folder>(node_->objectAtIndex(static_cast<std::size_t>(ip.section())));
    return day ? day->objectAtIndex(static_cast<std::size_t>(ip.row())) : nullptr;
}

int HistoryViewController::numberOfSectionsInTableView(ui::TableView&) { return static_cast<int>(node_->count()); }

int HistoryViewController::numberOfRowsInSection(ui::TableView&, int section) {
    auto day = ns::cast<Folder>(node_->objectAtIndex(static_cast<std::size_t>(section)));
    return day ? static_cast<int>(day->count()) : 0;
}

std::optional<std::string> HistoryViewController::titleForHeaderInSection(ui::TableView&, int section) {
    auto day = ns::cast<Folder>(node_->objectAtIndex(static_cast<std::size_t>(section)));
    if (!day) return std::nullopt;
    return day->name();
}

ns::Ref<ui::TableViewCell> HistoryViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                        const ns::IndexPath& ip) {
    static const std::string kIdentifier = "HistoryCell";
    auto cell = table.dequeueReusableCellWithIdentifier(kIdentifier);
    if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, kIdentifier);
    if (auto bookmark = ns::cast<Bookmark>(itemAt(ip))) {
        cell->textLabel()->setText(bookmark->name());
        cell->detailTextLabel()->setText(bookmark->url());
    }
    return cell;
}

void HistoryViewController::didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) {
    auto bookmark = ns::cast<Bookmark>(itemAt(ip));
    if (!bookmark) return;
    if (auto nav = navigationControllerRef())
        if (auto delegate = std::dynamic_pointer_cast<BookmarksDelegate>(nav)) delegate->didSelectBookmarkWithUrl(bookmark->url());
    close();
}
