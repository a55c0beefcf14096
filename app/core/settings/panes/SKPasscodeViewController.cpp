/*
 * Runs the passcode pane's flows by presenting lock screens and acting on what they report back to
 * their delegate. Starting a flow changes no setting: startFlow() shows a screen whose tag names
 * the flow, and the delegate methods branch on that tag. A code is first checked or vetted, then
 * passLockWillDismiss() stores the result, and passLockDidDismiss() opens a follow-up screen where
 * one is needed and refreshes the pane. Passcodes are kept in MDSettings as digests made by
 * BPUtils::hash, next to the flag that says whether the lock is on. The static helpers serve the
 * lock-kind chooser too.
 */
#include "core/ZQAppNotifications.h"
#include "core/settings/panes/SKPasscodeViewController.h"

#include <mutex>

#include "core/lock/BPPassLockFactory.h"
#include "core/lock/BPPasscodeCheck.h"
#include "core/BPUtils.h"
#include "core/settings/MDSettings.h"
#include "core/settings/panes/ZQPassLockTypeViewController.h"
#include "foundation/Localized.h"
#include "foundation/Perform.h"
#include "foundation/Properties.h"
#include "uikit/AlertView.h"
#include "uikit/NavigationController.h"

namespace {

// Posted by the application engine after a login or a role change.

std::string text(const std::string& key) { return ns::localized(key, "Trovane"); }

void registerPaneKeys() {
    // Registration is per class, so it happens on the first construction only.
    static std::once_flag once;
    std::call_once(once, [] {
        using P = SKPasscodeViewController;
        using M = std::function<ns::Value(P&, const std::vector<ns::Value>&)>;
        // Wraps a method without arguments or result in the common selector signature: arguments
        // are ignored and a null value is returned.
        auto action = [](void (P::*f)()) {
            return M([f](P& p, const std::vector<ns::Value>&) {
                (p.*f)();
                return ns::Value();
            });
        };
        // passcodeEnabled is registered twice, here as a property that can be read and below as a
        // selector that can be called. Both go to the same getter.
        ns::Properties::add<P>("passcodeEnabled", [](const P& p) { return ns::Value(p.passcodeEnabled()); });
        ns::Properties::add<P>("guestPasscodeCellString",
                               [](const P& p) { return ns::Value(p.guestPasscodeCellString()); });
        ns::Selectors::add<P>("passcodeEnabled", M([](P& p, const std::vector<ns::Value>&) {
                                  return ns::Value(p.passcodeEnabled());
                              }));
        ns::Selectors::add<P>("isPasscodeType", M([](P& p, const std::vector<ns::Value>&) {
                                  return ns::Value(p.isPasscodeType());
                              }));
        ns::Selectors::add<P>("guestPasscodeEnabled", M([](P& p, const std::vector<ns::Value>&) {
                                  return ns::Value(p.guestPasscodeEnabled());
                              }));
        ns::Selectors::add<P>("didChangePasscodeSwitchWithValue:", M([](P& p, const std::vector<ns::Value>& a) {
                                  // A call without arguments passes a default value on, so a[0] is
                                  // never read from an empty list.
                                  p.didChangePasscodeSwitchWithValue(a.empty() ? ns::Value() : a[0]);
                                  return ns::Value();
                              }));
        ns::Selectors::add<P>("changePasscodeAction", action(&P::changePasscodeAction));
        ns::Selectors::add<P>("changePasscodeTypeAction", action(&P::changePasscodeTypeAction));
        ns::Selectors::add<P>("changeGuestPasscodeAction", action(&P::changeGuestPasscodeAction));
    });
}

} // namespace

SKPasscodeViewController::SKPasscodeViewController() { registerPaneKeys(); }

SKPasscodeViewController::~SKPasscodeViewController() { ns::NotificationCenter::defaultCenter().removeObserver(this); }

bool SKPasscodeViewController::passcodeEnabled() const { return MDSettings::instance()->passwordLock() != 0; }

void SKPasscodeViewController::didChangePasscodeSwitchWithValue(const ns::Value& value) {
    bool on = value.asBool();
    // Without this test, a switch that reports the state the lock already has would open a lock
    // screen for nothing. With the lock on, a value of true ends here.
    if (on == passcodeEnabled()) return;
    // The setting stays as it is until the lock screen closes with a valid code. Until then
    // passcodeEnabled() gives the old state, which is how the switch returns to its place after a
    // Cancel.
    if (on)
        startFlow(BPPassLockViewController::TypeSetNew, TagSetNew);
    else
        startFlow(BPPassLockViewController::TypeCheck, TagSwitchOff);
}

// This opens only the first of two screens. Once the old passcode has been accepted,
// passLockDidDismiss() presents the one that asks for the new passcode.
void SKPasscodeViewController::changePasscodeAction() { startFlow(BPPassLockViewController::TypeCheck, TagChangeOld); }

void SKPasscodeViewController::changePasscodeTypeAction() {
    if (auto nav = navigationControllerRef()) nav->pushViewController(ns::make<ZQPassLockTypeViewController>(), true);
}

std::string SKPasscodeViewController::guestPasscodeCellString() const { return text("Guest Passcode"); }

void SKPasscodeViewController::changeGuestPasscodeAction() { startFlow(BPPassLockViewController::TypeCheck, TagGuest); }

void SKPasscodeViewController::appLoginNotification() {
    if (auto nav = navigationControllerRef()) nav->popViewControllerAnimated(false);
}

void SKPasscodeViewController::viewDidLoad() {
    SKViewController::viewDidLoad();
    auto& center = ns::NotificationCenter::defaultCenter();
    // Drops an earlier registration in case the view is loaded again. Two registrations would call
    // the handler twice for one login and pop two screens instead of one.
    center.removeObserver(this);
    // The block holds the pane weakly, so being registered doesn't keep it alive, and a
    // notification arriving after its end does nothing.
    ns::Weak<SKPasscodeViewController> weak = self<SKPasscodeViewController>();
    center.addObserver(weakSelf(), APP_LOGIN_NOTIFICATION, ns::Value(), [weak](const ns::Notification&) {
        if (auto p = weak.lock()) p->appLoginNotification();
    });
}

void SKPasscodeViewController::startFlow(int type, int tag) {
    // The pane reaches its delegate interface by a cast across its base classes. The lock screen
    // gets it as a weak reference and so doesn't own the pane.
    presentPassLock(type, tag, std::dynamic_pointer_cast<BPPassLockViewControllerDelegate>(self<SKViewController>()));
}

// Answers on the calling thread. Switching off and changing both need the stored administrator
// passcode; a screen that sets a new one has nothing to check and gets false.
bool SKPasscodeViewController::passcodeDidEnter(BPPassLockViewController& lock, const std::string& code) {
    switch (lock.tag()) {
    case TagSwitchOff:
    case TagChangeOld: return isAdministratorPasscode(code);
    case TagGuest: return true;
    default: return false;
    }
}

// The counterpart of passcodeDidEnter() that answers through a callback. For the two administrator
// tags the digest is computed in the background, so done runs later; for other tags it is called
// before this method returns.
void SKPasscodeViewController::checkPasscode(BPPassLockViewController& lock, const std::string& code,
                                             std::function<void(bool)> done) {
    switch (lock.tag()) {
    case TagSwitchOff:
    case TagChangeOld: checkAdministratorPasscode(code, std::move(done)); break;
    default: done(passcodeDidEnter(lock, code)); break;
    }
}

// Vets a code before it is accepted as a new passcode; the answer here is always a definite true
// or false. If the decoy passcode is 1234, entering 1234 as the administrator passcode shows the
// alert and is refused.
std::optional<bool> SKPasscodeViewController::canSetPasscode(BPPassLockViewController& lock, const std::string& code) {
    auto settings = MDSettings::instance();
    // The decoy passcode must differ from the administrator one, and the other way round.
    std::string other = lock.tag() == TagSetNew ? settings->guestPassword()
                        : lock.tag() == TagGuest ? settings->password()
                                                 : std::string();
    // An empty string means that the other passcode isn't set, or that the tag has no counterpart,
    // so there is nothing to compare with.
    if (!other.empty() && BPUtils::passcodeMatches(code, other)) {
        showAlert("Decoy and admin password must be different", "Cancel");
        return false;
    }
    return true;
}

void SKPasscodeViewController::passLockWillDismiss(BPPassLockViewController& lock) {
    // A cancelled or invalid screen must leave the stored settings untouched.
    if (lock.isCancel() || !lock.isValid()) return;
    auto settings = MDSettings::instance();
    switch (lock.tag()) {
    case TagSetNew: {
        const std::string digest = BPUtils::hash(lock.currentString());
        // The digest is tested before anything is written. If hashing fails, the old settings stay
        // in force and the lock isn't turned on without a passcode that could open it.
        if (digest.empty()) {
            showAlert("The passcode could not be saved.", "OK");
            break;
        }
        settings->setPasswordLock(1);
        settings->setPassword(digest);
        settings->save();
        break;
    }
    // Switching off clears the decoy passcode along with the administrator one.
    case TagSwitchOff: removePasscodes(); break;
    case TagGuest: {
        const std::string digest = BPUtils::hash(lock.currentString());
        if (digest.empty()) {
            showAlert("The passcode could not be saved.", "OK");
            break;
        }
        settings->setGuestPassword(digest);
        settings->save();
        break;
    }
    // TagChangeOld ends here with nothing stored, because that screen only proved the old
    // passcode.
    default: break;
    }
}

void SKPasscodeViewController::passLockDidDismiss(BPPassLockViewController& lock) {
    // The second step of a change. The new screen carries TagSetNew, so its code is vetted and
    // saved just like a first passcode. The old passcode stays valid until then, and cancelling
    // the second screen keeps it.
    if (!lock.isCancel() && lock.isValid() && lock.tag() == TagChangeOld)
        presentPassLockAfterDismissal(BPPassLockViewController::TypeSetNew, TagSetNew,
                                      std::dynamic_pointer_cast<BPPassLockViewControllerDelegate>(
                                          self<SKViewController>()));
    // The switch shows the lock's state, also after a Cancel.
    updateAnimated(false);
}

ns::Ref<BPPassLockViewController> SKPasscodeViewController::presentPassLock(
    int type, int tag, const ns::Weak<BPPassLockViewControllerDelegate>& delegate, int kind) {
    // A negative kind, such as the default -1, selects the kind stored in MDSettings; 0 and above
    // are used as given. The result is null if the factory makes no screen.
    auto lock = BPPassLockFactory::createPassLockViewController(kind < 0 ? MDSettings::instance()->passLockType() : kind);
    if (!lock) return nullptr;
    // Type, tag and delegate are set before the screen is presented, since the delegate tells
    // flows apart by the tag from its first call on.
    lock->setType(type);
    lock->setTag(tag);
    lock->setPassLockDelegate(delegate);
    lock->presentWithAnimation(true);
    return lock;
}

void SKPasscodeViewController::presentPassLockAfterDismissal(
    int type, int tag, const ns::Weak<BPPassLockViewControllerDelegate>& delegate, int kind) {
    ns::performSelector(nullptr, "presentPassLock", 0, [type, tag, delegate, kind] {
        // The owner may go away before the next turn of the run loop. In that case no screen is
        // shown, as nobody would be left to handle its result.
        if (delegate.lock()) presentPassLock(type, tag, delegate, kind);
    });
}

void SKPasscodeViewController::showAlert(const std::string& message, const std::string& button) {
    auto alert = ns::make<ui::AlertView>("", text(message), ns::Weak<ui::AlertViewDelegate>(), text(button));
    alert->show();
}

void SKPasscodeViewController::removePasscodes() {
    auto settings = MDSettings::instance();
    settings->setPasswordLock(0);
    settings->setPassword("");
    settings->setGuestPassword("");
    settings->save();
}

void SKPasscodeViewController::checkAdministratorPasscode(const std::string& code, std::function<void(bool)> done) {
    // The list holds a single digest, so index 0 means a match and another index means a wrong
    // code.
    BPPasscodeCheck::matchInBackground(code, {MDSettings::instance()->password()},
                                       [code, done = std::move(done)](int index, bool outdated) {
                                           // A match against an outdated digest is the moment to
                                           // renew it, because only now is the plain code at hand.
                                           // If hashing fails, the old digest stays and the code
                                           // still counts as correct.
                                           if (index == 0 && outdated)
                                               if (std::string digest = BPUtils::hash(code); !digest.empty()) {
                                                   auto settings = MDSettings::instance();
                                                   settings->setPassword(digest);
                                                   settings->save();
                                               }
                                           // Called last, so a renewed digest is already saved
                                           // when the lock screen goes on.
                                           done(index == 0);
                                       });
}

// The version that answers at once and does the matching on the calling thread. It renews an
// outdated digest in the same way as the background check.
bool SKPasscodeViewController::isAdministratorPasscode(const std::string& code) {
    auto settings = MDSettings::instance();
    bool outdated = false;
    if (!BPUtils::passcodeMatches(code, settings->password(), &outdated)) return false;
    if (outdated) {
        if (std::string digest = BPUtils::hash(code); !digest.empty()) {
            settings->setPassword(digest);
            settings->save();
        }
    }
    return true;
}
