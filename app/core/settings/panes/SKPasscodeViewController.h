#pragma once
// The passcode pane: turns the application lock on and off, changes the
// passcode and leads to the lock-kind chooser. Each flow shows a lock screen of
// the kind set now; the screen's tag tells which flow a closing screen belongs to.
#include <string>

#include "core/lock/BPPassLockViewController.h"
#include "core/settings/kit/SKViewController.h"
#include "foundation/Notification.h"

class SKPasscodeViewController : public SKViewController, public BPPassLockViewControllerDelegate {
public:
    // The lock screens' tags.
    enum Tag : int { TagSetNew = 1, TagSwitchOff = 2, TagChangeOld = 3, TagGuest = 4 };

    SKPasscodeViewController();
    ~SKPasscodeViewController() override;

    // What the pane file's rows name.
    bool passcodeEnabled() const;
    // Starts switching the lock on or off; nothing when it already is so.
    void didChangePasscodeSwitchWithValue(const ns::Value& value);
    void changePasscodeAction();
    bool isPasscodeType() const { return true; }
    void changePasscodeTypeAction();
    bool guestPasscodeEnabled() const { return false; }
    std::string guestPasscodeCellString() const;
    void changeGuestPasscodeAction();
    // A login or role change: the top screen of the stack goes.
    void appLoginNotification();

    bool passcodeDidEnter(BPPassLockViewController& lock, const std::string& code) override;
    void checkPasscode(BPPassLockViewController& lock, const std::string& code, std::function<void(bool)> done) override;
    std::optional<bool> canSetPasscode(BPPassLockViewController& lock, const std::string& code) override;
    void passLockWillDismiss(BPPassLockViewController& lock) override;
    void passLockDidDismiss(BPPassLockViewController& lock) override;

    void viewDidLoad() override;

    // --- shared with the kind chooser ---
    // Presents a lock screen, with animation, of the kind given or (-1) of the kind set now.
    static ns::Ref<BPPassLockViewController> presentPassLock(int type, int tag,
                                                             const ns::Weak<BPPassLockViewControllerDelegate>& delegate,
                                                             int kind = -1);
    // The same once the closing lock screen has left the presented chain (the
    // next run-loop turn): a lock's did-dismiss call comes while it is still in it.
    static void presentPassLockAfterDismissal(int type, int tag,
                                              const ns::Weak<BPPassLockViewControllerDelegate>& delegate,
                                              int kind = -1);
    // An alert without title with one button; texts of the table "Trovane".
    static void showAlert(const std::string& message, const std::string& button);
    // Lock off, both passcodes gone, saved.
    static void removePasscodes();
    // Whether a code is the stored administrator passcode.
    static bool isAdministratorPasscode(const std::string& code);
    // The same, with the digest worked out off the main thread; done runs on the main thread.
    static void checkAdministratorPasscode(const std::string& code, std::function<void(bool)> done);

private:
    void startFlow(int type, int tag);
};
