// The passcode pane and the lock-kind chooser, driven through the screen: the
// lock switched on and off, the passcode changed, the decoy check, the kind
// changed with the lock off and on, and the pop on a login.
#include <gtest/gtest.h>

#include "app/core/settings/SettingsTestSupport.h"
#include "core/lock/BPPassLockViewController.h"
#include "core/lock/ALUnlockPatternView.h"
#include "core/lock/BPPatternLockViewController.h"
#include "core/BPUtils.h"
#include "core/settings/MDSettings.h"
#include "core/settings/panes/SKPasscodeViewController.h"
#include "core/settings/kit/SKSwitchCell.h"
#include "core/settings/panes/ZQPassLockTypeViewController.h"
#include "foundation/Clock.h"
#include "foundation/Notification.h"
#include "foundation/UserDefaults.h"
#include "uikit/AlertView.h"
#include "uikit/Button.h"
#include "uikit/Device.h"
#include "uikit/NavigationController.h"
#include "uikit/TableView.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

// Loads the passcode pane into a navigation controller in a shown window. A test that needs an
// existing lock calls the static storeLock first, so that the lock is already there when the pane
// is made.
struct Screen {
    Screen() {
        ui::Device::currentDevice()->setSystemVersion("7.1");
        ns::Clock::setVirtual(true);
        ns::Error error;
        pane = ns::cast<SKPasscodeViewController>(
            SKViewController::viewControllerWithContentsOfFile("Passcode", nullptr, nullptr, &error));
        EXPECT_TRUE(pane) << error.localizedDescription();
        // The constructor can only record a failed load, and it leaves nav and window null. Tests
        // assert s.pane before going on.
        if (!pane) return;
        nav = ns::make<ui::NavigationController>(pane);
        window = t::showWindow(nav);
        t::settle();
    }
    // Stores the hash of the code, which is also the form the tests compare with. Kind 0 is the
    // PIN and 1 the dot pattern. The save comes last so that it covers all three values.
    static void storeLock(const std::string& code, int kind = 0) {
        auto s = MDSettings::instance();
        s->setPasswordLock(1);
        s->setPassword(BPUtils::hash(code));
        s->setPassLockType(kind);
        s->save();
    }
    // Fetched from the table on each call, since the table's rows change when the lock goes on or
    // off and an older cell may no longer be the one shown.
    ns::Ref<SKSwitchCell> lockSwitch() {
        return ns::cast<SKSwitchCell>(pane->tableView()->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0)));
    }
    std::vector<std::string> rows() {
        return support::rowTitles(pane->tableView());
    }
    ns::Ref<SKPasscodeViewController> pane;
    ns::Ref<ui::NavigationController> nav;
    ns::Ref<ui::Window> window;
};

// Types a code and waits for the lock's answer, which is worked out off the main thread.
void typeDigits(const std::string& digits) {
    for (char c : digits) ASSERT_TRUE(t::tap(std::string(1, c))) << c;
    // The lock is looked up again on every poll, because a right code may close it or put another
    // in its place. The wait ends when no lock is visible or when the visible one has finished
    // checking.
    ASSERT_TRUE(t::runUntil([] {
        auto lock = BPPassLockViewController::visiblePassLock();
        return !lock || !lock->isCheckingPasscode();
    }));
}

// A new PIN: the entry, the turn to the confirmation, the entry again.
void setNewPin(const std::string& code) {
    typeDigits(code);
    // The pause has to outlast the turn to the confirmation, so that the second entry is taken as
    // the repeat of the first.
    t::wait(0.31);
    typeDigits(code);
}

// Reads the newest alert. With no alert it returns an empty string, so a comparison fails cleanly
// instead of reading the back of an empty list.
std::string alertMessage() {
    auto alerts = ui::AlertView::visibleAlerts();
    return alerts.empty() ? "" : alerts.back()->message();
}

// Looks at the raw key in the defaults, which tells a removed passcode from one that was merely
// set to an empty value.
bool stored(const char* key) { return !ns::UserDefaults::standardUserDefaults()->objectForKey(key).isNull(); }

} // namespace

// Follows one lock through its whole life: a cancelled start, a new PIN, a wrong attempt to switch
// off, and the right one. The rows are compared at each stage because Change Passcode is there
// only while the lock is on.
TEST(SKPasscodeViewController, SwitchingTheLockOnAndOff) {
    Screen s;
    ASSERT_TRUE(s.pane);
    // The guest row stays hidden; changing needs a passcode.
    EXPECT_EQ(s.rows(), (std::vector<std::string>{"Passcode Lock", "Passcode Lock Type"}));
    EXPECT_FALSE(s.lockSwitch()->switchView()->isOn());

    // The value it already has starts nothing.
    s.pane->didChangePasscodeSwitchWithValue(false);
    EXPECT_FALSE(BPPassLockViewController::visiblePassLock());

    // Cancel changes nothing and the switch turns back.
    ASSERT_TRUE(t::tap(s.lockSwitch()->switchView()));
    auto lock = BPPassLockViewController::visiblePassLock();
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->type(), BPPassLockViewController::TypeSetNew);
    // The tag differs with the reason for the lock screen. In this pane 1 goes with setting a new
    // code, 2 with the check before switching off, and 3 with the check before a change.
    EXPECT_EQ(lock->tag(), 1);
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
    EXPECT_FALSE(BPPassLockViewController::visiblePassLock());
    EXPECT_EQ(MDSettings::instance()->passwordLock(), 0);
    EXPECT_FALSE(s.lockSwitch()->switchView()->isOn());

    ASSERT_TRUE(t::tap(s.lockSwitch()->switchView()));
    setNewPin("1357");
    EXPECT_FALSE(BPPassLockViewController::visiblePassLock());
    EXPECT_EQ(MDSettings::instance()->passwordLock(), 1);
    EXPECT_EQ(MDSettings::instance()->password(), BPUtils::hash("1357"));
    EXPECT_EQ(s.rows(), (std::vector<std::string>{"Passcode Lock", "Change Passcode", "Passcode Lock Type"}));

    // Off asks the passcode; a wrong one keeps everything.
    MDSettings::instance()->setGuestPassword(BPUtils::hash("9999"));
    MDSettings::instance()->save();
    ASSERT_TRUE(t::tap(s.lockSwitch()->switchView()));
    lock = BPPassLockViewController::visiblePassLock();
    ASSERT_TRUE(lock);
    EXPECT_EQ(lock->type(), BPPassLockViewController::TypeCheck);
    EXPECT_EQ(lock->tag(), 2);
    typeDigits("1111");
    EXPECT_EQ(alertMessage(), "Wrong Passcode!");
    // OK closes only the alert. The same lock screen stays up and takes the next entry.
    ASSERT_TRUE(t::tap("OK"));
    EXPECT_EQ(MDSettings::instance()->passwordLock(), 1);
    typeDigits("1357");
    EXPECT_EQ(MDSettings::instance()->passwordLock(), 0);
    // Both keys must be gone from the defaults, not just ignored while the lock is off.
    EXPECT_FALSE(stored(SETTINGS_SECURITY_PASSCODE));
    EXPECT_FALSE(stored(SETTINGS_SECURITY_GUESTPASSCODE));
    EXPECT_EQ(s.rows(), (std::vector<std::string>{"Passcode Lock", "Passcode Lock Type"}));
}

// Changing takes two lock screens, one that checks the old code and one that sets the new. The
// lock stays on throughout, and the guest code survives the change.
TEST(SKPasscodeViewController, ChangingThePasscodeAndTheDecoyCheck) {
    Screen::storeLock("1234");
    MDSettings::instance()->setGuestPassword(BPUtils::hash("5555"));
    MDSettings::instance()->save();
    Screen s;
    ASSERT_TRUE(s.pane);
    EXPECT_TRUE(s.lockSwitch()->switchView()->isOn());
    ASSERT_TRUE(t::tapRow("Change Passcode"));
    auto check = BPPassLockViewController::visiblePassLock();
    ASSERT_TRUE(check);
    EXPECT_EQ(check->tag(), 3);
    typeDigits("1234");
    t::settle();
    auto set = BPPassLockViewController::visiblePassLock();
    // The second screen must be a new object and not the first one switched to another type.
    ASSERT_TRUE(set && set != check);
    EXPECT_EQ(set->type(), BPPassLockViewController::TypeSetNew);
    // The same tag as when the lock is first switched on, so both ways of setting a code carry the
    // same mark.
    EXPECT_EQ(set->tag(), 1);

    // The guest passcode cannot become the administrator one.
    typeDigits("5555");
    // The refusal comes after the first entry, before any confirmation is asked for.
    EXPECT_EQ(alertMessage(), "Decoy and admin password must be different");
    // This Cancel belongs to the alert, as the lock screen is still visible afterwards.
    ASSERT_TRUE(t::tap("Cancel"));
    // No first entry is kept after the refusal, so the next code typed counts as a fresh start and
    // needs its own confirmation.
    EXPECT_FALSE(set->stringToConfirm());
    EXPECT_EQ(BPPassLockViewController::visiblePassLock(), set);

    setNewPin("2468");
    EXPECT_FALSE(BPPassLockViewController::visiblePassLock());
    EXPECT_EQ(MDSettings::instance()->passwordLock(), 1);
    EXPECT_EQ(MDSettings::instance()->password(), BPUtils::hash("2468"));
    EXPECT_EQ(MDSettings::instance()->guestPassword(), BPUtils::hash("5555"));
}

// Covers the chooser's three cases in turn: the kind already set, a change with the lock off, and
// a change with the lock on, which is cancelled at each step before it is carried through.
TEST(ZQPassLockTypeViewController, KindChangesWithTheLockOffAndOn) {
    Screen s;
    ASSERT_TRUE(s.pane);
    ASSERT_TRUE(t::tapRow("Passcode Lock Type"));
    t::settle();
    auto chooser = ns::cast<ZQPassLockTypeViewController>(s.nav->topViewController());
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->title(), "Passcode Lock Type");
    auto table = chooser->tableView();
    // Row 0 is the PIN and row 1 the dot pattern, the same numbers as the stored kind.
    auto mark = [&](int r) { return table->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(r, 0))->accessoryType(); };
    EXPECT_EQ(mark(0), ui::TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(table->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0))->reuseIdentifier(), "Cell");

    // The kind already set: only deselected.
    ASSERT_TRUE(t::tapRow("PIN Code"));
    EXPECT_FALSE(table->indexPathForSelectedRow());
    EXPECT_FALSE(BPPassLockViewController::visiblePassLock());

    // Lock off: stored at once, no lock screen.
    ASSERT_TRUE(t::tapRow("Dot Pattern"));
    EXPECT_FALSE(BPPassLockViewController::visiblePassLock());
    EXPECT_EQ(MDSettings::instance()->passLockType(), 1);
    EXPECT_EQ(mark(1), ui::TableViewCellAccessoryType::Checkmark);
    EXPECT_EQ(mark(0), ui::TableViewCellAccessoryType::None);

    // Lock on: the old PIN first, then a new pattern twice. Until the new pattern
    // is confirmed the old kind and PIN hold, so a cancel at either step leaves
    // the lock as it was.
    MDSettings::instance()->setPassLockType(0);
    MDSettings::instance()->setGuestPassword(BPUtils::hash("9999"));
    // The save inside storeLock runs after the guest code was set, so that code is in place for
    // the checks that follow.
    Screen::storeLock("1234");
    // The settings were changed behind the chooser's back, so the table has to be reloaded before
    // its checkmark can be trusted to match them.
    table->reloadData();
    // Everything that makes up the old lock is checked together: the kind, the on flag, the code,
    // the guest code and the checkmark. The label tells which cancel left something changed.
    auto expectOldLock = [&](const char* when) {
        auto settings = MDSettings::instance();
        EXPECT_FALSE(BPPassLockViewController::visiblePassLock()) << when;
        EXPECT_EQ(settings->passLockType(), 0) << when;
        EXPECT_EQ(settings->passwordLock(), 1) << when;
        EXPECT_TRUE(SKPasscodeViewController::isAdministratorPasscode("1234")) << when;
        EXPECT_EQ(settings->guestPassword(), BPUtils::hash("9999")) << when;
        EXPECT_EQ(mark(0), ui::TableViewCellAccessoryType::Checkmark) << when;
    };
    // Brings the change to the point where the old code can be typed. The notice appears over the
    // lock screen and must be closed first.
    auto startChange = [&] {
        ASSERT_TRUE(t::tapRow("Dot Pattern"));
        EXPECT_EQ(alertMessage(),
                  "You are trying to change the passcode type. Please enter the old passcode before entering the new one.");
        auto check = BPPassLockViewController::visiblePassLock();
        ASSERT_TRUE(check);
        EXPECT_FALSE(ns::cast<BPPatternLockViewController>(check)) << "the old passcode is asked in the old kind";
        EXPECT_EQ(check->type(), BPPassLockViewController::TypeCheck);
        // The chooser has its own numbering, unlike the passcode pane: here 1 is the check of the
        // old code and 2 the setting of the new one.
        EXPECT_EQ(check->tag(), 1);
        ASSERT_TRUE(t::tap("OK"));
    };

    // Cancelled at the old passcode.
    startChange();
    // The notice was already closed in startChange, so this Cancel is the lock screen's.
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
    expectOldLock("cancelled at the old passcode");

    // Cancelled at the new pattern, after the old PIN was right.
    startChange();
    // The right PIN changes nothing by itself. It only replaces the check with a pattern screen
    // that asks for the new lock.
    typeDigits("1234");
    t::settle();
    auto pattern = ns::cast<BPPatternLockViewController>(BPPassLockViewController::visiblePassLock());
    ASSERT_TRUE(pattern);
    EXPECT_EQ(pattern->type(), BPPassLockViewController::TypeSetNew);
    EXPECT_EQ(pattern->tag(), 2);
    EXPECT_EQ(MDSettings::instance()->passLockType(), 0) << "nothing changes before the new pattern is confirmed";
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
    expectOldLock("cancelled at the new pattern");
    EXPECT_TRUE(stored(SETTINGS_SECURITY_PASSCODE));

    // Carried through: the new kind and pattern replace the old ones together.
    startChange();
    typeDigits("1234");
    t::settle();
    pattern = ns::cast<BPPatternLockViewController>(BPPassLockViewController::visiblePassLock());
    ASSERT_TRUE(pattern);
    auto v = pattern->patternView();
    auto stroke = [&] {
        // The stroke runs from the centre of cell 1 to that of cell 3 and takes in cell 2 on the
        // way, which gives the code "123" whose hash is compared below. The points are converted
        // to window coordinates for the drag.
        t::drag(v->convertPointToView(v->centerOfCell(1), nullptr), v->convertPointToView(v->centerOfCell(3), nullptr), 12);
        t::settle();
    };
    stroke();
    EXPECT_EQ(MDSettings::instance()->passLockType(), 0) << "one entry is not yet a confirmed pattern";
    // The same pause as for a PIN, so that the second stroke counts as the confirmation.
    t::wait(0.31);
    stroke();
    EXPECT_FALSE(BPPassLockViewController::visiblePassLock());
    EXPECT_EQ(MDSettings::instance()->passLockType(), 1);
    EXPECT_EQ(MDSettings::instance()->passwordLock(), 1);
    EXPECT_EQ(MDSettings::instance()->password(), BPUtils::hash("123"));
    EXPECT_FALSE(SKPasscodeViewController::isAdministratorPasscode("1234"));
    EXPECT_FALSE(stored(SETTINGS_SECURITY_GUESTPASSCODE)) << "the guest passcode was of the old kind";
    EXPECT_EQ(mark(1), ui::TableViewCellAccessoryType::Checkmark);
}

// The passcode pane reacts to the login even while another screen covers it. Only one screen was
// pushed above it, so the pop brings the pane itself back to the top.
TEST(SKPasscodeViewController, ALoginPopsTheTopScreen) {
    Screen s;
    ASSERT_TRUE(s.pane);
    ASSERT_TRUE(t::tapRow("Passcode Lock Type"));
    t::settle();
    ASSERT_TRUE(ns::cast<ZQPassLockTypeViewController>(s.nav->topViewController()));
    ns::NotificationCenter::defaultCenter().post("APP_LOGIN_NOTIFICATION", ns::Value("someone"));
    t::settle();
    EXPECT_EQ(s.nav->topViewController(), s.pane);
}

TEST(SKPasscodeViewController, AWrongPasscodeIsCheckedWhileTheKeypadGoesOnDrawing) {
    Screen::storeLock("1357");
    Screen s;
    ASSERT_TRUE(s.pane);
    ASSERT_TRUE(s.lockSwitch()->switchView()->isOn());
    ASSERT_TRUE(t::tap(s.lockSwitch()->switchView()));
    auto lock = BPPassLockViewController::visiblePassLock();
    ASSERT_TRUE(lock);

    // The pane's answer never comes within the call: the digest is made on a worker.
    bool answered = false, valid = true;
    s.pane->checkPasscode(*lock, "1111", [&](bool ok) {
        answered = true;
        valid = ok;
    });
    // Checked before the run loop turns, so an answer given inside the call would fail here.
    EXPECT_FALSE(answered);
    ASSERT_TRUE(t::runUntil([&] { return answered; }));
    EXPECT_FALSE(valid);
    answered = false;
    s.pane->checkPasscode(*lock, "1357", [&](bool ok) {
        answered = true;
        valid = ok;
    });
    EXPECT_FALSE(answered);
    ASSERT_TRUE(t::runUntil([&] { return answered; }));
    EXPECT_TRUE(valid);

    // On the keypad: the last key is let go at once, the screen takes no keys until
    // the answer, and then says so.
    for (char c : std::string("111")) ASSERT_TRUE(t::tap(std::string(1, c)));
    // The fourth key is needed as an object, because its highlight is looked at after the tap. The
    // earlier three are tapped by their text alone.
    ns::Ref<ui::Button> last;
    for (auto& b : t::findAll<ui::Button>())
        if (t::textOf(*b) == "1") last = b;
    ASSERT_TRUE(last);
    ASSERT_TRUE(t::tap(last));
    EXPECT_FALSE(last->isHighlighted());
    ASSERT_TRUE(t::runUntil([&] { return !lock->isCheckingPasscode(); }));
    EXPECT_EQ(alertMessage(), "Wrong Passcode!");
    // Input has to be open again once the answer is in, or the passcode could not be retried.
    EXPECT_TRUE(lock->view()->isUserInteractionEnabled());
    ASSERT_TRUE(t::tap("OK"));
    EXPECT_EQ(MDSettings::instance()->passwordLock(), 1);
    // The same lock screen accepts the right code after the failed one, and the lock goes off.
    typeDigits("1357");
    EXPECT_EQ(MDSettings::instance()->passwordLock(), 0);
}
