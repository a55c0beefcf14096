#pragma once
// The chooser between the two lock kinds: row 0 PIN code, row 1 dot pattern.
// With the lock on, a new kind needs the old passcode and then a new passcode of
// the new kind, entered twice; the old kind and passcode stay in force until the
// new one is confirmed, so a cancel on either lock screen changes nothing.
#include "core/lock/BPPassLockViewController.h"
#include "uikit/TableViewController.h"

class ZQPassLockTypeViewController : public ui::TableViewController, public BPPassLockViewControllerDelegate {
public:
    ZQPassLockTypeViewController();

    // The kind being switched to.
    int newPassLockType() const { return newPassLockType_; }

    int numberOfRowsInSection(ui::TableView&, int section) override;
    ns::Ref<ui::TableViewCell> cellForRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;
    void didSelectRowAtIndexPath(ui::TableView&, const ns::IndexPath& ip) override;

    bool passcodeDidEnter(BPPassLockViewController& lock, const std::string& code) override;
    void checkPasscode(BPPassLockViewController& lock, const std::string& code, std::function<void(bool)> done) override;
    void passLockWillDismiss(BPPassLockViewController& lock) override;
    void passLockDidDismiss(BPPassLockViewController& lock) override;

    bool shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation) override { return true; }
    unsigned supportedInterfaceOrientations() override;

private:
    // The lock screens' tags.
    enum Tag : int { TagOldPasscode = 1, TagNewPasscode = 2 };
    ns::Weak<BPPassLockViewControllerDelegate> weakDelegate();

    int newPassLockType_ = 0;
};
