// The PIN and dot-pattern lock screens, driven through the screen: setting,
// confirming and checking passcodes against stored digests.
#include <gtest/gtest.h>

#include "core/lock/BPPassLockFactory.h"
#include "core/lock/BPPasscodeAttempts.h"
#include "core/lock/BPPatternLockViewController.h"
#include "core/lock/BPPinCodeViewController_IOS7.h"
#include "core/BPUtils.h"
#include "core/settings/MDSettings.h"
#include "core/categories/UINavigationController+swizzling.h"
#include "foundation/Clock.h"
#include "foundation/Singletons.h"
#include "uikit/AlertView.h"
#include "uikit/Device.h"
#include "uikit/Screen.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

// Checks codes against the stored digests, as the login flow does, and stores a
// newly set code's digest when the set screen closes valid.
class LockDelegate : public ns::Object, public BPPassLockViewControllerDelegate {
public:
    // A code goes into entered before it is checked, so wrong ones are kept too. The tests read
    // events to prove that closing reports "will" and then "did", once for the whole visit.
    std::vector<std::string> entered, events;
    // Left empty, this gives the screen no answer and the first entry goes on to the confirmation
    // step. Set to false, it holds the screen in the first step.
    std::optional<bool> allowSet;
    std::string refused;

    // Compares the typed text with the stored digest, so a login test has to store one first,
    // through storePasscode or by completing a set screen.
    bool passcodeDidEnter(BPPassLockViewController&, const std::string& code) override {
        entered.push_back(code);
        return BPUtils::passcodeMatches(code, MDSettings::instance()->password());
    }
    void passLockWillDismiss(BPPassLockViewController&) override { events.push_back("will"); }
    // The new digest is written after the screen has closed, and just for types 2 and 3. A
    // cancelled lock also gets here but is not valid, so the validity test keeps the stored
    // passcode from being replaced by a half-typed one.
    void passLockDidDismiss(BPPassLockViewController& lock) override {
        events.push_back("did");
        if ((lock.type() == 2 || lock.type() == 3) && lock.isValid()) {
            MDSettings::instance()->setPassword(BPUtils::hash(lock.currentString()));
            MDSettings::instance()->save();
        }
    }
    // The code is noted in refused when the answer is an explicit false. An empty allowSet leaves
    // refused untouched, so a test can tell a refusal from no answer.
    std::optional<bool> canSetPasscode(BPPassLockViewController&, const std::string& code) override {
        if (allowSet && !*allowSet) refused = code;
        return allowSet;
    }
};

// Shared setting for the lock tests: it holds the references to the root controller, the window
// and the delegate for as long as the test runs. Build it before creating a lock, because the
// factory picks the class by the system version set here.
struct Screen {
    ns::Ref<ui::ViewController> root = ns::make<ui::ViewController>();
    ns::Ref<ui::Window> window;
    ns::Ref<LockDelegate> delegate = ns::make<LockDelegate>();
    // The default version makes the factory build the BPPinCodeViewController_IOS7 screen for kind
    // 0; pass "6.1" to get the older one. The clock turns virtual before the window shows, so
    // waits and lockout times can be moved by hand.
    explicit Screen(const char* version = "7.1") {
        ui::Device::currentDevice()->setSystemVersion(version);
        ns::Clock::setVirtual(true);
        window = t::showWindow(root);
    }
    // T may be a base of the class the factory builds: asking for BPPinCodeViewController on 7.1
    // accepts the BPPinCodeViewController_IOS7 object. Type, tag and delegate are set before the
    // lock is presented, and settle() lets the animation finish so that callers see the screen at
    // rest.
    template <class T> ns::Ref<T> present(int kind, int type, int tag = 0) {
        auto lock = std::dynamic_pointer_cast<T>(BPPassLockFactory::createPassLockViewController(kind));
        EXPECT_TRUE(lock);
        lock->setType(type);
        lock->setTag(tag);
        lock->setPassLockDelegate(delegate);
        lock->presentWithAnimation(true);
        t::settle();
        return lock;
    }
};

// Taps the keys by their text, so "1234" is four taps. ASSERT_TRUE returns from this helper alone:
// after a key that cannot be tapped, the rest of the digits are skipped but the calling test goes
// on.
void typeDigits(const std::string& digits) {
    for (char c : digits) ASSERT_TRUE(t::tap(std::string(1, c))) << c;
}

// Reads the last alert in the visible list. With no alert it gives an empty text, so a test that
// expects a message fails on the comparison instead of reading from an empty list.
std::string alertMessage() {
    auto alerts = ui::AlertView::visibleAlerts();
    return alerts.empty() ? "" : alerts.back()->message();
}

// Stores the digest in the same form as LockDelegate does after a set screen, so login tests can
// start without going through one.
void storePasscode(const std::string& code) {
    MDSettings::instance()->setPassword(BPUtils::hash(code));
    MDSettings::instance()->save();
}

// Cells are numbered 1 to 9. Converting to a null view gives window coordinates, which is what the
// simulated drags work in, while centerOfCell answers in the pattern view's own.
ui::Point dot(const ns::Ref<ALUnlockPatternView>& v, int cell) {
    return v->convertPointToView(v->centerOfCell(cell), nullptr);
}

// A straight stroke across the grid, through the cells between.
void stroke(const ns::Ref<ALUnlockPatternView>& v, int from, int to) { t::drag(dot(v, from), dot(v, to), 12); }

} // namespace

// Walks a table through the factory. Kind 1 gives the pattern screen on either system, kind 0
// depends on device and version, and the taller phone gets its own nib from system 7 on: 568
// points with "6.1" still loads the plain one.
TEST(BPPassLockFactory, PicksTheScreenForKindDeviceAndSystem) {
    struct Case {
        int kind;
        ui::UserInterfaceIdiom idiom;
        const char* version;
        ui::Float height;
        const char* nib; // "" for none
    } cases[] = {
        {1, ui::UserInterfaceIdiom::Pad, "6.1", 1024, "BPPatternLockViewController-iPad"},
        {1, ui::UserInterfaceIdiom::Phone, "7.1", 480, "BPPatternLockViewController"},
        {0, ui::UserInterfaceIdiom::Pad, "6.1", 1024, "BPPinCodeViewController-iPad"},
        {0, ui::UserInterfaceIdiom::Pad, "7.0", 1024, "BPPinCodeViewController_IOS7-iPad"},
        {0, ui::UserInterfaceIdiom::Phone, "6.1", 568, "BPPinCodeViewController"},
        {0, ui::UserInterfaceIdiom::Phone, "7.1", 568, "BPPinCodeViewController_IOS7_iPhone5"},
        {0, ui::UserInterfaceIdiom::Phone, "7.1", 480, "BPPinCodeViewController_IOS7"},
        {2, ui::UserInterfaceIdiom::Phone, "7.1", 480, ""},
        {-1, ui::UserInterfaceIdiom::Pad, "7.1", 1024, ""},
    };
    // Device, screen and lock state are shared by the whole process, so they are reset before a
    // case sets its own; otherwise an iPad row would leak into the phone row after it.
    for (auto& c : cases) {
        ns::Singletons::resetAll();
        ui::Device::currentDevice()->setUserInterfaceIdiom(c.idiom);
        ui::Device::currentDevice()->setSystemVersion(c.version);
        ui::Screen::mainScreen()->setSize({c.idiom == ui::UserInterfaceIdiom::Pad ? 768.0 : 320.0, c.height});
        auto lock = BPPassLockFactory::createPassLockViewController(c.kind);
        std::string what = std::string(c.nib) + " " + c.version;
        // Kinds the factory does not know, here 2 and -1, must give null and no fallback screen.
        // The continue keeps the checks below away from that null lock.
        if (!*c.nib) {
            EXPECT_FALSE(lock) << what;
            continue;
        }
        ASSERT_TRUE(lock) << what;
        EXPECT_EQ(lock->nibName(), c.nib);
        bool pattern = dynamic_cast<BPPatternLockViewController*>(lock.get());
        bool ios7 = dynamic_cast<BPPinCodeViewController_IOS7*>(lock.get());
        EXPECT_EQ(pattern, c.kind == 1) << what;
        // The versions are compared as text: "7.0" and "7.1" sort after "7" because they begin
        // with it and are longer, while "6.1" sorts before.
        EXPECT_EQ(ios7, c.kind == 0 && std::string(c.version) >= "7") << what;
        // A lock fresh from the factory is of type 1, not a login, with nothing typed and nothing
        // to confirm. Callers that want another mode must set the type themselves.
        EXPECT_EQ(lock->type(), 1);
        EXPECT_EQ(lock->currentString(), "");
        EXPECT_FALSE(lock->stringToConfirm());
    }
}

// Login mode from end to end: the fourth digit sets off the check without any confirm key, a wrong
// code empties the entry and leaves the lock up, and the right one closes it.
TEST(BPPinCodeViewController, LoginChecksTheCodeAndAWrongOneKeepsTheLock) {
    Screen s;
    storePasscode("1234");
    auto lock = s.present<BPPinCodeViewController_IOS7>(0, 0, 1);
    EXPECT_EQ(BPPassLockViewController::visiblePassLock(), lock);
    EXPECT_TRUE(t::findViewWithText("Enter Passcode"));
    // A login cannot be walked away from, so the bar that carries Cancel is hidden and the button
    // is not found on screen.
    EXPECT_TRUE(lock->navBar()->isHidden());
    EXPECT_FALSE(t::findViewWithText("Cancel"));

    // The code 1235 is typed in two halves so that the markers can be looked at midway: two digits
    // fill markers 0 and 1 and leave 2 empty.
    typeDigits("12");
    EXPECT_TRUE(lock->isMarkerShown(0));
    EXPECT_TRUE(lock->isMarkerShown(1));
    EXPECT_FALSE(lock->isMarkerShown(2));
    typeDigits("35");
    EXPECT_EQ(alertMessage(), "Wrong Passcode!");
    EXPECT_FALSE(lock->isValid());
    // The entry and its markers are emptied along with the wrong-code alert; left in place, the
    // old digits would mix with the next try.
    EXPECT_EQ(lock->currentString(), "");
    EXPECT_FALSE(lock->isMarkerShown(0));
    ASSERT_TRUE(t::tap("OK"));
    EXPECT_EQ(t::visibleViewController(), lock);
    // No event yet: a wrong code reaches the delegate through passcodeDidEnter but does not start
    // a dismissal.
    EXPECT_TRUE(s.delegate->events.empty());

    typeDigits("1234");
    t::settle();
    EXPECT_TRUE(lock->isValid());
    // One call for each complete code, in the order typed. The half-typed "12" was not handed
    // over.
    EXPECT_EQ(s.delegate->entered, (std::vector<std::string>{"1235", "1234"}));
    EXPECT_EQ(s.delegate->events, (std::vector<std::string>{"will", "did"}));
    EXPECT_FALSE(BPPassLockViewController::visiblePassLock());
    EXPECT_EQ(t::visibleViewController(), s.root);
    EXPECT_EQ(lock->tag(), 1);
}

// Type 2 asks for the code twice. After the fourth digit the screen is locked for a moment, then
// the first entry moves from currentString to stringToConfirm and the second one is compared with
// it.
TEST(BPPinCodeViewController, SetsAndConfirmsANewPasscode) {
    Screen s;
    auto lock = s.present<BPPinCodeViewController_IOS7>(0, 2);
    EXPECT_TRUE(t::findViewWithText("Enter new Passcode"));
    EXPECT_FALSE(lock->navBar()->isHidden());
    typeDigits("1111");
    // The screen takes no touches until the confirmation prompt has turned over.
    EXPECT_FALSE(lock->view()->isUserInteractionEnabled());
    // The result of this tap is left unchecked on purpose, since the view takes no touches now.
    // What counts is that the four digits are still there afterwards.
    t::tap("Delete");
    EXPECT_EQ(lock->currentString(), "1111");
    // Calling the method directly goes round the disabled view, so this tests the limit of four
    // digits in the controller itself.
    lock->numberPressed(5); // a fifth digit is ignored
    EXPECT_EQ(lock->currentString(), "1111");
    EXPECT_FALSE(lock->stringToConfirm());
    // The two waits stand on either side of the turn: after 0.29 s the old prompt is still up, and
    // 0.02 s later, at 0.31 s, the turn is due. The virtual clock makes such a narrow margin
    // repeatable.
    t::wait(0.29);
    EXPECT_FALSE(t::findViewWithText("Confirm Passcode"));
    t::wait(0.02);
    t::settle();
    EXPECT_TRUE(t::findViewWithText("Confirm Passcode"));
    EXPECT_EQ(ui::View::lastAnimation().duration, BPPinCodeViewController::kFlipDuration);
    // The options are a bit set, so the flip is tested with a mask and other bits may be set
    // beside it.
    EXPECT_TRUE(ui::View::lastAnimation().options & ui::ViewAnimationOptionTransitionFlipFromRight);
    EXPECT_EQ(lock->stringToConfirm(), "1111");
    EXPECT_EQ(lock->currentString(), "");
    EXPECT_TRUE(lock->view()->isUserInteractionEnabled());

    // A second entry that differs brings an alert, not a return to step one: the user types the
    // confirmation again, still against 1111.
    typeDigits("2222");
    EXPECT_EQ(alertMessage(), "Passcodes don't match!");
    ASSERT_TRUE(t::tap("OK"));
    // The first entry stays the reference.
    EXPECT_EQ(lock->stringToConfirm(), "1111");
    typeDigits("1111");
    t::settle();
    EXPECT_TRUE(lock->isValid());
    EXPECT_EQ(s.delegate->events, (std::vector<std::string>{"will", "did"}));
    // Comparing digests like this needs BPUtils::hash to give the same text for the same code. The
    // check after it makes sure that the stored value names its derivation and is not the bare
    // digits.
    EXPECT_EQ(MDSettings::instance()->password(), BPUtils::hash("1111"));
    EXPECT_NE(MDSettings::instance()->password().find("pbkdf2"), std::string::npos);
    // Setting a passcode asks the delegate through canSetPasscode and does not use
    // passcodeDidEnter, which belongs to the login check.
    EXPECT_TRUE(s.delegate->entered.empty());
}

// With allowSet false the delegate sees the first code and turns it down. The screen must then be
// ready for another first entry: empty, with nothing to confirm and touches on again.
TEST(BPPinCodeViewController, ARefusedFirstEntryStaysInTheFirstStep) {
    Screen s;
    s.delegate->allowSet = false;
    auto lock = s.present<BPPinCodeViewController_IOS7>(0, 3);
    typeDigits("4321");
    // Far longer than the 0.3 s or so before the confirmation prompt, so a turn that was wrongly
    // scheduled would have shown by now.
    t::wait(1.5);
    EXPECT_EQ(s.delegate->refused, "4321");
    EXPECT_EQ(lock->currentString(), "");
    EXPECT_FALSE(lock->stringToConfirm());
    EXPECT_TRUE(t::findViewWithText("Enter new Passcode"));
    EXPECT_TRUE(lock->view()->isUserInteractionEnabled());
}

TEST(BPPinCodeViewController, DeleteKeyAndMarkers) {
    Screen s("6.1");
    auto lock = s.present<BPPinCodeViewController>(0, 1);
    // The cast in present() would also accept the newer subclass, so this makes sure that the
    // older screen is the one being tested.
    ASSERT_FALSE(dynamic_cast<BPPinCodeViewController_IOS7*>(lock.get()));
    // Delete on an empty entry must be harmless: the key can be tapped, and the entry stays empty.
    ASSERT_TRUE(t::tap("Delete")); // nothing to delete
    EXPECT_EQ(lock->currentString(), "");
    typeDigits("98");
    EXPECT_TRUE(lock->starImage(1)->isHidden() == false);
    // Delete takes the last digit, so "98" becomes "9", and marker 1 goes out while marker 0
    // stays.
    ASSERT_TRUE(t::tap("Delete"));
    EXPECT_EQ(lock->currentString(), "9");
    EXPECT_TRUE(lock->starImage(1)->isHidden());
    EXPECT_FALSE(lock->starImage(0)->isHidden());
    lock->clear();
    EXPECT_TRUE(lock->starImage(0)->isHidden());
}

// Cancel sends the same pair of events as a success. A delegate therefore has to ask isValid() or
// isCancel() to learn how the lock ended.
TEST(BPPinCodeViewController, CancelClosesAndTellsTheDelegate) {
    Screen s;
    auto lock = s.present<BPPinCodeViewController>(0, 1);
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
    EXPECT_TRUE(lock->isCancel());
    EXPECT_FALSE(lock->isValid());
    EXPECT_EQ(s.delegate->events, (std::vector<std::string>{"will", "did"}));
    EXPECT_FALSE(BPPassLockViewController::visiblePassLock());
}

// At most one lock is visible at a time. Presenting the second takes the first off the screen
// without telling its delegate, since nobody answered or cancelled it.
TEST(BPPassLockViewController, ASecondLockReplacesTheFirstSilently) {
    Screen s;
    auto first = s.present<BPPinCodeViewController>(0, 1);
    auto other = ns::make<LockDelegate>();
    // Kind 1 gives the pattern screen for both devices and systems in the factory test, so the
    // unchecked cast holds. The second lock gets its own delegate to keep the two sets of events
    // apart.
    auto second = std::static_pointer_cast<BPPatternLockViewController>(BPPassLockFactory::createPassLockViewController(1));
    second->setType(0);
    second->setPassLockDelegate(other);
    second->presentWithAnimation(false);
    t::settle();
    EXPECT_EQ(BPPassLockViewController::visiblePassLock(), second);
    EXPECT_FALSE(first->presentingViewController());
    EXPECT_TRUE(s.delegate->events.empty());
    EXPECT_EQ(t::visibleViewController(), second);
    // Closing from outside the lock is silent too: the delegate hears of a dismissal when the lock
    // was valid or cancelled, and here it was neither.
    BPPassLockViewController::dismissVisiblePassLockAnimated(false);
    t::settle();
    EXPECT_FALSE(BPPassLockViewController::visiblePassLock());
    EXPECT_TRUE(other->events.empty()); // neither valid nor cancelled
}

// With root showing a modal controller, the lock has to go on top of the modal. It is presented
// from the end of the chain and not from the root, which is already presenting.
TEST(BPPassLockViewController, PresentsAtTheEndOfThePresentedChain) {
    Screen s;
    auto modal = ns::make<ui::ViewController>();
    s.root->presentViewController(modal, false);
    t::settle();
    auto lock = s.present<BPPinCodeViewController>(0, 0);
    EXPECT_EQ(lock->presentingViewController(), modal);
    // Without a root controller nothing is shown or recorded.
    BPPassLockViewController::dismissVisiblePassLockAnimated(false);
    // Locks find their window through this provider, and a bare window has no root controller to
    // present from. The visible lock must stay unset then, or later code would believe that one is
    // on screen.
    BPPassLockViewController::setWindowProvider([] { return ns::make<ui::Window>(); });
    auto orphan = BPPassLockFactory::createPassLockViewController(0);
    orphan->presentWithAnimation(false);
    EXPECT_FALSE(BPPassLockViewController::visiblePassLock());
    EXPECT_FALSE(orphan->presentingViewController());
}

TEST(BPPassLockViewController, LayoutByModeAndSystem) {
    // Modes 1 and 2 sit 20 points lower from system 7 on; modes 0 and 3 do not move.
    auto titleY = [](const char* version, int type) {
        // Runs once for each version and type, so it starts from reset state and its own Screen.
        // Asking for view() loads and lays out the screen without presenting it, and the frames
        // are returned as copies because the lock is gone when the lambda ends.
        ns::Singletons::resetAll();
        Screen s(version);
        auto lock = std::static_pointer_cast<BPPinCodeViewController>(BPPassLockFactory::createPassLockViewController(0));
        lock->setType(type);
        lock->view();
        return std::make_pair(lock->navBar()->frame().origin.y, lock->titleLabel()->frame());
    };
    // The title starts where the bar ends. With a 44-point bar that is 0 + 44 = 44 on the older
    // system and 20 + 44 = 64 from system 7 on.
    for (int type : {1, 2}) {
        auto [bar6, title6] = titleY("6.1", type);
        auto [bar7, title7] = titleY("7.1", type);
        EXPECT_EQ(bar6, 0);
        EXPECT_EQ(bar7, 20);
        EXPECT_EQ(title6.origin.y, 44); // at the bar's bottom edge
        EXPECT_EQ(title7.origin.y, 64);
    }
    for (int type : {0, 3}) {
        auto [bar6, title6] = titleY("6.1", type);
        auto [bar7, title7] = titleY("7.1", type);
        EXPECT_EQ(bar6, bar7);
        EXPECT_EQ(title6.origin.y, 0); // the passcode bar's frame
        EXPECT_EQ(title6.size.height, 64);
        EXPECT_EQ(title7.origin.y, 0); // the newer look keeps its place
    }
}

// A phone keeps the lock upright and an iPad may turn it, so just the iPad needs a landscape
// picture.
TEST(BPPassLockViewController, RotationAndBackground) {
    {
        Screen s;
        auto lock = s.present<BPPinCodeViewController>(0, 0);
        EXPECT_TRUE(lock->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::Portrait));
        EXPECT_FALSE(lock->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));
        EXPECT_EQ(lock->backgroundView()->imageName(), "Passcode_background");
        EXPECT_TRUE(lock->backgroundView()->image());
    }
    // The first Screen is gone with its block before the reset. The device kind is set before the
    // next one is built, so that the factory and the background both see an iPad.
    ns::Singletons::resetAll();
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    Screen s;
    auto lock = s.present<BPPinCodeViewController>(0, 0);
    EXPECT_TRUE(lock->shouldAutorotateToInterfaceOrientation(ui::InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(lock->backgroundView()->imageName(), "Passcode_background-iPad");
    ASSERT_TRUE(t::rotate(ui::InterfaceOrientation::LandscapeLeft));
    // A layout pass is asked for after the turn, so the background chooses its picture again
    // before the name is read.
    lock->backgroundView()->setNeedsLayout();
    t::settle();
    EXPECT_EQ(lock->backgroundView()->imageName(), "Passcode_background-iPad-landscape");
    // Lying flat is neither portrait nor landscape. The picture falls back to the upright one
    // although the interface was last turned to landscape, so the choice follows the device's
    // orientation and not the interface's.
    ui::Device::currentDevice()->setOrientation(ui::DeviceOrientation::FaceUp);
    lock->backgroundView()->setNeedsLayout();
    t::settle();
    EXPECT_EQ(lock->backgroundView()->imageName(), "Passcode_background-iPad");
}

TEST(BPPinCodeBackgroundView, ImageByDeviceAndScreen) {
    ui::Screen::mainScreen()->setSize({320, 568});
    EXPECT_EQ(BPPinCodeBackgroundView::imageNameForCurrentDevice(), "Passcode_background-iphone5");
    ui::Screen::mainScreen()->setSize({320, 480});
    EXPECT_EQ(BPPinCodeBackgroundView::imageNameForCurrentDevice(), "Passcode_background");
    // The screen size is still that of a phone here. The device kind is looked at first, and on an
    // iPad the orientation decides and not the height.
    ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Pad);
    ui::Device::currentDevice()->setOrientation(ui::DeviceOrientation::LandscapeRight);
    EXPECT_EQ(BPPinCodeBackgroundView::imageNameForCurrentDevice(), "Passcode_background-iPad-landscape");
    ui::Device::currentDevice()->setOrientation(ui::DeviceOrientation::PortraitUpsideDown);
    EXPECT_EQ(BPPinCodeBackgroundView::imageNameForCurrentDevice(), "Passcode_background-iPad");
}

// --- the dot pattern ---

namespace {
// Keeps finished patterns apart from the code as it stood after each dot was added, so a test can
// see a dot being taken even when no pattern comes of it.
struct PatternRecorder : ns::Object, ALUnlockPatternViewDelegate {
    std::vector<std::string> codes, partial;
    void selectedCode(ALUnlockPatternView&, const std::string& code) override { codes.push_back(code); }
    void didSelectCellAtIndex(ALUnlockPatternView&, int, const std::string& code) override { partial.push_back(code); }
};
} // namespace

// Sizes, limits and cell arithmetic, without any window or touches.
TEST(ALUnlockPatternView, GeometryAndSetUp) {
    auto v = ns::make<ALUnlockPatternView>(ui::Rect(10, 20, 150, 150));
    // A frame that is too small grows to 200 by 200 points and keeps its origin.
    EXPECT_EQ(v->frame(), ui::Rect(10, 20, 200, 200));
    ASSERT_EQ(v->cells().size(), 9u);
    // The cell list counts from 0 and the tags from 1, so index 4 is dot 5, the centre. The cells
    // take no touches themselves; these go to the pattern view, which has to follow the finger
    // across all nine.
    EXPECT_EQ(v->cells()[4]->tag(), 5);
    EXPECT_FALSE(v->cells()[4]->isUserInteractionEnabled());
    EXPECT_TRUE(v->showLine());
    EXPECT_EQ(v->lineWidth(), 5);
    EXPECT_FALSE(v->repeatSelection());
    // The radius is held between 5 and 100 percent: 1 is raised to 5 and 150 is cut to 100.
    v->setRadiusPercentage(1);
    EXPECT_EQ(v->radiusPercentage(), 5);
    v->setRadiusPercentage(150);
    EXPECT_EQ(v->radiusPercentage(), 100);

    auto g = ns::make<ALUnlockPatternView>(ui::Rect(0, 0, 300, 300));
    // A 300-point view has cells of 100 points. The point (150, 150) is in column 1 and row 1
    // counted from 0, which gives 1 * 3 + 1 + 1 = 5; the centre of cell 9 is 2 * 100 + 50 = 250
    // both ways.
    EXPECT_EQ(g->cellAtPoint({10, 10}), 1);
    EXPECT_EQ(g->cellAtPoint({150, 150}), 5);
    EXPECT_EQ(g->cellAtPoint({299, 299}), 9);
    EXPECT_EQ(g->centerOfCell(9), (ui::Point{250, 250}));
    // 20 % of a 100-point cell: within 20 points of the centre.
    EXPECT_TRUE(g->isPointInsideCell({170, 150}, 5));
    EXPECT_FALSE(g->isPointInsideCell({171, 150}, 5));
    EXPECT_EQ(g->radius(), 20);
    // Neighbours include the diagonal ones: three for a corner, eight for the centre.
    EXPECT_EQ(ALUnlockPatternView::nearbyCells(1), (std::set<int>{2, 4, 5}));
    EXPECT_EQ(ALUnlockPatternView::nearbyCells(5), (std::set<int>{1, 2, 3, 4, 6, 7, 8, 9}));
    EXPECT_EQ(ALUnlockPatternView::gridPairs().size(), 18u);
    // Cell 10 is outside 1 to 9, so the call must come back without touching the cell list.
    g->setCellBackgroundImage(nullptr, ui::ControlStateNormal, 10); // logs only
}

TEST(ALUnlockPatternView, TracksOneFinger) {
    auto root = ns::make<ui::ViewController>();
    auto window = t::showWindow(root);
    auto v = ns::make<ALUnlockPatternView>(ui::Rect(10, 100, 300, 300));
    auto rec = ns::make<PatternRecorder>();
    v->setDelegate(rec);
    root->view()->addSubview(v);
    t::settle();

    // A single tapped dot reports nothing and leaves no mark.
    ASSERT_TRUE(t::tap(v->cells()[0]));
    EXPECT_TRUE(rec->codes.empty());
    // The dot was taken and reported as a partial code, but a pattern needs at least two dots, so
    // the lift drops it and clears the mark.
    EXPECT_EQ(rec->partial, (std::vector<std::string>{"1"}));
    EXPECT_FALSE(v->cells()[0]->isSelected());
    EXPECT_EQ(v->matrixValues(), "000000000");

    // A diagonal through the centre.
    stroke(v, 1, 9);
    EXPECT_EQ(rec->codes, (std::vector<std::string>{"159"}));
    EXPECT_TRUE(v->cells()[4]->isSelected());
    EXPECT_FALSE(v->cells()[8]->isHighlighted());
    // One character for each dot in order, so 1, 5 and 9 give ones at those places. The selection
    // stays visible after the lift, while the highlight is already gone.
    EXPECT_EQ(v->matrixValues(), "100010001");
    EXPECT_EQ(v->endPoint(), v->centerOfCell(9));

    // Straight from dot 1 to dot 3 without passing dot 2's circle: nothing new.
    rec->codes.clear();
    // A single step leaves no touch point between the two dots, and 3 is not among nearbyCells(1),
    // which are 2, 4 and 5. Dot 1 is left alone, and one dot is no pattern.
    t::drag(dot(v, 1), dot(v, 3), 1);
    EXPECT_TRUE(rec->codes.empty());
    EXPECT_EQ(v->code(), "");

    // Back over a chosen dot adds nothing.
    rec->codes.clear();
    // These calls take the view's own coordinates and skip the event system, so the order of
    // points is exact. The move back over 2 is ignored, and 5 is then added to 1, 2 and 3.
    v->touchBeganAt(v->centerOfCell(1));
    v->touchMovedTo(v->centerOfCell(2));
    v->touchMovedTo(v->centerOfCell(3));
    v->touchMovedTo(v->centerOfCell(2));
    v->touchMovedTo(v->centerOfCell(5));
    v->touchEnded();
    EXPECT_EQ(rec->codes, (std::vector<std::string>{"1235"}));
    // With repeats allowed, going 1, 2 and back to 1 gives "121". The switch is turned off again
    // for the strokes below.
    v->setRepeatSelection(true);
    v->touchBeganAt(v->centerOfCell(1));
    v->touchMovedTo(v->centerOfCell(2));
    v->touchMovedTo(v->centerOfCell(1));
    v->touchEnded();
    EXPECT_EQ(rec->codes.back(), "121");
    v->setRepeatSelection(false);

    // Leaving the view ends the pattern at once; the real lift adds nothing.
    rec->codes.clear();
    // The stroke ends 200 points past the centre of dot 6, at 450 in a view 300 points wide. One
    // code and not two shows that the later lift did not report the pattern again.
    t::drag(dot(v, 4), ui::Point{dot(v, 6).x + 200, dot(v, 6).y}, 20);
    EXPECT_EQ(rec->codes, (std::vector<std::string>{"456"}));
    // Holds when the view has marked the touch as stopped or still keeps a code, and fails when
    // neither is true.
    EXPECT_FALSE(v->touchStopped() == false && v->code().empty());
    // An edge point starts nothing.
    v->touchBeganAt({300, 10});
    EXPECT_EQ(v->code(), "");
    v->clearCurrentPattern();
    // The same dot asked for in two ways: index 3 in the cell list is dot number 4.
    EXPECT_FALSE(v->cells()[3]->isSelected());
    EXPECT_FALSE(v->isCellSelected(4));
}

// The pattern screen follows the same two steps as the PIN screen, then a second lock checks the
// digest that the first one left behind.
TEST(BPPatternLockViewController, SetsConfirmsAndChecksAPattern) {
    Screen s;
    auto lock = s.present<BPPatternLockViewController>(1, 2);
    ASSERT_TRUE(lock->patternView());
    EXPECT_EQ(lock->patternView()->lineWidth(), 21);
    EXPECT_TRUE(t::findViewWithText("Enter new Passcode"));
    auto v = lock->patternView();
    // Unlike the one-step drag in the view's own test, this stroke passes through dot 2, so the
    // code is "123".
    stroke(v, 1, 3);
    t::settle();
    EXPECT_EQ(lock->stringToConfirm(), "123");
    EXPECT_TRUE(t::findViewWithText("Confirm Passcode"));
    EXPECT_EQ(v->code(), "");
    // A mismatch keeps the first pattern as the reference.
    stroke(v, 1, 9);
    EXPECT_EQ(alertMessage(), "Passcodes don't match!");
    ASSERT_TRUE(t::tap("OK"));
    EXPECT_EQ(lock->stringToConfirm(), "123");
    // The wrong drawing is wiped as well, so the next stroke starts on an empty grid.
    EXPECT_EQ(v->code(), "");
    stroke(v, 1, 3);
    t::settle();
    EXPECT_TRUE(lock->isValid());
    EXPECT_EQ(MDSettings::instance()->password(), BPUtils::hash("123"));
    EXPECT_FALSE(BPPassLockViewController::visiblePassLock());

    // Now check it in login mode: a wrong pattern keeps the lock.
    auto login = s.present<BPPatternLockViewController>(1, 0, 1);
    EXPECT_TRUE(login->navBar()->isHidden());
    stroke(login->patternView(), 7, 9);
    EXPECT_EQ(alertMessage(), "Wrong Passcode!");
    ASSERT_TRUE(t::tap("OK"));
    EXPECT_EQ(BPPassLockViewController::visiblePassLock(), login);
    EXPECT_EQ(login->patternView()->code(), "");
    stroke(login->patternView(), 1, 3);
    t::settle();
    EXPECT_TRUE(login->isValid());
    // Only the two login drawings are here. The ones made while setting the pattern were compared
    // inside the screen and did not go to passcodeDidEnter.
    EXPECT_EQ(s.delegate->entered, (std::vector<std::string>{"789", "123"}));
    EXPECT_FALSE(BPPassLockViewController::visiblePassLock());
}

// The refusal comes straight after the stroke down the right column, 3, 6 and 9, and wipes it. The
// screen stays usable, so Cancel can still close it and send both events.
TEST(BPPatternLockViewController, RefusedFirstPatternAndCancel) {
    Screen s;
    s.delegate->allowSet = false;
    auto lock = s.present<BPPatternLockViewController>(1, 2);
    stroke(lock->patternView(), 3, 9);
    EXPECT_EQ(s.delegate->refused, "369");
    EXPECT_FALSE(lock->stringToConfirm());
    EXPECT_EQ(lock->patternView()->code(), "");
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
    EXPECT_TRUE(lock->isCancel());
    EXPECT_EQ(s.delegate->events, (std::vector<std::string>{"will", "did"}));
}

// The guard drops a second present that follows too soon on the same navigation controller. A lock
// must get past it, or the app would be left open without its passcode screen.
TEST(BPPassLockViewController, TheNavigationGuardNeverDropsALock) {
    Screen s;
    // Puts the guard in place; without it the dropped present below would go through and the test
    // would prove nothing about the lock.
    UINavigationControllerSwizzling::load();
    auto nav = ns::make<ui::NavigationController>(ns::make<ui::ViewController>());
    s.root->presentViewController(nav, false);
    t::settle();
    // A present on the navigation controller was just accepted; a lock right
    // after it still appears.
    auto sheet = ns::make<ui::ViewController>();
    nav->presentViewController(sheet, true);
    t::settle();
    auto inner = ns::make<ui::ViewController>();
    sheet->dismissViewControllerAnimated(false);
    t::settle();
    nav->presentViewController(inner, true); // within 0.25 s: dropped
    t::settle();
    // Shows that the guard is active at this moment, so the lock that follows is presented under
    // the very condition that stopped inner.
    EXPECT_FALSE(nav->presentedViewController());
    auto lock = s.present<BPPinCodeViewController>(0, 0);
    EXPECT_EQ(lock->presentingViewController(), nav);
    EXPECT_EQ(BPPassLockViewController::visiblePassLock(), lock);
    EXPECT_EQ(t::visibleViewController(), lock);
}

// From the fifth failure on the wait is 30 s doubled for each further one: 11 failures give 30 *
// 64 = 1920. Twelve would give 3840 and are cut to 3600. Forty checks that the doubling does not
// overflow, and a negative count means no wait.
TEST(BPPasscodeAttempts, TheWaitDoublesAfterTheFreeTriesUpToAnHour) {
    struct Case {
        int failures;
        double wait;
    } cases[] = {{0, 0}, {4, 0}, {5, 30}, {6, 60}, {7, 120}, {11, 1920}, {12, 3600}, {40, 3600}, {-3, 0}};
    for (auto& c : cases) EXPECT_EQ(BPPasscodeAttempts::waitAfterFailures(c.failures), c.wait) << c.failures;
    // Part seconds are rounded up, 29.2 to 30, so the message does not promise a try that would
    // still be turned away.
    EXPECT_EQ(BPPasscodeAttempts::waitMessage(29.2), "Too many wrong passcodes. Try again in 30 seconds.");
    EXPECT_EQ(BPPasscodeAttempts::waitMessage(3600), "Too many wrong passcodes. Try again in 60 minutes.");
}

// Runs the count up to its limit, tries the right code too early, restarts, and then waits out two
// periods. The count and the end of the wait must outlive the lock screen and the process state.
TEST(BPPinCodeViewController, WrongCodesInARowMakeEachFurtherTryWaitEvenAcrossARelaunch) {
    Screen s;
    storePasscode("1234");
    auto lock = s.present<BPPinCodeViewController_IOS7>(0, 0, 1);
    for (int i = 1; i <= BPPasscodeAttempts::kFreeAttempts; ++i) {
        SCOPED_TRACE(i);
        typeDigits("1111");
        const std::string message = alertMessage();
        // The last free try already earns the first wait, so its alert carries both messages,
        // joined by a line break.
        if (i < BPPasscodeAttempts::kFreeAttempts) EXPECT_EQ(message, "Wrong Passcode!");
        else EXPECT_EQ(message, "Wrong Passcode!\nToo many wrong passcodes. Try again in 30 seconds.");
        ASSERT_TRUE(t::tap("OK"));
    }
    // The right code is not even tried while the wait lasts.
    typeDigits("1234");
    EXPECT_EQ(alertMessage(), "Too many wrong passcodes. Try again in 30 seconds.");
    ASSERT_TRUE(t::tap("OK"));
    EXPECT_FALSE(lock->isValid());
    // The early code is missing from this list: it was turned away before the delegate was asked,
    // so it gives no hint whether it was right and does not count as a failure.
    EXPECT_EQ(s.delegate->entered.size(), std::size_t(BPPasscodeAttempts::kFreeAttempts));

    // A relaunch keeps the count and the wait.
    BPPassLockViewController::dismissVisiblePassLockAnimated(false);
    t::settle();
    // Dropping the singletons stands in for ending the process, so what is read afterwards comes
    // from storage. The device and clock settings go as well, which is why a new Screen is built.
    ns::Singletons::resetAll();
    Screen again;
    EXPECT_EQ(BPPasscodeAttempts::failedAttempts(), BPPasscodeAttempts::kFreeAttempts);
    auto relaunched = again.present<BPPinCodeViewController_IOS7>(0, 0, 1);
    // 20 of the 30 seconds have passed, so 10 are left. The wait runs on across the restart and
    // does not begin again.
    ns::Clock::advance(20);
    typeDigits("1234");
    EXPECT_EQ(alertMessage(), "Too many wrong passcodes. Try again in 10 seconds.");
    ASSERT_TRUE(t::tap("OK"));
    // Past the wait one code is tried; a wrong one earns twice the wait.
    ns::Clock::advance(10);
    // The 30 seconds are now used up, so the code is checked. It is the sixth failure, and 30
    // doubled once is 60.
    typeDigits("1111");
    EXPECT_EQ(alertMessage(), "Wrong Passcode!\nToo many wrong passcodes. Try again in 60 seconds.");
    ASSERT_TRUE(t::tap("OK"));
    ns::Clock::advance(60);
    typeDigits("1234");
    t::settle();
    EXPECT_TRUE(relaunched->isValid());
    // Success clears the count and the wait together; a later slip starts again with all the free
    // tries.
    EXPECT_EQ(BPPasscodeAttempts::failedAttempts(), 0) << "the right code resets the count";
    EXPECT_EQ(BPPasscodeAttempts::secondsUntilNextAttempt(), 0);
}
