#include "browser/ZQCustomUserAgentViewController.h"

#include "browser/MDUserAgents.h"
#include "foundation/Localized.h"
#include "foundation/Notification.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/TableView.h"

ZQCustomUserAgentViewController::ZQCustomUserAgentViewController()
    : ui::TableViewController(ui::TableViewStyle::Grouped) {
    setTitle(ns::localized("Custom", "BPBrowser"));
}

void ZQCustomUserAgentViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    auto weak = weakSelf<ZQCustomUserAgentViewController>();
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Done, nullptr, [weak](ns::Object*) {
            if (auto s = weak.lock()) s->donePressed();
        }));
}

ns::Ref<ui::TableViewCell> ZQCustomUserAgentViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                   const ns::IndexPath&) {
    static const std::string kIdentifier = "customuseragentcell";
    auto cell = ns::cast<ZQCustomUserAgentCell>(table.dequeueReusableCellWithIdentifier(kIdentifier));
    if (!cell) {
        cell = ns::make<ZQCustomUserAgentCell>(kIdentifier);
        auto weak = weakSelf<ZQCustomUserAgentViewController>();
        cell->userAgentText()->addTarget(nullptr, [weak](ns::Object*) {
            if (auto s = weak.lock()) s->editDidEnd();
        }, ui::ControlEventEditingDidEnd);
        cell->userAgentText()->setDelegate(weak);
    }
    cell->userAgentText()->setText(MDUserAgents::instance()->agentByName("Custom").value_or(""));
    return cell;
}

void ZQCustomUserAgentViewController::editDidEnd() {
    auto cell = ns::cast<ZQCustomUserAgentCell>(tableView()->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0)));
    if (!cell) return;
    auto agents = MDUserAgents::instance();
    agents->setCustomText(cell->userAgentText()->text());
    agents->save();
    ns::NotificationCenter::defaultCenter().post(browserUserAgentChanged);
}

void ZQCustomUserAgentViewController::donePressed() {
    if (auto nav = navigationControllerRef()) nav->popViewControllerAnimated(true);
}

bool ZQCustomUserAgentViewController::textFieldShouldReturn(ui::TextField& field) {
    field.resignFirstResponder();
    return true;
}
