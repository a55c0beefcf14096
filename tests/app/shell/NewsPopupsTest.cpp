// When the shell updates the news: never at the first check after an
// installation, after the launch delay when the server asks for one, not while
// the lock screen is up, and its timers go with the background.
#include <gtest/gtest.h>

#include "core/settings/MDSettings.h"
#include "foundation/Clock.h"
#include "foundation/PropertyList.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "shell/TrovaneAppDelegate.h"
#include "shell/ZQAppEngine.h"
#include "shell/ZQModuleServices.h"
#include "uikit/Application.h"
#include "support/TestHTTPServer.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

// Stands in for the real module services and only counts the calls, so a test can tell how often
// the shell asked for an update or a clearing.
struct RecordingServices : ZQModuleServices {
    int updates = 0, clears = 0;
    void updateNews() override { ++updates; }
    void clearNews() override { ++clears; }
};

ns::Ref<ns::UserDefaults> defaults() { return ns::UserDefaults::standardUserDefaults(); }

// Leaves the reset, the maker's server and the module services to the caller, so the last test can
// launch with its own server and without the recorder.
void startApp() {
    defaults()->setObject(ns::Value("http://127.0.0.1:9/lookup"), "ZeltoReleaseNotesLookupURL");
    auto app = ui::Application::sharedApplication();
    app->setDelegate(std::make_shared<AppDelegateNuvalk>());
    app->launch();
    t::settle();
}

// A launch with the module services recorded.
ns::Ref<RecordingServices> launch(const std::function<void()>& before = nullptr) {
    ns::Singletons::resetAll();
    defaults()->setObject(ns::Value("http://127.0.0.1:9"), "ZQMakerServerURL");
    // Runs after the reset and before the start, so the values it stores are already there when
    // the app makes its check.
    if (before) before();
    auto services = ns::make<RecordingServices>();
    // Installed before the start because the check during launch must already reach the recorder.
    ZQModuleServices::setShared(services);
    startApp();
    return services;
}

// A launch after an earlier one of the same version, which made its first check.
ns::Ref<RecordingServices> relaunch(const std::function<void()>& before = nullptr) {
    // Spends the first check, which never updates. Its recorder is dropped, and before is given
    // only to the second launch, whose counts start at zero.
    launch();
    return launch(before);
}

} // namespace

TEST(NewsPopups, TheFirstCheckAfterAnInstallationNeverUpdates) {
    auto first = launch();
    EXPECT_EQ(first->updates, 0);
    // The flag lives in the user defaults and survives the reset of the singletons, which is how
    // the second launch knows it is not the first.
    EXPECT_EQ(defaults()->integerForKey("IS_NOT_FIRST_LAUNCH_FOR_NEWS"), 1);
    auto second = launch();
    EXPECT_EQ(second->updates, 1);
}

TEST(NewsPopups, TheServersLaunchDelayPostponesTheUpdate) {
    // Set before launching so that the delay runs on the virtual clock and t::wait can step
    // through it.
    ns::Clock::setVirtual(true);
    auto services = relaunch([] {
        defaults()->setObject(ns::Value(0), "N_P_T");
        defaults()->setObject(ns::Value(5), "P_L_T");
    });
    EXPECT_EQ(services->updates, 0);
    ASSERT_TRUE(ZQAppEngine::instance()->popupLaunchTimer());
    // A second request while the timer is pending changes nothing.
    ZQAppEngine::instance()->showPopupsIfPossible();
    // With a delay of 5, nothing has happened at 4.9 and exactly one update at 5.1. The extra
    // request therefore neither restarted the timer nor added another.
    t::wait(4.9);
    EXPECT_EQ(services->updates, 0);
    t::wait(0.2);
    EXPECT_EQ(services->updates, 1);
    EXPECT_FALSE(ZQAppEngine::instance()->popupLaunchTimer());
}

TEST(NewsPopups, TheBackgroundDropsThePendingTimerAndTheNews) {
    ns::Clock::setVirtual(true);
    auto services = relaunch([] {
        defaults()->setObject(ns::Value(2), "N_P_T");
    });
    ASSERT_TRUE(ZQAppEngine::instance()->popupLaunchTimer());
    EXPECT_EQ(ZQAppEngine::popupLaunchTimeout(), 25);
    ui::Application::sharedApplication()->enterBackground();
    t::settle();
    EXPECT_FALSE(ZQAppEngine::instance()->popupLaunchTimer());
    EXPECT_EQ(services->clears, 1);
    // Goes past the timeout of 25, so a timer that had survived the background would have fired
    // and raised the count.
    t::wait(30);
    EXPECT_EQ(services->updates, 0);
}

TEST(NewsPopups, WithTheLockOnTheNewsWaitsForTheUnlock) {
    auto services = relaunch([] {
        MDSettings::instance()->setPasswordLock(true);
        MDSettings::instance()->save();
    });
    EXPECT_EQ(services->updates, 0);
    // Called directly in place of typing a code; the update held back at launch is made at this
    // point.
    ZQAppEngine::instance()->loginSuccessDidDisappear("");
    EXPECT_EQ(services->updates, 1);
}

TEST(NewsPopups, TheShellShowsTheMakersMessageFromTheSecondLaunchOn) {
    support::TestHTTPServer server;
    ns::Value::Dictionary hello{{"title", ns::Value("Hello")}, {"text", ns::Value("A message from the maker")}};
    auto body = ns::PropertyList::write(ns::Value(ns::Value::Array{ns::Value(hello)}), ns::PropertyList::Format::XML);
    server.serveBody("/Nuvalk/news/ZeltoNews.plist", std::string(body.begin(), body.end()), "text/xml");
    // Each run acts as a new process. No recorder is installed, so the message has to come from
    // the server through the real services to the screen.
    auto run = [&] {
        ns::Singletons::resetAll();
        defaults()->setObject(ns::Value(server.url("")), "ZQMakerServerURL");
        startApp();
    };
    run();
    // Gives a message time to load and appear, so that its absence means something.
    t::wait(1);
    EXPECT_EQ(t::dumpScreen().find("A message from the maker"), std::string::npos) << "never at the first check";
    run();
    EXPECT_TRUE(t::runUntil([] { return t::dumpScreen().find("A message from the maker") != std::string::npos; }, 10))
        << t::dumpScreen();
}
