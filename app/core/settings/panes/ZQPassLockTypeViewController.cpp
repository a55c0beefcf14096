#include "core/settings/panes/ZQPassLockTypeViewController.h"

#include "core/BPUtils.h"
#include "core/settings/MDSettings.h"
#include "core/settings/panes/SKPasscodeViewController.h"
#include "foundation/Localized.h"
#include "uikit/TableView.h"

ZQPassLockTypeViewController::ZQPassLockTypeViewController() : ui::TableViewController(ui::TableViewStyle::Grouped) {
    setTitle(ns::localized("Passcode Lock Type", "Trovane"));
}

int ZQPassLockTypeViewController::numberOfRowsInSection(ui::TableView&, int) { return 2; }

ns::Ref<ui::TableViewCell> ZQPassLockTypeViewController::cellForRowAtIndexPath(ui::TableView& table,
                                                                               const ns::IndexPath& ip) {
    auto cell = table.dequeueReusableCellWithIdentifier("Cell");
    if (!cell) cell = ns::make<ui::TableViewCell>(ui::TableViewCellStyle::Default, "Cell");
    cell->textLabel()->setText(ns::localized(ip.row() == 0 ? "PIN Code" : "Dot Pattern", "Trovane"));
    cell->setAccessoryType(ip.row() == MDSettings::instance()->passLockType() ? ui::TableViewCellAccessoryType::Checkmark
                                                                              : ui::TableViewCellAccessoryType::None);
    return cell;
}

ns::Weak<BPPassLockViewControllerDelegate> ZQPassLockTypeViewController::weakDelegate() {
    return std::dynamic_pointer_cast<BPPassLockViewControllerDelegate>(self<ui::ViewController>());
}

void ZQPassLockTypeViewController::didSelectRowAtIndexPath(ui::TableView& table, const ns::IndexPath& ip) {
    auto settings = MDSettings::instance();
    newPassLockType_ = ip.row();
    if (newPassLockType_ == settings->passLockType()) {
        table.deselectRowAtIndexPath(ip, true);
        return;
    }
    if (settings->passwordLock() == 0) {
        settings->setPassLockType(newPassLockType_);
        settings->save();
        table.reloadData();
        return;
    }
    SKPasscodeViewController::showAlert(
        "You are trying to change the passcode type. Please enter the old passcode before entering the new one.", "OK");
    SKPasscodeViewController::presentPassLock(BPPassLockViewController::TypeCheck, TagOldPasscode, weakDelegate());
}

bool ZQPassLockTypeViewController::passcodeDidEnter(BPPassLockViewController& lock, const std::string& code) {
    return lock.tag() == TagOldPasscode && SKPasscodeViewController::isAdministratorPasscode(code);
}

void ZQPassLockTypeViewController::checkPasscode(BPPassLockViewController& lock, const std::string& code,
                                                 std::function<void(bool)> done) {
    if (lock.tag() == TagOldPasscode) SKPasscodeViewController::checkAdministratorPasscode(code, std::move(done));
    else done(false);
}

void ZQPassLockTypeViewController::passLockWillDismiss(BPPassLockViewController& lock) {
    if (!lock.isCancel() && lock.isValid()) {
        auto settings = MDSettings::instance();
        // Only the confirmed new passcode changes the lock: until then the old
        // kind and passcode hold. The guest passcode was of the old kind and goes.
        const std::string digest = lock.tag() == TagNewPasscode ? BPUtils::hash(lock.currentString()) : "";
        if (lock.tag() == TagNewPasscode && digest.empty()) {
            SKPasscodeViewController::showAlert("The passcode could not be saved.", "OK");
        } else if (lock.tag() == TagNewPasscode) {
            settings->setPassLockType(newPassLockType_);
            settings->setPasswordLock(1);
            settings->setPassword(digest);
            settings->setGuestPassword("");
            settings->save();
        }
    }
    tableView()->reloadData();
}

void ZQPassLockTypeViewController::passLockDidDismiss(BPPassLockViewController& lock) {
    if (!lock.isCancel() && lock.isValid() && lock.tag() == TagOldPasscode)
        SKPasscodeViewController::presentPassLockAfterDismissal(BPPassLockViewController::TypeSetNew,
                                                                TagNewPasscode, weakDelegate(), newPassLockType_);
}

unsigned ZQPassLockTypeViewController::supportedInterfaceOrientations() { return ui::InterfaceOrientationMaskAll; }
