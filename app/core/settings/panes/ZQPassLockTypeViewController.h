#pragma once
// The chooser between the two lock kinds: row 0 PIN code, row 1 dot pattern.
// With the lock on, a new kind is taken only after the old passcode, and a new
// passcode of the new kind is asked right after.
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
