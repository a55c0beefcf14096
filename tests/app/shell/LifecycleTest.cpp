// Launch and return with and without the passcode lock, the roles announced
// after login, Open In and the relock after a phone call.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/lock/BPPassLockViewController.h"
#include "core/lock/BPPasscodeAttempts.h"
#include "core/BPUtils.h"
#include "core/settings/MDSettings.h"
#include "foundation/Clock.h"
#include "foundation/FileManager.h"
#include "foundation/KeyDerivation.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "media/AudioSession.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "shell/TrovaneAppDelegate.h"
#include "shell/ZQAppEngine.h"
#include "shell/ZQTabBarController.h"
#include "system/Telephony.h"
#include "uikit/AlertView.h"
#include "uikit/Application.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

// Records what the engine posts.
struct Posts {
    // Roles in the order they were announced, so comparing the whole vector catches a repeated
    // announcement as well as a missing one.
    std::vector<std::string> logins;
    // Pairs the clock reading at delivery with the path, which lets a test measure how long after
    // the request the post came.
    std::vector<std::pair<double, std::string>> openIns;
    ns::NotificationCenter::Token a, b;
    Posts() {
        auto& c = ns::NotificationCenter::defaultCenter();
        // Both handlers capture this, so the object has to stay where it was built: a copy would
        // record nothing itself, and its destructor would remove the observers of the first one.
        a = c.addObserver(APP_LOGIN_NOTIFICATION, ns::Value(),
                          [this](const ns::Notification& n) { logins.push_back(n.object.asString()); });
        b = c.addObserver("handleFileOpenIn", ns::Value(), [this](const ns::Notification& n) {
            openIns.emplace_back(ns::Clock::now(), n.userInfo["filePath"].asString());
        });
    }
    ~Posts() {
        // Without the removal the center would go on calling lambdas that point at a destroyed
        // object.
        ns::NotificationCenter::defaultCenter().removeObserver(a);
        ns::NotificationCenter::defaultCenter().removeObserver(b);
    }
};

// Stores the settings a previous process left, then launches.
void launch(const std::string& admin = "", const std::string& guest = "") {
    // The first reset drops the objects of an earlier launch. The one after save() makes the app
    // build its singletons anew from what was stored, so save() has to come before it.
    ns::Singletons::resetAll();
    ns::Clock::setVirtual(true);
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("http://127.0.0.1:9"), "ZQMakerServerURL");
    auto settings = MDSettings::instance();
    // An empty admin code turns the lock off whatever guest holds. Codes are stored hashed, so
    // launch("1234", "5678") sets the lock to 1 and saves two digests.
    settings->setPasswordLock(admin.empty() ? 0 : 1);
    settings->setPassword(admin.empty() ? "" : BPUtils::hash(admin));
    settings->setGuestPassword(guest.empty() ? "" : BPUtils::hash(guest));
    settings->save();
    ns::Singletons::resetAll();
    auto app = ui::Application::sharedApplication();
    app->setDelegate(std::make_shared<TrovaneAppDelegate>());
    app->launch();
    t::settle();
}

// Types a code and waits for the lock's answer, which is worked out off the main thread.
void typeDigits(const std::string& digits) {
    // Each digit is tapped by its label, so "12" becomes a tap on "1" and one on "2". A failed
    // ASSERT leaves only this helper; the calling test runs on.
    for (char c : digits) ASSERT_TRUE(t::tap(std::string(1, c))) << c;
    // An accepted code takes the lock away, so a missing lock ends the wait just as a finished
    // check does. A refused code ends it with the lock still up.
    ASSERT_TRUE(t::runUntil([] {
        auto lock = BPPassLockViewController::visiblePassLock();
        return !lock || !lock->isCheckingPasscode();
    }));
}

bool lockShown() { return BPPassLockViewController::visiblePassLock() != nullptr; }

} // namespace

TEST(Lifecycle, WithoutAPasscodeTheAdministratorIsAnnouncedAtLaunch) {
    Posts posts;
    launch();
    EXPECT_FALSE(lockShown());
    EXPECT_EQ(posts.logins, std::vector<std::string>{"Admin"});
    EXPECT_EQ(ZQAppEngine::instance()->userName(), "Admin");
    EXPECT_EQ(MDSettings::instance()->isAdmin(), 1);

    // A return keeps the role and announces nothing.
    auto app = ui::Application::sharedApplication();
    // With the lock off the mask stays hidden in the background; the test of returns with the lock
    // on expects the opposite.
    app->enterBackground();
    EXPECT_TRUE(ZQAppEngine::instance()->maskView()->isHidden());
    app->enterForeground();
    app->becomeActive();
    t::settle();
    EXPECT_FALSE(lockShown());
    EXPECT_EQ(posts.logins.size(), 1u);
}

struct RoleCase {
    const char* entered;
    const char* role;
};

class LifecycleLogin : public ::testing::TestWithParam<RoleCase> {};

TEST_P(LifecycleLogin, AWrongCodeKeepsTheLockAndTheRightOneAnnouncesTheRole) {
    Posts posts;
    launch("1234", "5678");
    ASSERT_TRUE(lockShown());
    EXPECT_TRUE(ZQAppEngine::instance()->isLoginVisible());
    EXPECT_TRUE(ZQAppEngine::instance()->maskView()->isHidden());
    EXPECT_TRUE(posts.logins.empty());
    // The role reads -1 until a code is accepted; an administrator login turns it into 1.
    EXPECT_EQ(MDSettings::instance()->isAdmin(), -1);

    // This matches neither stored code. The alert it raises is closed with OK before the next
    // digits are typed, and the lock stays up with no login posted.
    typeDigits("9999");
    ASSERT_FALSE(ui::AlertView::visibleAlerts().empty());
    ASSERT_TRUE(t::tap("OK"));
    EXPECT_TRUE(lockShown());
    EXPECT_TRUE(posts.logins.empty());

    typeDigits(GetParam().entered);
    EXPECT_FALSE(lockShown());
    EXPECT_FALSE(ZQAppEngine::instance()->isLoginVisible());
    EXPECT_EQ(posts.logins, std::vector<std::string>{GetParam().role});
    EXPECT_EQ(ZQAppEngine::instance()->userName(), GetParam().role);
    std::string guestDir = ns::strings::appendingPathComponent(BPUtils::documentsFolder(), "Guest");
    // The folder must exist exactly when the role is Guest, so the Admin case also fails if an
    // earlier guest login left one behind.
    EXPECT_EQ(ns::FileManager::defaultManager().fileExistsAtPath(guestDir), std::string(GetParam().role) == "Guest");
}

// The lambda names each case after its role, giving suffixes such as /Admin. GoogleTest needs
// these names to be unique, so a second case with the same role would need another naming scheme.
INSTANTIATE_TEST_SUITE_P(Roles, LifecycleLogin,
                         ::testing::Values(RoleCase{"1234", "Admin"}, RoleCase{"5678", "Guest"}),
                         [](const auto& info) { return std::string(info.param.role); });

TEST(Lifecycle, AnOlderDigestOpensTheLockOnceAndIsStoredKeyed) {
    Posts posts;
    launch("1234", "5678");
    ASSERT_TRUE(lockShown());
    // The administrator digest as an older version stored it: the salt alone.
    auto salt = ns::FileManager::defaultManager().contentsAtPath(BPUtils::libraryFolder() + "/" +
                                                                 BPUtils::kPasscodeSaltFileName);
    // The digest has to be derived with the salt the lock will use, so it is read from the library
    // folder instead of being made up here.
    ASSERT_TRUE(salt);
    auto key = ns::KeyDerivation::PBKDF2("1234", *salt, 1000, 32);
    std::string hex;
    // Two digits per byte keep leading zeros: 0x0a gives "0a", and 32 bytes always give 64
    // characters.
    for (auto b : *key) hex += fmt::format("{:02x}", b);
    // The iteration count in the prefix must equal the one passed to PBKDF2 above. The digest is
    // replaced in the running app, after the lock is already up, so the check has to read the
    // current setting.
    MDSettings::instance()->setPassword("pbkdf2-sha256$1000$" + hex);
    MDSettings::instance()->save();
    typeDigits("1234");
    EXPECT_FALSE(lockShown());
    EXPECT_EQ(posts.logins, std::vector<std::string>{"Admin"});
    const std::string stored = MDSettings::instance()->password();
    // rfind with position 0 can match only at the start, so this tests the prefix. The login
    // itself rewrote the digest; nothing else in the test stores one after the old form was set.
    EXPECT_EQ(stored.rfind("pbkdf2-sha256-keyed$", 0), 0u) << stored;
    EXPECT_TRUE(BPUtils::passcodeMatches("1234", stored));
    EXPECT_EQ(MDSettings::instance()->isAdmin(), 1);
}

TEST(Lifecycle, TheLoginLockMakesRepeatedWrongCodesWaitAcrossARelaunch) {
    launch("1234");
    // Uses up the attempts that carry no wait. Each refusal raises an alert that is dismissed
    // before the next round.
    for (int i = 0; i < BPPasscodeAttempts::kFreeAttempts; ++i) {
        typeDigits("0000");
        ASSERT_TRUE(t::tap("OK"));
    }
    // The code is right this time, yet it is refused because the wait has begun.
    typeDigits("1234");
    ASSERT_FALSE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(ui::AlertView::visibleAlerts().back()->message(), "Too many wrong passcodes. Try again in 30 seconds.");
    ASSERT_TRUE(t::tap("OK"));
    EXPECT_TRUE(lockShown());

    Posts posts;
    launch("1234");
    ASSERT_TRUE(lockShown());
    typeDigits("1234");
    EXPECT_TRUE(lockShown()) << "the wait outlives the process";
    ASSERT_TRUE(t::tap("OK"));
    // The launch made the clock virtual, so no real time passes. 31 seconds exceed the announced
    // 30 even when counted from the last refused try.
    ns::Clock::advance(31);
    typeDigits("1234");
    EXPECT_FALSE(lockShown());
    EXPECT_EQ(posts.logins, std::vector<std::string>{"Admin"});
    // An accepted code clears the count, so later mistakes start from zero again.
    EXPECT_EQ(BPPasscodeAttempts::failedAttempts(), 0);
}

TEST(Lifecycle, AReturnWithTheLockOnAnnouncesOnlyAChangeOfRole) {
    Posts posts;
    launch("1234", "5678");
    typeDigits("1234");
    auto app = ui::Application::sharedApplication();

    app->enterBackground();
    EXPECT_FALSE(ZQAppEngine::instance()->maskView()->isHidden());
    app->enterForeground();
    t::settle();
    ASSERT_TRUE(lockShown());
    // The same role as before the background, so the record must still hold a single entry.
    typeDigits("1234");
    EXPECT_EQ(posts.logins, std::vector<std::string>{"Admin"});

    app->enterBackground();
    app->enterForeground();
    t::settle();
    // Another role on the second return is announced, which adds "Guest" after "Admin".
    typeDigits("5678");
    EXPECT_EQ(posts.logins, (std::vector<std::string>{"Admin", "Guest"}));
}

TEST(Lifecycle, TheReturnPutsThePlayerOutOfPasscodeModeAndTheAudioSessionBackInPlayback) {
    struct Case {
        const char* passcode;
    } cases[] = {{""}, {"1234"}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.passcode);
        launch(c.passcode);
        // The first character tells the cases apart: it is the terminating zero for "", meaning no
        // lock and nothing to type.
        if (*c.passcode) typeDigits(c.passcode);
        auto player = ZeltoMediaPlayerController::sharedController();
        auto app = ui::Application::sharedApplication();
        player->setPassCodeMode(true);  // left on by a lock that is off now
        app->enterBackground();
        // Going to the background sets the mode from the lock, so the true set above becomes false
        // for "" and stays true for "1234".
        EXPECT_EQ(player->passCodeMode(), *c.passcode != 0) << "on only while the lock is";
        // Another application took the session meanwhile.
        av::AudioSession::sharedInstance()->setCategory(av::AudioSessionCategoryAmbient);
        app->enterForeground();
        t::settle();
        // The category is back before any code is typed, so restoring it does not depend on the
        // unlock.
        EXPECT_EQ(av::AudioSession::sharedInstance()->category(), av::AudioSessionCategoryPlayback);
        if (*c.passcode) {
            ASSERT_TRUE(lockShown());
            EXPECT_TRUE(player->passCodeMode()) << "the lock is up";
            typeDigits(c.passcode);
        }
        EXPECT_FALSE(player->passCodeMode());
    }
}

TEST(Lifecycle, AGuestPasscodeEqualToTheAdministratorsYieldsTheAdministrator) {
    Posts posts;
    launch("1234", "1234");
    // Both roles match this code, so the result shows that the administrator takes precedence.
    typeDigits("1234");
    EXPECT_EQ(posts.logins, std::vector<std::string>{"Admin"});
}

TEST(Lifecycle, OpenInSelectsTheFilesTabAndPostsTheFileLater) {
    launch();
    Posts posts;
    auto app = ui::Application::sharedApplication();
    auto tabs = ZQAppEngine::instance()->tabBarController();
    ASSERT_TRUE(tabs);
    double start = ns::Clock::now();
    EXPECT_TRUE(app->openURLFromApplication("file:///tmp/song.mp3", "other", ns::Value()));
    EXPECT_EQ(tabs->selectedIndex(), tabs->filesTabIndex());
    // The tab changes at once but the post comes 2.5 seconds later on the virtual clock: nothing
    // at 2.4, one entry at 2.6.
    t::wait(2.4);
    EXPECT_TRUE(posts.openIns.empty());
    t::wait(0.2);
    ASSERT_EQ(posts.openIns.size(), 1u);
    EXPECT_EQ(posts.openIns[0].second, "/tmp/song.mp3");
    EXPECT_NEAR(posts.openIns[0].first - start, 2.5, 0.01);

    // Other schemes are accepted and ignored.
    EXPECT_TRUE(app->openURLFromApplication("http://127.0.0.1/x", "other", ns::Value()));
    // Longer than the 2.5 second delay, so a post wrongly scheduled for this address would have
    // arrived by now.
    t::wait(3);
    EXPECT_EQ(posts.openIns.size(), 1u);
}

TEST(Lifecycle, APhoneCallWithTheLockOnShowsTheLockAgain) {
    launch("1234");
    typeDigits("1234");
    ASSERT_FALSE(lockShown());
    auto app = ui::Application::sharedApplication();

    // The app only resigns and regains activity here and never enters the background, so it is the
    // call that brings the lock back.
    app->resignActive();
    sys::CallCenter::simulateCallEvent("call-1", "CTCallStateIncoming");
    sys::CallCenter::simulateCallEvent("call-1", "CTCallStateDisconnected");
    app->becomeActive();
    t::settle();
    EXPECT_TRUE(lockShown());
    typeDigits("1234");
    EXPECT_FALSE(lockShown());

    // The flag was cleared: a later activation shows nothing.
    app->resignActive();
    app->becomeActive();
    t::settle();
    EXPECT_FALSE(lockShown());
}

TEST(Lifecycle, APhoneCallWithTheLockOffShowsNothing) {
    launch();
    auto app = ui::Application::sharedApplication();
    app->resignActive();
    // The same interruption as with the lock on, except that the call is still ringing when the
    // app becomes active.
    sys::CallCenter::simulateCallEvent("call-2", "CTCallStateIncoming");
    app->becomeActive();
    t::settle();
    EXPECT_FALSE(lockShown());
}
