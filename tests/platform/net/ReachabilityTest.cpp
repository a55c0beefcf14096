// Reachability flags, statuses, overrides and change reports; interface addresses.
#include <gtest/gtest.h>

#include "foundation/Notification.h"
#include "net/InterfaceAddresses.h"
#include "net/NetService.h"
#include "net/Reachability.h"
#include "platform/net/NetTestSupport.h"

namespace {

using net::Reachability;
using Override = Reachability::Override;

TEST(ReachabilityTest, StatusFromFlagsAsTable) {
    using namespace net;
    struct Case {
        std::uint32_t flags;
        NetworkStatus status;
        NetworkStatus localWiFi;
    } cases[] = {
        {0, NotReachable, NotReachable},
        {ReachabilityFlagsReachable, ReachableViaWiFi, NotReachable},
        {ReachabilityFlagsReachable | ReachabilityFlagsIsWWAN, ReachableViaWWAN, NotReachable},
        {ReachabilityFlagsReachable | ReachabilityFlagsIsDirect, ReachableViaWiFi, ReachableViaWiFi},
        {ReachabilityFlagsReachable | ReachabilityFlagsConnectionRequired, NotReachable, NotReachable},
        {ReachabilityFlagsReachable | ReachabilityFlagsConnectionRequired | ReachabilityFlagsConnectionOnTraffic,
         ReachableViaWiFi, NotReachable},
        {ReachabilityFlagsReachable | ReachabilityFlagsConnectionRequired | ReachabilityFlagsConnectionOnDemand |
             ReachabilityFlagsInterventionRequired,
         NotReachable, NotReachable},
        {ReachabilityFlagsIsWWAN | ReachabilityFlagsIsDirect, NotReachable, NotReachable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(Reachability::statusForFlags(c.flags), c.status);
        EXPECT_EQ(Reachability::localWiFiStatusForFlags(c.flags), c.localWiFi);
    }
}

TEST(ReachabilityTest, OverridesDecideEveryTarget) {
    auto internet = Reachability::reachabilityForInternetConnection();
    auto wifi = Reachability::reachabilityForLocalWiFi();
    auto host = Reachability::reachabilityWithHostName("127.0.0.1");
    struct Case {
        Override o;
        net::NetworkStatus internet, wifi, host;
    } cases[] = {
        {Override::Offline, net::NotReachable, net::NotReachable, net::NotReachable},
        {Override::WiFi, net::ReachableViaWiFi, net::ReachableViaWiFi, net::ReachableViaWiFi},
        {Override::Cellular, net::ReachableViaWWAN, net::NotReachable, net::ReachableViaWWAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.o));
        Reachability::setOverride(c.o);
        EXPECT_EQ(internet->currentReachabilityStatus(), c.internet);
        EXPECT_EQ(wifi->currentReachabilityStatus(), c.wifi);
        EXPECT_EQ(host->currentReachabilityStatus(), c.host);
    }
    Reachability::setOverride(Override::None);
    EXPECT_EQ(Reachability::currentOverride(), Override::None);
}

TEST(ReachabilityTest, MachineStateForLocalTargets) {
    // Loopback is always there, whatever the machine's network.
    for (const char* name : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(name);
        auto r = std::string(name) == "localhost" ? Reachability::reachabilityWithHostName(name)
                                                   : Reachability::reachabilityWithAddress(name);
        std::uint32_t flags = 0;
        ASSERT_TRUE(r->getFlags(flags));
        EXPECT_TRUE(flags & net::ReachabilityFlagsReachable);
        EXPECT_TRUE(flags & net::ReachabilityFlagsIsLocalAddress);
        EXPECT_EQ(r->currentReachabilityStatus(), net::ReachableViaWiFi);
    }
    EXPECT_EQ(Reachability::reachabilityWithAddress("not an address")->currentReachabilityStatus(), net::NotReachable);
    // The internet is reachable exactly when a non-loopback interface carries the default route.
    std::string route = net::InterfaceAddresses::defaultRouteInterface();
    auto internet = Reachability::reachabilityForInternetConnection();
    EXPECT_EQ(internet->isReachable(), !route.empty());
    if (!route.empty()) {
        EXPECT_EQ(internet->isReachableViaWWAN(), net::InterfaceAddresses::isCellularName(route));
    }
    // An address of the machine's own Wi-Fi (or wired) interface is local.
    std::string lan = net::InterfaceAddresses::wifiIPv4Address();
    if (!lan.empty()) {
        std::uint32_t flags = 0;
        Reachability::reachabilityWithAddress(lan)->getFlags(flags);
        EXPECT_EQ(flags & (net::ReachabilityFlagsReachable | net::ReachabilityFlagsIsDirect),
                  net::ReachabilityFlagsReachable | net::ReachabilityFlagsIsDirect);
        EXPECT_TRUE(Reachability::reachabilityForLocalWiFi()->isReachableViaWiFi());
    }
}

TEST(ReachabilityTest, InterfaceAddressesAndCellularNames) {
    auto all = net::InterfaceAddresses::all();
    bool loopback = false;
    for (const auto& a : all) loopback |= a.isLoopback && a.address == "127.0.0.1" && !a.ipv6;
    EXPECT_TRUE(loopback);
    std::string lan = net::InterfaceAddresses::wifiIPv4Address();
    EXPECT_NE(lan.rfind("127.", 0), 0u);
    struct Case {
        const char* name;
        bool cellular;
    } cases[] = {{"wwan0", true}, {"rmnet_data0", true}, {"ppp0", true}, {"pdp_ip0", true},
                 {"eth0", false},  {"wlan0", false},      {"en0", false},  {"lo", false}};
    for (const auto& c : cases) EXPECT_EQ(net::InterfaceAddresses::isCellularName(c.name), c.cellular) << c.name;
}

TEST(ReachabilityTest, NotifierReportsOnceThenEveryChange) {
    Reachability::setOverride(Override::WiFi);
    auto r = Reachability::reachabilityForInternetConnection();
    std::vector<net::NetworkStatus> seen;
    int posted = 0;
    r->setChangeHandler([&](Reachability& x) { seen.push_back(Reachability::statusForFlags(x.lastFlags())); });
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        net::ReachabilityChangedNotification, ns::Value(), [&](const ns::Notification& n) {
            if (n.object.as<Reachability>() == r) ++posted;
        });
    ASSERT_TRUE(r->startNotifier());
    ASSERT_TRUE(nettest::runUntil([&] { return seen.size() == 1; }, 5));
    Reachability::setOverride(Override::Cellular);
    ASSERT_TRUE(nettest::runUntil([&] { return seen.size() == 2; }, 5));
    Reachability::setOverride(Override::Offline);
    ASSERT_TRUE(nettest::runUntil([&] { return seen.size() == 3; }, 5));
    EXPECT_EQ(seen, (std::vector<net::NetworkStatus>{net::ReachableViaWiFi, net::ReachableViaWWAN, net::NotReachable}));
    EXPECT_EQ(posted, 3);

    r->stopNotifier();
    Reachability::setOverride(Override::WiFi);
    nettest::runUntil([] { return false; }, 0.2);
    EXPECT_EQ(seen.size(), 3u);
    ns::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(ReachabilityTest, HostNameNotifierResolvesOffTheMainThread) {
    auto r = Reachability::reachabilityWithHostName("localhost");
    bool reported = false;
    r->setChangeHandler([&](Reachability&) { reported = true; });
    r->startNotifier();
    ASSERT_TRUE(nettest::runUntil([&] { return reported; }, 10));
    EXPECT_TRUE(r->lastFlags() & net::ReachabilityFlagsIsLocalAddress);
    // A notifier that goes away with a resolution in flight is harmless.
    auto gone = Reachability::reachabilityWithHostName("localhost");
    gone->startNotifier();
    gone.reset();
    nettest::runUntil([] { return false; }, 0.3);
}

TEST(NetServiceTest, TXTRecordsRoundTrip) {
    ns::Value dict = ns::Value::dict({{"path", "/files"}, {"v", "2"}, {"flag", ns::Value()}});
    ns::Bytes data = net::NetService::dataFromTXTRecordDictionary(dict);
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string("\x04") + "flag" + "\x0bpath=/files" + "\x03v=2");
    ns::Value back = net::NetService::dictionaryFromTXTRecordData(data);
    EXPECT_EQ(back["path"].asData(), ns::Bytes({'/', 'f', 'i', 'l', 'e', 's'}));
    EXPECT_TRUE(back.contains("flag"));
    // Malformed data: a length running past the end stops the parse.
    ns::Bytes bad = {0x05, 'a', '=', 'b'};
    EXPECT_EQ(net::NetService::dictionaryFromTXTRecordData(bad).size(), 0u);
}

TEST(NetServiceTest, PublishReportsToTheDelegate) {
    struct Delegate : net::NetServiceDelegate {
        int published = 0, failed = 0;
        std::int64_t code = 0;
        void netServiceDidPublish(net::NetService&) override { ++published; }
        void netServiceDidNotPublish(net::NetService&, const ns::Value& e) override {
            ++failed;
            code = e[net::NetServicesErrorCode].asInt();
        }
    };
    auto d = std::make_shared<Delegate>();
    auto s = ns::make<net::NetService>("local.", "_http._tcp.", "trovane", 8080);
    s->setDelegate(d);
    s->publish();
    ASSERT_TRUE(nettest::runUntil([&] { return d->published + d->failed > 0; }, 10));
    if (d->failed) {
        EXPECT_EQ(d->code, net::NetServicesUnknownError);
        EXPECT_FALSE(s->isPublished());
        EXPECT_FALSE(s->lastError().localizedDescription().empty());
    } else {
        EXPECT_TRUE(s->isPublished());
    }
    s->stop();
}

} // namespace
