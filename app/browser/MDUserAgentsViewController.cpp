#include "browser/MDUserAgentsViewController.h"

#include "browser/MDUserAgents.h"
#include "browser/ZQCustomUserAgentViewController.h"
#include "core/settings/MDSettings.h"
#include "core/settings/kit/SKViewController.h"
#include "foundation/Localized.h"
#include "foundation/Notification.h"
#include "uikit/Label.h"
#include "uikit/NavigationController.h"
#include "uikit/TableView.h"

MDUserAgentsViewController::MDUserAgentsViewController()
    : ui::TableViewController(ui::TableViewStyle::Grouped) {
    setTitle(ns::localized("User Agent", "BPBrowser"));
}

void MDUserAgentsViewController::registerScreen() {
    SKViewController::registerScreenClass("MDUserAgentsViewController",
                                          [] { return ns::make<MDUserAgentsViewController>(); });
}

int MDUserAgentsViewController::numberOfRowsInSection(ui::TableView&, int) {
    return int(MDUserAgents::instance()->count());
}

ns::Ref<ui::TableViewCell> MDUserAgentsViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                              const ns::IndexPath& ip) {
    static const std::string kIdentifier = "Cell";
    auto cell = table.dequeueReusableCellWithIdentifier(kIdentifier);
    if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, kIdentifier);
    const auto& agent = MDUserAgents::instance()->itemAtIndex(std::size_t(ip.row()));
    const std::string name = agent["name"].asString();
    std::string title = agent["title"].asString();
    if (name == "Default") title += " (" + ns::localized("recommended", "BPBrowser") + ")";
    cell->textLabel()->setText(title);
    cell->setAccessoryType(name == MDSettings::instance()->userAgent() ? ui::TableViewCellAccessoryType::Checkmark
                                                                      : ui::TableViewCellAccessoryType::None);
    return cell;
}

void MDUserAgentsViewController::didSelectRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    const std::string name = MDUserAgents::instance()->itemAtIndex(std::size_t(ip.row()))["name"].asString();
    MDSettings::instance()->setUserAgent(name);
    MDSettings::instance()->save();
    table.reloadData();
    if (name == "Custom") {
        // Announced when the text has been edited.
        if (auto nav = navigationControllerRef()) nav->pushViewController(ns::make<ZQCustomUserAgentViewController>(), true);
        return;
    }
    ns::NotificationCenter::defaultCenter().post(browserUserAgentChanged);
}
