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

HostStorageViewController::HostStorageViewController(const ns::Ref<HostStorage>& hostStorage)
    : ui::TableViewController(ui::TableViewStyle::Grouped), hostStorage_(hostStorage) {
    setTitle(hostStorage_->hostName());
}

void HostStorageViewController::showWithHostStorage(const ns::Ref<HostStorage>& hostStorage,
                                                    const ns::Ref<ui::ViewController>& vc) {
    if (!hostStorage || !vc) return;
    if (auto nav = vc->navigationControllerRef())
        nav->pushViewController(ns::make<HostStorageViewController>(hostStorage), true);
}

void HostStorageViewController::viewDidLoad() {
    ui::TableViewController::viewDidLoad();
    auto weak = weakSelf<HostStorageViewController>();
    navigationItem()->setBackBarButtonItem(ui::BarButtonItem::withTitle(text("Back")));
    navigationItem()->setRightBarButtonItem(
        ui::BarButtonItem::systemItem(ui::BarButtonSystemItem::Add, nullptr, [weak](ns::Object*) {
            if (auto s = weak.lock()) LoginViewController::presentWithHostStorage(s->hostStorage_, s->navigationControllerRef());
        }));
    topSwitch_ = ns::make<ui::Switch>();
    topSwitch_->addTarget(nullptr, [weak](ns::Object*) {
        // Moves the host to the other group of the manager and saves.
        if (auto s = weak.lock()) s->hostStorage_->setIsCaching(s->topSwitch_->isOn());
    }, ui::ControlEventValueChanged);
}

void HostStorageViewController::viewWillAppear(bool animated) {
    ui::TableViewController::viewWillAppear(animated);
    topSwitch_->setOn(hostStorage_->isCaching());
    tableView()->reloadData();
}

int HostStorageViewController::numberOfRowsInSection(ui::TableView&, int section) {
    return section == 0 ? 1 : int(hostStorage_->loginList().size());
}

ns::Ref<ui::TableViewCell> HostStorageViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                             const ns::IndexPath& ip) {
    if (ip.section() == 0) {
        auto cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "SwitchCell");
        cell->textLabel()->setText(text("Enabled"));
        cell->setAccessoryView(topSwitch_);
        cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        return cell;
    }
    static const std::string kIdentifier = "Cell";
    auto cell = table.dequeueReusableCellWithIdentifier(kIdentifier);
    if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, kIdentifier);
    auto logins = hostStorage_->loginList();
    cell->textLabel()->setText(std::size_t(ip.row()) < logins.size() ? logins[std::size_t(ip.row())] : std::string());
    cell->setAccessoryType(ui::TableViewCellAccessoryType::DisclosureIndicator);
    return cell;
}

void HostStorageViewController::didSelectRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    table.deselectRowAtIndexPath(ip, true);
    if (ip.section() != 1) return;
    auto logins = hostStorage_->loginList();
    if (std::size_t(ip.row()) >= logins.size()) return;
    LoginViewController::pushWithHostStorage(hostStorage_, logins[std::size_t(ip.row())], navigationControllerRef());
}

void HostStorageViewController::commitEditingStyle(ui::TableView& table, ui::TableViewCellEditingStyle style,
                                                   const ns::IndexPath& ip) {
    if (style != ui::TableViewCellEditingStyle::Delete || ip.section() != 1) return;
    auto logins = hostStorage_->loginList();
    if (std::size_t(ip.row()) >= logins.size()) return;
    hostStorage_->removeAuthForLogin(logins[std::size_t(ip.row())]);
    table.deleteRowsAtIndexPaths({ip}, ui::TableViewRowAnimation::Fade);
}
