#include "core/settings/panes/SKBrowserHistoryViewController.h"

#include "core/categories/UIActionSheet+category.h"
#include "core/settings/panes/SKBrowserViewController.h"
#include "foundation/Localized.h"
#include "foundation/Perform.h"
#include "uikit/Device.h"
#include "uikit/Font.h"
#include "uikit/TableView.h"

namespace {

std::string T(const std::string& key) { return ns::localized(key, "Trovane"); }

constexpr const char* kHistoryUpdated = "BPBrowserHistoryUpdated";

ns::Ref<SKBrowserViewController::Services> services() { return SKBrowserViewController::Services::shared(); }

} // namespace

SKBrowserHistoryViewController::SKBrowserHistoryViewController()
    : ui::TableViewController(ui::TableViewStyle::Grouped) {}

SKBrowserHistoryViewController::~SKBrowserHistoryViewController() {
    if (historyToken_) ns::NotificationCenter::defaultCenter().removeObserver(historyToken_);
}

void SKBrowserHistoryViewController::pushSKBrowserHistoryViewControllerWithNavigationController(
    const ns::Ref<ui::NavigationController>& nav) {
    if (nav) nav->pushViewController(ns::make<SKBrowserHistoryViewController>(), true);
}

std::size_t SKBrowserHistoryViewController::historyData() const {
    std::lock_guard l(lock_);
    return historyCount_;
}

ns::Ref<ui::TableViewCell> SKBrowserHistoryViewController::clearCell() const {
    std::lock_guard l(lock_);
    return clearCell_;
}

void SKBrowserHistoryViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    setTitle(T("Browser History"));
    auto cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "ClearHistoryCell");
    cell->textLabel()->setText(T("Clear History"));
    cell->textLabel()->setTextAlignment(ui::TextAlignment::Center);
    std::lock_guard l(lock_);
    clearCell_ = cell;
}

void SKBrowserHistoryViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    if (!historyToken_) {
        ns::Weak<SKBrowserHistoryViewController> weak = self<SKBrowserHistoryViewController>();
        historyToken_ = ns::NotificationCenter::defaultCenter().addObserver(
            kHistoryUpdated, ns::Value(), [weak](const ns::Notification& n) {
                if (auto s = weak.lock()) s->historyUpdated(n);
            });
    }
    {
        std::lock_guard l(lock_);
        historyCount_ = services()->historyCount();
    }
    tableView()->reloadData();
}

void SKBrowserHistoryViewController::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    if (historyToken_) ns::NotificationCenter::defaultCenter().removeObserver(historyToken_);
    historyToken_ = 0;
}

void SKBrowserHistoryViewController::historyUpdated(const ns::Notification& n) {
    std::size_t before = historyData();
    std::size_t now = services()->historyCount();
    {
        std::lock_guard l(lock_);
        historyCount_ = now;
    }
    std::string action = n.userInfo["action"].asString();
    auto top = ns::IndexPath::indexPathForRow(0, 1);
    if (action == "append") {
        if (now == before + 1) tableView()->insertRowsAtIndexPaths({top}, ui::TableViewRowAnimation::Fade);
        else tableView()->reloadSections({1}, ui::TableViewRowAnimation::None);
        return;
    }
    auto from = n.userInfo["fromIndex"];
    if (now == before && from.isNumber() && from.asInt() >= 0 && std::size_t(from.asInt()) < now)
        tableView()->moveRowAtIndexPath(ns::IndexPath::indexPathForRow(int(from.asInt()), 1), top);
    else tableView()->reloadSections({1}, ui::TableViewRowAnimation::None);
}

int SKBrowserHistoryViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return section == 0 ? 1 : static_cast<int>(historyData());
}

ns::Ref<ui::TableViewCell> SKBrowserHistoryViewController::cellForRowAtIndexPath(ui::TableView& tv,
                                                                                 const ns::IndexPath& ip) {
    if (ip.section() == 0) return clearCell();
    auto cell = tv.dequeueReusableCellWithIdentifier("BrowserHistoryCell");
    if (!cell) {
        cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "BrowserHistoryCell");
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        cell->textLabel()->setFont(ui::Font::boldSystemFontOfSize(18));
        cell->detailTextLabel()->setFont(ui::Font::systemFontOfSize(14));
    }
    ns::Value entry = services()->historyEntryAtIndex(static_cast<std::size_t>(ip.row()));
    cell->textLabel()->setText(entry.isArray() && entry.asArray().size() > 0 ? entry.asArray()[0].asString() : "");
    cell->detailTextLabel()->setText(entry.isArray() && entry.asArray().size() > 1 ? entry.asArray()[1].asString() : "");
    cell->setAccessoryType(ui::TableViewCellAccessoryType::None);
    return cell;
}

void SKBrowserHistoryViewController::commitEditingStyle(ui::TableView& tv, ui::TableViewCellEditingStyle style,
                                                        const ns::IndexPath& ip) {
    if (style != ui::TableViewCellEditingStyle::Delete || ip.section() != 1) return;
    // The store posts nothing for a removal: the count follows here.
    services()->removeHistoryAtIndex(static_cast<std::size_t>(ip.row()));
    {
        std::lock_guard l(lock_);
        historyCount_ = services()->historyCount();
    }
    tv.deleteRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Fade);
}

void SKBrowserHistoryViewController::didSelectRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    if (ip.section() != 0) return;
    tv.deselectRowAtIndexPath(ip, true);
    clearHistoryAction();
}

void SKBrowserHistoryViewController::clearHistoryAction() {
    bool pad = ui::Device::currentDevice()->isPad();
    auto sheet = ns::make<ui::ActionSheet>(pad ? "" : T("Are you sure you want to clear all history?"),
                                           ns::Weak<ui::ActionSheetDelegate>(self<SKBrowserHistoryViewController>()),
                                           T("Cancel"), T("Clear History"));
    SKBrowserShowSheet(sheet, *this, ns::IndexPath::indexPathForRow(0, 0));
}

void SKBrowserHistoryViewController::clickedButtonAtIndex(ui::ActionSheet& sheet, int index) {
    if (index == sheet.destructiveButtonIndex()) {
        auto s = services();
        s->clearUrlHistory();
        s->clearGoogleHistory();
        s->clearTabsHistory();
    }
    {
        std::lock_guard l(lock_);
        historyCount_ = services()->historyCount();
    }
    tableView()->reloadData();
}

void SKBrowserHistoryViewController::willAnimateRotationToInterfaceOrientation(ui::InterfaceOrientation o,
                                                                                double duration) {
    ui::TableViewController::willAnimateRotationToInterfaceOrientation(o, duration);
    auto sheet = UIActionSheetCategory::visibleActionSheet();
    if (!sheet || !sheet->isVisible()) return;
    sheet->dismissWithClickedButtonIndex(1, false);
    auto keep = self<SKBrowserHistoryViewController>();
    ns::performSelector(this, "clearHistoryAction", duration, [keep] { keep->clearHistoryAction(); });
}
