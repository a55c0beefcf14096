// The Wi-Fi transfer screen as a person uses it: the switch starts the shared
// server (on 127.0.0.1 here), the address row follows the addresses found and
// the Wi-Fi state, leaving the screen stops the server, and an upload joins the
// media library.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/BPUtils.h"
#include "core/DReachability.h"
#include "core/settings/kit/SKViewController.h"
#include "foundation/FileManager.h"
#include "foundation/Notification.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "platform/net/NetTestSupport.h"
#include "support/MediaFixtures.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"
#include "support/TestHTTPServer.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/HTTPServerCells.h"
#include "transfer/wifi/HTTPServerTableViewController.h"
#include "transfer/wifi/MyHTTPConnection.h"
#include "transfer/wifi/localhostAddresses.h"
#include "uikit/NavigationController.h"
#include "uikit/Switch.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

// Works the transfer screen through taps, notifications and navigation, and checks the shared
// HTTPServer and the address row after each. The fixture sets up the outside-address lookup and
// the server first and then pushes the screen, because appearing already posts a notice the tests
// count. A tap on the switch starts the server and the address lookup; the addresses, whether
// looked up or posted by a test as LocalhostAdressesResolved, then decide the row's text together
// with the Wi-Fi state. The server is one shared instance, so it is destroyed after each test.
class WifiScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The outside-address page: a local one that says who asks.
        lookup.serveBody("/ip", "203.0.113.9", "text/plain");
        // The lookup reads its page's address from the user defaults, so the tests ask the local
        // server and get the same outside address each time.
        ns::UserDefaults::standardUserDefaults()->setObject(ns::Value(lookup.url("/ip")),
                                                            LocalhostAdressesPublicLookupURLKey);
        // The shared server made ready as on first use, but on a free loopback port.
        auto server = HTTPServer::instance();
        server->setInterface("127.0.0.1");
        // Port 0 lets the system pick a free one; port() tells which it was once the server runs.
        server->setPort(0);
        server->setConnectionClass<MyHTTPConnection>();
        server->setDocumentRoot(BPUtils::documentsFolder());
        ns::FileManager::defaultManager().createDirectoryAtPath(BPUtils::documentsFolder(), true);
        // The Wi-Fi state belongs to a shared object, and one of the tests ends with NotReachable,
        // so each test begins by setting it to Wi-Fi.
        DReachability::instance()->reachabilityChanged(net::ReachableViaWiFi);
        // Both observers must be in place before the screen is pushed: the start notice comes when
        // the screen appears, not when the switch is turned, and would otherwise be missed.
        started = center().addObserver(WIFI_TRANSFER_DID_START, ns::Value(), [this](const ns::Notification&) { ++starts; });
        finished = center().addObserver(WIFI_TRANSFER_DID_DINISH, ns::Value(), [this](const ns::Notification&) { ++ends; });
        screen = ns::make<HTTPServerTableViewController>();
        // A plain controller lies at the bottom, so that the screen can be popped and pushed
        // again.
        nav = ns::make<ui::NavigationController>(ns::make<ui::ViewController>());
        window = t::showWindow(nav);
        nav->pushViewController(screen, false);
        t::settle();
    }
    void TearDown() override {
        // The observers' blocks use this fixture's counters, so they go first, before the teardown
        // can cause further notices.
        center().removeObserver(started);
        center().removeObserver(finished);
        screen = nullptr;
        // Drops the configured instance, so a port or interface set by one test does not reach the
        // next.
        HTTPServer::destroy();
        setHTTPServerLinkHost("");
    }
    static ns::NotificationCenter& center() { return ns::NotificationCenter::defaultCenter(); }

    // Fetches the switch from its cell at each call instead of keeping it, since the table may
    // have been reloaded. Null when the first row is missing or of another class.
    ns::Ref<ui::Switch> onOff() {
        auto cell = std::dynamic_pointer_cast<HTTPServerOnOffCell>(
            screen->tableView()->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0)));
        return cell ? cell->onOff() : nullptr;
    }
    // A row that is there but shows nothing gives "", a missing one "(no row)", so a comparison
    // with "" also proves that the row exists.
    std::string addressRow() {
        auto cell = std::dynamic_pointer_cast<HTTPServerAddressCell>(
            screen->tableView()->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(1, 0)));
        return cell ? cell->addressLabel()->text() : "(no row)";
    }
    // Turns the switch as a finger does and waits for the addresses.
    void switchOn() {
        // A failed ASSERT leaves only this helper, and the calling test goes on. A test that
        // depends on the running server therefore checks serverIsRun itself.
        ASSERT_TRUE(onOff());
        ASSERT_TRUE(t::tap(onOff()));
        ASSERT_TRUE(onOff()->isOn());
        // The addresses turn into a dictionary when the lookup is done, which is later than the
        // server's start; the row can't be judged before that.
        ASSERT_TRUE(t::runUntil([&] { return screen->addresses().isDict(); }, 10));
    }
    std::uint16_t port() { return HTTPServer::instance()->port(); }

    support::TestHTTPServer lookup;
    ns::Ref<HTTPServerTableViewController> screen;
    ns::Ref<ui::NavigationController> nav;
    ns::Ref<ui::Window> window;
    ns::NotificationCenter::Token started = 0, finished = 0;
    int starts = 0, ends = 0;
};

TEST_F(WifiScreenTest, TheSwitchStartsTheServerAndTheRowShowsTheAddress) {
    EXPECT_EQ(screen->title(), "Wi-Fi Transfer");
    // Counted before the switch is touched: the notice stands for the screen being shown.
    EXPECT_EQ(starts, 1);
    ASSERT_TRUE(onOff());
    EXPECT_FALSE(onOff()->isOn());
    EXPECT_EQ(addressRow(), "");
    switchOn();
    EXPECT_TRUE(HTTPServer::instance()->serverIsRun());
    // The real addresses came with the outside one.
    EXPECT_EQ(screen->addresses()["www"].asString(), "203.0.113.9");
    // The lookup delivers all interfaces in one dictionary, the loopback included, though that one
    // is not meant for the row.
    EXPECT_TRUE(screen->addresses()["lo"].isString());

    // A device whose Wi-Fi address is on the second interface.
    center().post(LocalhostAdressesResolved, ns::Value::dict({{"en1", "10.0.0.7"}, {"lo", "127.0.0.1"}}));
    t::settle();
    // The address ends with a line break, in httpAddress as in the row, so the expected text needs
    // it too.
    std::string shown = "http://10.0.0.7:" + std::to_string(port()) + "\n";
    EXPECT_EQ(screen->httpAddress(), shown);
    EXPECT_EQ(addressRow(), shown);
    // The host used in the index page's links follows the shown address, so that links work for
    // the visitor who typed it.
    EXPECT_EQ(HTTPServerLinkHost(), "10.0.0.7");
    // The index page the address leads to is served.
    auto page = nettest::runWhileServing(
        {"curl", "-s", "--max-time", "30", "http://127.0.0.1:" + std::to_string(port()) + "/"});
    EXPECT_NE(page.output.find("<html"), std::string::npos) << page.output;

    // Wi-Fi goes and comes back: the row follows without the switch.
    DReachability::instance()->reachabilityChanged(net::NotReachable);
    t::settle();
    EXPECT_EQ(addressRow(), "Wifi: No Connection!\n");
    // Losing Wi-Fi changes the text only; neither the switch nor the server is turned off by it.
    EXPECT_TRUE(onOff()->isOn());
    DReachability::instance()->reachabilityChanged(net::ReachableViaWiFi);
    t::settle();
    // The same address returns though no new addresses were posted, so the screen has to remember
    // the last ones.
    EXPECT_EQ(addressRow(), shown);

    // No address at all.
    center().post(LocalhostAdressesResolved, ns::Value::dict({{"lo", "127.0.0.1"}}));
    t::settle();
    // The loopback alone counts as no address, hence the same text as without Wi-Fi.
    EXPECT_EQ(addressRow(), "Wifi: No Connection!\n");

    // Off again.
    ASSERT_TRUE(t::tap(onOff()));
    EXPECT_FALSE(HTTPServer::instance()->serverIsRun());
    // No value at all, as opposed to an empty string, is how the screen says that the server is
    // off.
    EXPECT_EQ(screen->httpAddress(), std::nullopt);
    EXPECT_EQ(addressRow(), "");
}

// Popping the screen must do what switching off does. The screen object is kept by the fixture and
// pushed again, so its state from the first visit has to be cleared as well.
TEST_F(WifiScreenTest, LeavingTheScreenStopsTheServerAndComingBackShowsItOff) {
    switchOn();
    ASSERT_TRUE(HTTPServer::instance()->serverIsRun());
    nav->popViewControllerAnimated(false);
    t::settle();
    EXPECT_FALSE(HTTPServer::instance()->serverIsRun());
    // The end notice belongs to leaving the screen, as the start notice belongs to showing it.
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(screen->httpAddress(), std::nullopt);

    // Back again: off, and on without a new configuration (the port stays the loopback one).
    nav->pushViewController(screen, false);
    t::settle();
    EXPECT_EQ(starts, 2);
    ASSERT_TRUE(onOff());
    EXPECT_FALSE(onOff()->isOn());
    switchOn();
    EXPECT_TRUE(HTTPServer::instance()->serverIsRun());
    // Still the loopback address, so showing the screen again did not overwrite the settings made
    // in SetUp.
    EXPECT_EQ(HTTPServer::instance()->interface(), "127.0.0.1");
}

TEST_F(WifiScreenTest, AnUploadWhileTheScreenIsShownJoinsTheLibrary) {
    if (!support::media::haveFFmpeg()) GTEST_SKIP() << "no ffmpeg";
    support::TempDir dir;
    support::media::Tags tags;
    tags.title = "Uploaded";
    std::string song = support::media::makeMP3(dir.path(), "song.mp3", 1, tags);
    switchOn();
    auto result = nettest::runWhileServing({"curl", "-s", "--max-time", "60", "-o", "/dev/null", "-w", "%{http_code}",
                                            "-F", "file=@" + song + ";filename=song.mp3", "-F", "button=Submit",
                                            "http://127.0.0.1:" + std::to_string(port()) + "/"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::string stored = BPUtils::documentsFolder() + "/song.mp3";
    auto engine = ZeltoMediaEngine::sharedEngine();
    // The item is made from the upload notice, and nothing promises that this is finished when
    // curl has its answer, so the test waits for it.
    ASSERT_TRUE(t::runUntil([&] { return engine->itemForPath(stored) != nullptr; }, 20)) << result.output;
    // Once: a second notice for the same file adds nothing.
    center().post(WIFI_TRANSFER_UPLOAD_COMPLETE, ns::Value(), ns::Value::dict({{WIFI_TRANSFER_FILE_PATH, stored}}));
    // Gives a wrongly added second item the time to appear before the count.
    t::wait(1);
    std::size_t withThatPath = 0;
    // Counts by path over the folder, since itemForPath would find one item just as well if there
    // were two.
    for (auto& item : engine->itemsForFolderPath(BPUtils::documentsFolder(), true))
        if (item->path() == stored) ++withThatPath;
    EXPECT_EQ(withThatPath, 1u);
}

TEST_F(WifiScreenTest, AServerThatCannotListenShowsWhyAndTheSwitchOff) {
    // Someone else holds the port.
    int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    // The port in the address is still zero, so bind picks a free one and getsockname reads it
    // back. Listening on it as well makes sure the server cannot have it.
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t len = sizeof a;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len);
    HTTPServer::instance()->setPort(ntohs(a.sin_port));

    // Tapped directly, because switchOn expects the switch to stay on, and here it must fall back
    // to off.
    ASSERT_TRUE(t::tap(onOff()));
    EXPECT_FALSE(HTTPServer::instance()->serverIsRun());
    // Still said once the addresses are known.
    ASSERT_TRUE(t::runUntil([&] { return screen->addresses().isDict(); }, 10));
    // In this state httpAddress carries the reason for the failure, not an address. It must
    // outlive the lookup's result, which would otherwise replace it.
    ASSERT_TRUE(screen->httpAddress());
    EXPECT_FALSE(screen->httpAddress()->empty());
    EXPECT_EQ(addressRow(), *screen->httpAddress());
    EXPECT_FALSE(onOff()->isOn());
    ::close(holder);
}

TEST_F(WifiScreenTest, AnOffServerShowsNoAddressAndNoConnectionText) {
    switchOn();
    // The server stops underneath while the switch still shows on; the addresses come after.
    HTTPServer::instance()->stop();
    ASSERT_TRUE(onOff()->isOn());
    // A usable address on purpose: it would be shown if the screen went by the switch or the
    // addresses alone and not by the server's state.
    center().post(LocalhostAdressesResolved, ns::Value::dict({{"en0", "10.0.0.7"}}));
    t::settle();
    EXPECT_EQ(screen->httpAddress(), std::nullopt);
    EXPECT_EQ(addressRow(), "");
    // Off and without Wi-Fi: still nothing, not "no connection".
    DReachability::instance()->reachabilityChanged(net::NotReachable);
    t::settle();
    EXPECT_EQ(addressRow(), "");
}

// The order of choice is en0, en1, then wlan0 before eth0. The loopback and the outside address
// are no choice, even when nothing else is there, and a value that is no dictionary gives "".
TEST(WifiScreen, TheShownInterfaceIsTheFirstOfItsKind) {
    struct Case {
        ns::Value addresses;
        std::string shown;
    } cases[] = {
        {ns::Value::dict({{"en0", "10.0.0.1"}, {"en1", "10.0.0.2"}}), "en0"},
        {ns::Value::dict({{"en1", "10.0.0.2"}, {"eth0", "10.0.0.3"}}), "en1"},
        {ns::Value::dict({{"eth0", "10.0.0.3"}, {"wlan0", "10.0.0.4"}, {"lo", "127.0.0.1"}}), "wlan0"},
        {ns::Value::dict({{"eth0", "10.0.0.3"}, {"lo", "127.0.0.1"}, {"www", "203.0.113.9"}}), "eth0"},
        {ns::Value::dict({{"lo", "127.0.0.1"}, {"www", "203.0.113.9"}}), ""},
        {ns::Value(), ""},
    };
    for (auto& c : cases) EXPECT_EQ(HTTPServerTableViewController::shownInterface(c.addresses), c.shown);
}

// The settings list names its target screens as strings, so the class has to be registered before
// the pane can open it.
TEST(WifiScreen, ASettingsRowOpensTheScreenByItsClassName) {
    HTTPServerTableViewController::registerScreen();
    EXPECT_FALSE(SKViewController::screenWithClassName("NoSuchScreen"));
    auto pane = SKViewController::viewControllerWithPreferences(
        ns::Value::dict({{"PreferenceSpecifiers",
                          ns::Value::array({ns::Value::dict({{"Type", "PSGroupSpecifier"}}),
                                            ns::Value::dict({{"Type", "PSChildPaneSpecifier"},
                                                             {"Title", "Wi-Fi Transfer"},
                                                             {"ClassName", "HTTPServerTableViewController"}}),
                                            ns::Value::dict({{"Type", "PSChildPaneSpecifier"},
                                                             {"Title", "Nowhere"},
                                                             {"ClassName", "NoSuchScreen"}})})}}),
        nullptr, nullptr);
    ASSERT_TRUE(pane);
    auto nav = ns::make<ui::NavigationController>(pane);
    auto window = t::showWindow(nav);
    ASSERT_TRUE(t::tap("Nowhere"));
    // A row with an unknown class name does nothing when tapped; the pane stays on top.
    EXPECT_EQ(nav->topViewController(), pane);
    ASSERT_TRUE(t::tap("Wi-Fi Transfer"));
    t::settle();
    EXPECT_TRUE(std::dynamic_pointer_cast<HTTPServerTableViewController>(nav->topViewController()));
    nav->popViewControllerAnimated(false);
    t::settle();
    // This test has no fixture, so it drops the shared server itself.
    HTTPServer::destroy();
}

} // namespace
