#include "core/settings/panes/SKStartPageViewController.h"

#include "core/ZQServiceHosts.h"
#include "core/settings/MDSettings.h"
#include "core/settings/panes/SKBrowserViewController.h"
#include "foundation/Localized.h"
#include "foundation/UserDefaults.h"
#include "uikit/TableView.h"

namespace {

std::string T(const std::string& key) { return ns::localized(key, "Trovane"); }

// Posted by the browser's history store, which lives above this library.
constexpr const char* kHistoryUpdated = "BPBrowserHistoryUpdated";

} // namespace

SKStartPageViewController::SKStartPageViewController() : ui::TableViewController(ui::TableViewStyle::Grouped) {
    currentStartPageCell_ = SKStartPageCell::initWithStyle(ui::TableViewCellStyle::Default, "SKStartPageCell");
}

SKStartPageViewController::~SKStartPageViewController() {
    if (historyToken_) ns::NotificationCenter::defaultCenter().removeObserver(historyToken_);
}

void SKStartPageViewController::pushSKStartPageViewControllerWithNavigationController(
    const ns::Ref<ui::NavigationController>& nav) {
    if (!nav) return;
    auto screen = ns::make<SKStartPageViewController>();
    nav->pushViewController(screen, true);
}

std::string SKStartPageViewController::helpStartPage() {
    bool second = ns::UserDefaults::standardUserDefaults()->integerForKey("S_T_P_T_P") == 2;
    return ZQServiceHosts::makerServerURL(second ? "/Nuvalk/startpage/" : "/Nuvalk/startpager/");
}

std::vector<std::string> SKStartPageViewController::currentStartPageBlock() const {
    std::lock_guard l(lock_);
    return currentStartPageBlock_;
}
void SKStartPageViewController::setCurrentStartPageBlock(std::vector<std::string> block) {
    std::lock_guard l(lock_);
    currentStartPageBlock_ = std::move(block);
}
ns::Ref<SKStartPageCell> SKStartPageViewController::currentStartPageCell() const {
    std::lock_guard l(lock_);
    return currentStartPageCell_;
}

void SKStartPageViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    setTitle(T("Start Page"));
    currentStartPageCell()->textField()->setDelegate(ns::Weak<ui::TextFieldDelegate>(self<SKStartPageViewController>()));
}

void SKStartPageViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    tableView()->reloadData();
    if (!historyToken_) {
        ns::Weak<SKStartPageViewController> weak = self<SKStartPageViewController>();
        historyToken_ = ns::NotificationCenter::defaultCenter().addObserver(kHistoryUpdated, ns::Value(),
                                                                            [weak](const ns::Notification&) {
            if (auto s = weak.lock())
                s->tableView()->reloadRowsAtIndexPaths({ns::IndexPath::indexPathForRow(0, 2)},
                                                       ui::TableViewRowAnimation::Fade);
        });
    }
}

void SKStartPageViewController::viewWillDisappear(bool animated) {
    ui::TableViewController::viewWillDisappear(animated);
    if (historyToken_) ns::NotificationCenter::defaultCenter().removeObserver(historyToken_);
    historyToken_ = 0;
}

std::optional<std::string> SKStartPageViewController::titleForHeaderInSection(ui::TableView&, int section) {
    if (section == 0) return T("Current Start Page");
    if (section == 2) return T("Current page in browser");
    return std::nullopt;
}

ns::Ref<ui::TableViewCell> SKStartPageViewController::cellForRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    std::string home = MDSettings::instance()->homePage();
    if (ip.section() == 0) {
        auto cell = currentStartPageCell();
        cell->textField()->setText(home);
        return cell;
    }
    auto cell = tv.dequeueReusableCellWithIdentifier("StartPageCell");
    if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Subtitle, "StartPageCell");
    std::string title, address;
    if (ip.section() == 1) {
        if (ip.row() == 0) {
            title = "FAQ";
            address = helpStartPage();
        } else {
            title = T("Blank Page");
            address = "about:blank";
        }
    } else {
        auto page = SKBrowserViewController::Services::shared()->currentBrowserPage();
        title = page && !page->first.empty() ? page->first : T("Blank Page");
        address = page && !page->second.empty() ? page->second : "about:blank";
        setCurrentStartPageBlock({title, address});
    }
    cell->textLabel()->setText(title);
    cell->detailTextLabel()->setText(address);
    cell->setAccessoryType(address == home ? ui::TableViewCellAccessoryType::Checkmark
                                           : ui::TableViewCellAccessoryType::None);
    return cell;
}

void SKStartPageViewController::didSelectRowAtIndexPath(ui::TableView& tv, const ns::IndexPath& ip) {
    if (ip.section() == 0) return;
    std::string home;
    if (ip.section() == 1) {
        home = ip.row() == 0 ? helpStartPage() : "about:blank";
    } else {
        auto block = currentStartPageBlock();
        home = block.size() == 2 ? block[1] : "about:blank";
    }
    auto settings = MDSettings::instance();
    settings->setHomePage(home);
    settings->save();
    tv.reloadData();
}

bool SKStartPageViewController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}

void SKStartPageViewController::textFieldDidEndEditing(ui::TextField& field) {
    std::string text = field.text();
    if (text.empty()) text = "about:blank";
    text = SKBrowserViewController::Services::shared()->urlStringWithScheme(text);
    field.setText(text);
    auto settings = MDSettings::instance();
    settings->setHomePage(text);
    settings->save();
    tableView()->reloadData();
}
