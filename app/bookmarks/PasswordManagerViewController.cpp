#include "bookmarks/PasswordManagerViewController.h"

#include "bookmarks/BrowserCurrentUserID.h"
#include "bookmarks/HostStorageViewController.h"
#include "bookmarks/LoginViewController.h"
#include "foundation/Localized.h"
#include "uikit/Label.h"
#include "uikit/NavigationController.h"
#include "uikit/NavigationItem.h"
#include "uikit/TableView.h"

namespace {
std::string text(const char* key) { return ns::localized(key, "BPBrowser"); }
} // namespace

PasswordManagerViewController::PasswordManagerViewController() : ui::TableViewController(ui::TableViewStyle::Grouped) {
    setTitle(text("Password Manager"));
}

void PasswordManagerViewController::showWithRootViewController(const ns::Ref<ui::ViewController>& vc) {
    if (!vc) return;
    if (auto nav = vc->navigationControllerRef()) nav->pushViewController(ns::make<PasswordManagerViewController>(), true);
}

ns::Ref<PasswordManager> PasswordManagerViewController::passwordManager() const {
    return PasswordManager::instanceWithID(BrowserCurrentUserID());
}

void PasswordManagerViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    auto weak = weakSelf<PasswordManagerViewController>();
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Add, nullptr, [weak](ns::Object*) {
            if (auto s = weak.lock()) LoginViewController::presentWithHostStorage(nullptr, s->navigationControllerRef());
        }));
}

void PasswordManagerViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    tableView()->reloadData();
}

void PasswordManagerViewController::updateSections() {
    auto store = passwordManager();
    int next = 0;
    enableSection_ = store->cachingHostList().empty() ? -1 : next++;
    disableSection_ = store->noCachingHostList().empty() ? -1 : next++;
}

std::vector<std::string> PasswordManagerViewController::hostsOf(int section) const {
    auto store = passwordManager();
    if (section == enableSection_) return store->cachingHostList();
    if (section == disableSection_) return store->noCachingHostList();
    return {};
}

int PasswordManagerViewController::numberOfSectionsInTableView(ui::TableView&) {
    updateSections();
    return (enableSection_ >= 0) + (disableSection_ >= 0);
}

int PasswordManagerViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return int(hostsOf(section).size());
}

std::optional<std::string> PasswordManagerViewController::titleForHeaderInSection(ui::TableView&, int section) {
    if (section == enableSection_) return text("Enabled for Websites");
    if (section == disableSection_) return text("Disabled for Websites");
    return std::nullopt;
}

ns::Ref<ui::TableViewCell> PasswordManagerViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                                 const ns::IndexPath& ip) {
    static const std::string kIdentifier = "Cell";
    auto cell = table.dequeueReusableCellWithIdentifier(kIdentifier);
    if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, kIdentifier);
    auto hosts = hostsOf(ip.section());
    cell->textLabel()->setText(std::size_t(ip.row()) < hosts.size() ? hosts[std::size_t(ip.row())] : std::string());
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void PasswordManagerViewController::didSelectRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    auto hosts = hostsOf(ip.section());
    if (std::size_t(ip.row()) >= hosts.size()) return;
    if (auto storage = passwordManager()->storageForHost(hosts[std::size_t(ip.row())]))
        HostStorageViewController::showWithHostStorage(storage, self<PasswordManagerViewController>());
}

void PasswordManagerViewController::commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                                       const ns::IndexPath& ip) {
    if (style != ui::TableViewCellEditingStyle::Delete) return;
    auto hosts = hostsOf(ip.section());
    if (std::size_t(ip.row()) >= hosts.size()) return;
    const bool lastOfSection = hosts.size() == 1;
    passwordManager()->removeHost(hosts[std::size_t(ip.row())]);
    if (lastOfSection) table.deleteSections({ip.section()}, ui::TableViewRowAnimation::Fade);
    else table.deleteRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Fade);
}
