// The desktop's services over the bus, against services of the test's own on
// private buses: the screen saver and logind inhibitors behind the idle timer,
// the notification service behind local notifications, and the media controls
// when a handler's work runs a nested loop.
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Log.h"
#include "foundation/RunLoop.h"
#include "media/MediaItem.h"
#include "media/NowPlayingInfoCenter.h"
#include "system/DesktopMediaControls.h"
#include "system/IdleTimer.h"
#include "system/LocalNotificationCenter.h"
#include "uikit/Application.h"
#include "uikit/LocalNotification.h"
#include "support/DesktopServices.h"
#include "support/FakeBusService.h"

namespace {

// A second private bus standing for the system bus while it lives.
class SystemBus {
public:
    // The body runs after bus_ has been made. It keeps the old system address and then points the
    // variable at the private bus, or leaves the variable alone if that bus did not start.
    SystemBus() {
        const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (old) saved_ = old;
        if (bus_) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", bus_.address().c_str(), 1);
    }
    // The variable is put back before bus_ is destroyed, so it does not name a bus that is gone.
    ~SystemBus() {
        if (saved_) ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved_->c_str(), 1);
        else ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
    explicit operator bool() const { return bool(bus_); }
    const std::string& address() const { return bus_.address(); }

private:
    // Empty means the variable was not set at all, in which case the destructor removes it rather
    // than setting it to an empty string.
    std::optional<std::string> saved_;
    // Made first: the session bus made after it takes the session's variable back.
    support::SessionBus bus_;
};

struct Logs {
    Logs() {
        // The sink holds a pointer to this object, so the object must stay where it is until the
        // destructor replaces the sink with an empty one.
        ns::setLogSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~Logs() { ns::setLogSink({}); }
    std::size_t count(const std::string& part) const {
        std::size_t n = 0;
        // The comparison adds 0 or 1, so a line counts once even if it contains the part several
        // times.
        for (auto& l : lines) n += l.find(part) != std::string::npos;
        return n;
    }
    std::vector<std::string> lines;
};

// Keeps the calls in the order they came, so back() is the latest and at(0) the first. The match
// is at position 0 alone: "UnInhibit 5" is not taken for "Inhibit ", although it contains it.
std::vector<std::string> starting(const std::vector<std::string>& calls, const std::string& prefix) {
    std::vector<std::string> out;
    for (auto& c : calls)
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

class DesktopIdleTimer : public ::testing::Test {
protected:
    // Runs after the test body has returned, also when an ASSERT or a skip ended it early, so the
    // timer hook does not carry over into the next test.
    void TearDown() override { sys::IdleTimer::uninstall(); }
};

TEST_F(DesktopIdleTimer, TheScreenSaverAndLogindAreHeldOffWhileTheIdleTimerIsDisabled) {
    SystemBus system;
    support::SessionBus session;
    if (!system || !session) GTEST_SKIP() << "dbus-daemon did not start";
    support::FakeBusService screenSaver(support::FakeBusService::Kind::ScreenSaver);
    // The screen saver is looked for on the session bus, but logind lives on the system bus, so
    // its fake needs that address.
    support::FakeBusService logind(support::FakeBusService::Kind::Logind, system.address());
    ASSERT_TRUE(screenSaver && logind);
    sys::IdleTimer::install();
    auto app = ui::Application::sharedApplication();

    // The second round shows that a release is complete enough for new inhibitors to be taken.
    // Recorded calls add up over the rounds, so the round number is also the number of calls to
    // wait for.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        app->setIdleTimerDisabled(true);
        EXPECT_TRUE(sys::IdleTimer::isInhibiting());
        ASSERT_TRUE(screenSaver.waitFor("Inhibit ", round));
        ASSERT_TRUE(logind.waitFor("Inhibit ", round));
        EXPECT_EQ(starting(logind.calls(), "Inhibit ").back(),
                  "Inhibit idle|Trovane|A download, a video or a library scan is running|block");
        std::string inhibit = starting(screenSaver.calls(), "Inhibit ").back();
        EXPECT_EQ(inhibit.rfind("Inhibit Trovane|A download, a video or a library scan is running -> ", 0), 0u) << inhibit;
        // The cookie is what follows the last space: a call recorded as "Inhibit ... -> 7" gives
        // "7". The release below has to name this same cookie, or the screen saver would stay held
        // off.
        std::string cookie = inhibit.substr(inhibit.rfind(' ') + 1);
        // Disabling again holds nothing more.
        app->setIdleTimerDisabled(true);

        app->setIdleTimerDisabled(false);
        EXPECT_FALSE(sys::IdleTimer::isInhibiting());
        ASSERT_TRUE(screenSaver.waitFor("UnInhibit ", round));
        EXPECT_EQ(starting(screenSaver.calls(), "UnInhibit ").back(), "UnInhibit " + cookie);
        // logind has no cookie. It hands out a file descriptor and the lock lasts until that is
        // closed, so a bare "Released" is all there is to look for.
        ASSERT_TRUE(logind.waitFor("Released", round));
    }
    // Each round disabled the timer twice, yet there is one Inhibit a round: two in all, not four.
    EXPECT_EQ(starting(screenSaver.calls(), "Inhibit ").size(), 2u);
    EXPECT_EQ(starting(logind.calls(), "Inhibit ").size(), 2u);
}

TEST_F(DesktopIdleTimer, AReleaseBeforeTheAnswerStillReleases) {
    SystemBus system;
    support::SessionBus session;
    if (!system || !session) GTEST_SKIP() << "dbus-daemon did not start";
    support::FakeBusService screenSaver(support::FakeBusService::Kind::ScreenSaver);
    support::FakeBusService logind(support::FakeBusService::Kind::Logind, system.address());
    ASSERT_TRUE(screenSaver && logind);
    sys::IdleTimer::install();
    auto app = ui::Application::sharedApplication();
    // Both in one turn of the loop: the inhibitors' answers come after the release.
    app->setIdleTimerDisabled(true);
    // The cookie and the descriptor are known only from the answers, so this release cannot be
    // carried out yet. It has to be remembered and done when they arrive, or the inhibitors would
    // stay held.
    app->setIdleTimerDisabled(false);
    ASSERT_TRUE(screenSaver.waitFor("UnInhibit "));
    ASSERT_TRUE(logind.waitFor("Released"));
    // The late release must still use the cookie from the answer, not an empty or default one.
    std::string inhibit = starting(screenSaver.calls(), "Inhibit ").at(0);
    EXPECT_EQ(starting(screenSaver.calls(), "UnInhibit ").at(0), "UnInhibit " + inhibit.substr(inhibit.rfind(' ') + 1));
}

TEST_F(DesktopIdleTimer, WithoutTheServicesItSaysSoOnceAndTheSwitchStillWorks) {
    SystemBus system;
    support::SessionBus session;
    if (!system || !session) GTEST_SKIP() << "dbus-daemon did not start";
    // Set up before the timer is installed so no line is missed, and declared after the buses so
    // the sink is removed before they go.
    Logs logs;
    sys::IdleTimer::install();
    auto app = ui::Application::sharedApplication();
    // Three rounds give the failure three chances to be logged, though one line for each service
    // is expected. The wait inside is at most 500 turns of 0.01 s, about 5 s, and ends at once in
    // later rounds because both lines are already there.
    for (int i = 0; i < 3; ++i) {
        app->setIdleTimerDisabled(true);
        // The application's own switch must follow the call even when no service takes the
        // inhibitor.
        EXPECT_TRUE(app->isIdleTimerDisabled());
        // The buses answer that nobody has the names.
        for (int turn = 0; turn < 500 && (logs.count("screen saver") == 0 || logs.count("logind") == 0); ++turn)
            ns::RunLoop::main().runMode(ns::DefaultRunLoopMode, ns::Date::sinceNow(0.01));
        app->setIdleTimerDisabled(false);
        EXPECT_FALSE(app->isIdleTimerDisabled());
    }
    EXPECT_EQ(logs.count("screen saver did not take"), 1u);
    EXPECT_EQ(logs.count("logind did not take"), 1u);
}

class DesktopNotifications : public ::testing::Test {
protected:
    ns::Ref<ui::LocalNotification> make(const std::string& body, const std::string& action) {
        auto n = ns::make<ui::LocalNotification>();
        // A fire date of now makes the notification due as soon as it is scheduled.
        n->setFireDate(ns::Date::now());
        n->setAlertBody(body);
        n->setAlertAction(action);
        return n;
    }
};

TEST_F(DesktopNotifications, ReachTheDesktopWithTheirActionText) {
    support::SessionBus session;
    if (!session) GTEST_SKIP() << "dbus-daemon did not start";
    support::FakeBusService service(support::FakeBusService::Kind::Notifications);
    ASSERT_TRUE(service);
    auto center = sys::LocalNotificationCenter::defaultCenter();
    // The expected strings follow the arguments of the desktop's Notify call. The alert text goes
    // in the summary and the body stays empty, hence the two bars after it. Actions are pairs of
    // key and label: "default,View" is the action for a click on the notification, labelled View,
    // and the field is empty without an action. An expiry of -1 leaves the time to the
    // notification server.
    struct Case {
        const char *body, *action;
        bool hasAction;
        const char* expected;
    } cases[] = {
        {"Download complete", "View", true, "Notify Trovane|trovane|Download complete||default,View|-1"},
        {"Download error", "View", true, "Notify Trovane|trovane|Download error||default,View|-1"},
        {"No action", "View", false, "Notify Trovane|trovane|No action|||-1"},
    };
    std::size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto note = make(c.body, c.action);
        note->setHasAction(c.hasAction);
        center->scheduleLocalNotification(note);
        // The calls add up over the cases, so the count is raised first: case one waits for the
        // first Notify, case three for the third.
        ASSERT_TRUE(service.waitFor("Notify ", ++n));
        EXPECT_EQ(service.calls().back(), c.expected);
    }
    // A notification that only sets the badge shows nothing.
    auto badge = make("", "");
    badge->setApplicationIconBadgeNumber(3);
    center->scheduleLocalNotification(badge);
    // This one serves as a marker. n is 3 here, so the wait is for the fourth Notify. If the badge
    // had been sent, its call would have come first and been counted as the fourth.
    center->scheduleLocalNotification(make("After", "View"));
    ASSERT_TRUE(service.waitFor("Notify ", n + 1));
    EXPECT_EQ(service.calls().back(), "Notify Trovane|trovane|After||default,View|-1");
}

TEST_F(DesktopNotifications, WithoutTheServiceTheyAreLoggedOnceAndStillDelivered) {
    support::SessionBus session;
    if (!session) GTEST_SKIP() << "dbus-daemon did not start";
    Logs logs;
    auto center = sys::LocalNotificationCenter::defaultCenter();
    // All three are scheduled before the loop turns again, so several calls may fail before the
    // first failure is known. One line must still do for all of them.
    for (int i = 0; i < 3; ++i) center->scheduleLocalNotification(make("Download complete", "View"));
    // Delivery inside the application and the bus's answer arrive separately, so the loop waits
    // for both, for about 5 s at most.
    for (int turn = 0; turn < 500 && (center->shownNotifications().size() < 3 || logs.count("notifications:") == 0);
         ++turn)
        ns::RunLoop::main().runMode(ns::DefaultRunLoopMode, ns::Date::sinceNow(0.01));
    EXPECT_EQ(center->shownNotifications().size(), 3u);
    // Let the other answers come too.
    for (int turn = 0; turn < 20; ++turn) ns::RunLoop::main().runMode(ns::DefaultRunLoopMode, ns::Date::sinceNow(0.01));
    // Counted after the extra 20 turns, so that a second line logged late would be caught.
    EXPECT_EQ(logs.count("notifications:"), 1u);
}

// A Seek whose handling runs a nested run loop while another call waits on the
// connection: that call is answered once the handler is done, and the service
// stays up.
TEST(DesktopMediaControlsNesting, AHandlerThatRunsANestedLoopLeavesTheServiceRunning) {
    support::SessionBus session;
    if (!session) GTEST_SKIP() << "dbus-daemon did not start";
    auto app = ui::Application::sharedApplication();
    app->beginReceivingRemoteControlEvents();
    // A duration of 100 s keeps the target of the seek below, 5 + 10 = 15, inside the song.
    av::NowPlayingInfoCenter::defaultCenter()->setNowPlayingInfo(ns::Value::dict(
        {{av::MediaItemPropertyTitle, ns::Value("Song")}, {av::MediaItemPropertyPlaybackDuration, ns::Value(100.0)}}));
    std::string why;
    ASSERT_TRUE(sys::DesktopMediaControls::start(&why)) << why;
    // As a destructor this also runs when an ASSERT or a skip leaves the test early. The player
    // goes first because its callbacks refer to locals of this test.
    struct Stop {
        ~Stop() {
            sys::DesktopMediaControls::setPlayer({});
            sys::DesktopMediaControls::stop();
        }
    } stop;

    sd_bus* client = nullptr;
    // The test's own connection, separate from the service's, so its call has to travel over the
    // bus like any other program's.
    ASSERT_GE(sd_bus_open_user(&client), 0);
    // Stays empty until the answer to the nested call arrives, which is how the test tells "not
    // yet answered" from an answer or an "error".
    std::optional<std::string> status;
    std::vector<double> moves;
    bool waited = false;
    sys::DesktopMediaControls::Player player;
    player.state = [] { return sys::DesktopMediaControls::PlaybackState::Paused; };
    player.position = [] { return 5.0; };
    player.moveTo = [&](double seconds) {
        moves.push_back(seconds);
        // Another call reaches the service while this one is handled.
        auto got = [](sd_bus_message* m, void* userdata, sd_bus_error*) {
            // The string read from the variant belongs to the message, so it is copied into the
            // optional before the callback returns.
            const char* s = nullptr;
            if (!sd_bus_message_is_method_error(m, nullptr) && sd_bus_message_read(m, "v", "s", &s) >= 0)
                *static_cast<std::optional<std::string>*>(userdata) = s;
            else *static_cast<std::optional<std::string>*>(userdata) = "error";
            return 0;
        };
        // Must not block: the service cannot answer before this handler returns, so a synchronous
        // call would wait for a reply that cannot come.
        ASSERT_GE(sd_bus_call_method_async(client, nullptr, sys::DesktopMediaControls::busName().c_str(),
                                           "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Get", got,
                                           &status, "ss", "org.mpris.MediaPlayer2.Player", "PlaybackStatus"),
                  0);
        // An asynchronous call may still sit in the client's queue, so it is written out before
        // waiting for it on the other side.
        ASSERT_GE(sd_bus_flush(client), 0);
        // Once a later round trip to the bus has come back, the bus has passed the call on.
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // GetId is answered by the bus daemon itself, so this blocking call does not depend on the
        // busy service.
        ASSERT_GE(sd_bus_call_method(client, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "GetId", &error, &reply, ""),
                  0);
        sd_bus_message_unref(reply);
        sd_bus_error_free(&error);
        // FIONREAD tells how many bytes wait unread on the service's socket. A count above zero
        // shows that the call has arrived and has not been read.
        int fd = sys::DesktopMediaControls::connectionFd();
        int pending = 0;
        for (int i = 0; i < 500 && pending == 0; ++i) {
            ::ioctl(fd, FIONREAD, &pending);
            // The loop is turned only while nothing has arrived. Once bytes are there they are
            // left alone, so that the nested loop below meets them still waiting.
            if (!pending) ns::RunLoop::main().runMode(ns::DefaultRunLoopMode, ns::Date::sinceNow(0.01));
        }
        // The handler's own nested loop, with the call waiting on the connection.
        for (int i = 0; i < 5; ++i) ns::RunLoop::main().runInMode(ns::DefaultRunLoopMode, 0, false);
        waited = pending > 0;
        EXPECT_TRUE(sys::DesktopMediaControls::isRunning());
        // An answer at this point would mean that the nested loop had entered the service a second
        // time during the first call.
        EXPECT_FALSE(status) << "the second call was handled inside the first";
    };
    sys::DesktopMediaControls::setPlayer(player);

    // The service that playerctl talks to runs in this process, so the loop has to keep turning
    // while the command runs. "10+" moves forward by 10 s from the reported position of 5.
    auto seek = support::runPumping({"playerctl", "-p", "trovane", "position", "10+"});
    if (seek.exitStatus < 0) GTEST_SKIP() << "playerctl is not installed (scripts/setup installs it)";
    EXPECT_EQ(seek.exitStatus, 0) << seek.output;
    EXPECT_TRUE(waited);
    ASSERT_EQ(moves, std::vector<double>{15.0});
    // Both ends have to be driven: the run loop lets the service answer, and sd_bus_process lets
    // the client read the answer and call the callback that sets status.
    for (int i = 0; i < 500 && !status; ++i) {
        ns::RunLoop::main().runMode(ns::DefaultRunLoopMode, ns::Date::sinceNow(0.01));
        while (sd_bus_process(client, nullptr) > 0) {
        }
    }
    EXPECT_EQ(status, "Paused");
    EXPECT_TRUE(sys::DesktopMediaControls::isRunning());
    // And it still answers.
    EXPECT_EQ(support::runPumping({"playerctl", "-p", "trovane", "status"}).output, "Paused\n");

    sd_bus_flush_close_unref(client);
}

} // namespace
