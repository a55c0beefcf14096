#include "bookmarks/SKPasswordManagerViewController.h"

#include <mutex>

#include "bookmarks/BrowserCurrentUserID.h"
#include "bookmarks/PasswordManager.h"
#include "bookmarks/PasswordManagerViewController.h"
#include "core/BPUtils.h"
#include "core/widgets/RIButtonItem.h"
#include "core/widgets/UIActionSheet+Blocks.h"
#include "foundation/Localized.h"
#include "foundation/Properties.h"
#include "uikit/TabBarController.h"
#include "uikit/TableView.h"

namespace {

ns::Ref<PasswordManager> store() { return PasswordManager::instanceWithID(BrowserCurrentUserID()); }

void registerPaneKeys() {
    static std::once_flag once;
    std::call_once(once, [] {
        using P = SKPasswordManagerViewController;
        using M = std::function<ns::Value(P&, const std::vector<ns::Value>&)>;
        ns::Properties::add<P>("passwordManagerString", [](const P& p) { return ns::Value(p.passwordManagerString()); });
        ns::Properties::add<P>("passwordManagerEnabled", [](const P& p) { return ns::Value(p.passwordManagerEnabled()); });
        ns::Selectors::add<P>("passwordManagerEnabled", M([](P& p, const std::vector<ns::Value>&) {
                                  return ns::Value(p.passwordManagerEnabled());
                              }));
        ns::Selectors::add<P>("didChangePasswordManagerSwitchWithValue:", M([](P& p, const std::vector<ns::Value>& a) {
                                  p.didChangePasswordManagerSwitchWithValue(a.empty() ? ns::Value() : a[0]);
                                  return ns::Value();
                              }));
        ns::Selectors::add<P>("passwordManagerAction", M([](P& p, const std::vector<ns::Value>&) {
                                  p.passwordManagerAction();
                                  return ns::Value();
                              }));
        ns::Selectors::add<P>("clearDataAction", M([](P& p, const std::vector<ns::Value>&) {
                                  p.clearDataAction();
                                  return ns::Value();
                              }));
    });
}

} // namespace

void SKPasswordManagerViewController::registerPane() {
    static std::once_flag once;
    std::call_once(once, [] {
        SKViewController::registerClass<SKPasswordManagerViewController>("SKPasswordManagerViewController");
    });
}

SKPasswordManagerViewController::SKPasswordManagerViewController() { registerPaneKeys(); }

std::string SKPasswordManagerViewController::passwordManagerString() const {
    return ns::localized("Password Manager", "BPBrowser");
}

bool SKPasswordManagerViewController::passwordManagerEnabled() const { return store()->isCaching(); }

void SKPasswordManagerViewController::didChangePasswordManagerSwitchWithValue(const ns::Value& value) {
    store()->setIsCaching(value.asBool());
}

void SKPasswordManagerViewController::passwordManagerAction() {
    PasswordManagerViewController::showWithRootViewController(self<SKPasswordManagerViewController>());
}

void SKPasswordManagerViewController::clearDataAction() {
    auto text = [](const char* key) { return ns::localized(key, "Trovane"); };
    auto erase = RIButtonItem::itemWithLabel(text("Delete Passwords"));
    // The store of the user at the moment of the question.
    auto target = store();
    erase->setAction([target] { target->clear(); });
    auto sheet = UIActionSheetBlocks::initWithTitle(text("Do you want to delete all passwords?"),
                                                    RIButtonItem::itemWithLabel(text("Cancel")), erase, {});
    auto tabs = tabBarControllerRef();
    if (BPUtils::isIPad()) {
        auto table = tableView();
        sheet->showFromRect(table->rectForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 1)), table, true);
    } else if (tabs && tabs->view()->superview()) {
        sheet->showInView(tabs->view()->superview());
    } else {
        sheet->showInView(view());
    }
}
