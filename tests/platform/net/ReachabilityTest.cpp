// Reachability flags, statuses, overrides and change reports; interface addresses.
#include <gtest/gtest.h>

#include "foundation/Notification.h"
#include "net/InterfaceAddresses.h"
#include "net/NetService.h"
#include "net/NetworkFacts.h"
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
    // The network is reachable exactly when a non-loopback interface with an address is up.
    auto facts = net::NetworkFacts::read();
    auto internet = Reachability::reachabilityForInternetConnection();
    EXPECT_EQ(internet->isReachable(), facts.lanLink() != nullptr);
    if (auto* l = facts.lanLink()) {
        EXPECT_EQ(internet->isReachableViaWWAN(), net::InterfaceAddresses::isCellularName(l->name));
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

// Small networks as netlink would describe them.
struct Net {
    net::NetworkFacts f;
    Net& link(int index, const char* name, bool up = true, bool loopback = false) {
        f.links.push_back({index, name, up, loopback});
        return *this;
    }
    Net& addr(int index, const char* address, int prefix) {
        f.addresses.push_back({index, std::string(address).find(':') != std::string::npos, address, prefix});
        return *this;
    }
    Net& route(int index, const char* destination, int prefix, bool gateway, bool ipv6 = false) {
        f.routes.push_back({ipv6 || std::string(destination).find(':') != std::string::npos, destination, prefix, index,
                            gateway});
        return *this;
    }
    static Net loopback() { return Net().link(1, "lo", true, true).addr(1, "127.0.0.1", 8).addr(1, "::1", 128); }
};

TEST(ReachabilityTest, DecidedFromInterfacesAndRoutes) {
    using net::NotReachable, net::ReachableViaWiFi, net::ReachableViaWWAN;
    using T = Reachability::Target;
    Net lanOnly = Net::loopback().link(2, "eth0").addr(2, "192.168.1.20", 24).route(2, "192.168.1.0", 24, false);
    Net routed = Net::loopback()
                     .link(2, "wlan0")
                     .addr(2, "10.1.2.3", 16)
                     .route(2, "10.1.0.0", 16, false)
                     .route(2, "", 0, true);
    Net noAddress = Net::loopback().link(2, "eth0");
    Net down = Net::loopback().link(2, "eth0", false).addr(2, "192.168.1.20", 24).route(2, "", 0, true);
    Net linkLocal6 = Net::loopback().link(2, "eth0").addr(2, "fe80::1", 64);
    Net global6 = Net::loopback().link(2, "eth0").addr(2, "fd00::2", 64).route(2, "", 0, true, true);
    Net cellular = Net::loopback().link(3, "wwan0").addr(3, "100.64.0.2", 30).route(3, "", 0, true);
    Net both = Net::loopback()
                   .link(2, "wlan0")
                   .addr(2, "192.168.1.20", 24)
                   .link(3, "rmnet0")
                   .addr(3, "100.64.0.2", 30)
                   .route(3, "", 0, true);
    struct Case {
        const char* what;
        const Net& net;
        T target;
        const char* name;
        net::NetworkStatus status;
    } cases[] = {
        // A LAN without the Internet behind it is Wi-Fi; so is a watched host, never looked up.
        {"lan only", lanOnly, T::Internet, "0.0.0.0", ReachableViaWiFi},
        {"lan only", lanOnly, T::LocalWiFi, "169.254.0.0", ReachableViaWiFi},
        {"lan only", lanOnly, T::HostName, "www.example.org", ReachableViaWiFi},
        {"lan only", lanOnly, T::HostName, "no-such-host.invalid", ReachableViaWiFi},
        {"lan only", lanOnly, T::Address, "192.168.1.9", ReachableViaWiFi},
        {"lan only", lanOnly, T::Address, "198.51.100.1", NotReachable},
        {"lan only", lanOnly, T::HostName, "198.51.100.1", NotReachable},
        {"routed", routed, T::Address, "198.51.100.1", ReachableViaWiFi},
        {"routed", routed, T::HostName, "www.example.org", ReachableViaWiFi},
        {"routed", routed, T::HostName, "[2001:db8::1]", NotReachable},
        // Only loopback, an interface without an address, one that is down, one with a link-local address.
        {"loopback", Net::loopback(), T::Internet, "0.0.0.0", NotReachable},
        {"loopback", Net::loopback(), T::HostName, "www.example.org", NotReachable},
        {"loopback", Net::loopback(), T::HostName, "localhost", ReachableViaWiFi},
        {"loopback", Net::loopback(), T::Address, "::1", ReachableViaWiFi},
        {"loopback", Net::loopback(), T::LocalWiFi, "169.254.0.0", NotReachable},
        {"no address", noAddress, T::Internet, "0.0.0.0", NotReachable},
        {"down", down, T::HostName, "www.example.org", NotReachable},
        {"down", down, T::Address, "192.168.1.9", NotReachable},
        {"link-local", linkLocal6, T::Internet, "0.0.0.0", NotReachable},
        {"global v6", global6, T::Internet, "0.0.0.0", ReachableViaWiFi},
        {"global v6", global6, T::Address, "2001:db8::1", ReachableViaWiFi},
        // A modem alone is cellular and no Wi-Fi; beside a Wi-Fi, the default route decides.
        {"cellular", cellular, T::Internet, "0.0.0.0", ReachableViaWWAN},
        {"cellular", cellular, T::HostName, "www.example.org", ReachableViaWWAN},
        {"cellular", cellular, T::LocalWiFi, "169.254.0.0", NotReachable},
        {"both", both, T::Internet, "0.0.0.0", ReachableViaWWAN},
        {"both", both, T::LocalWiFi, "169.254.0.0", ReachableViaWiFi},
        {"both", both, T::Address, "192.168.1.9", ReachableViaWiFi},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + c.name);
        std::uint32_t flags = Reachability::flagsForFacts(c.target, c.name, c.net.f);
        auto status = c.target == T::LocalWiFi ? Reachability::localWiFiStatusForFlags(flags)
                                               : Reachability::statusForFlags(flags);
        EXPECT_EQ(status, c.status);
    }
    // A neighbour on the LAN is direct, an own address local, a host behind a gateway neither.
    EXPECT_TRUE(Reachability::flagsForFacts(T::Address, "192.168.1.9", lanOnly.f) & net::ReachabilityFlagsIsDirect);
    EXPECT_TRUE(Reachability::flagsForFacts(T::Address, "192.168.1.20", lanOnly.f) & net::ReachabilityFlagsIsLocalAddress);
    EXPECT_FALSE(Reachability::flagsForFacts(T::Address, "198.51.100.1", routed.f) & net::ReachabilityFlagsIsDirect);
}

TEST(ReachabilityTest, NetlinkReadsThisMachine) {
    bool ok = false;
    auto facts = net::NetworkFacts::read(&ok);
    ASSERT_TRUE(ok);
    // Loopback with its address, every address on a known link.
    bool loopback = false;
    for (const auto& a : facts.addresses) {
        const auto* l = facts.link(a.index);
        ASSERT_TRUE(l) << a.address;
        loopback |= l->loopback && a.address == "127.0.0.1" && a.prefix == 8;
    }
    EXPECT_TRUE(loopback);
    // The same addresses as the C library's list of the up interfaces.
    for (const auto& i : net::InterfaceAddresses::all()) {
        if (!i.isUp || i.ipv6) continue;
        bool found = false;
        for (const auto& a : facts.addresses)
            if (const auto* l = facts.link(a.index); l && l->name == i.name && a.address == i.address) found = true;
        EXPECT_TRUE(found) << i.name << " " << i.address;
    }
    // The default route leaves through the interface the kernel's route file names.
    std::string route = net::InterfaceAddresses::defaultRouteInterface();
    if (const auto* l = facts.defaultRouteLink()) EXPECT_EQ(l->name, route);
    else EXPECT_TRUE(route.empty() || !facts.link(0));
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

TEST(ReachabilityTest, HostNameNotifierReportsOnTheRunLoop) {
    auto r = Reachability::reachabilityWithHostName("localhost");
    bool reported = false;
    r->setChangeHandler([&](Reachability&) { reported = true; });
    r->startNotifier();
    ASSERT_TRUE(nettest::runUntil([&] { return reported; }, 10));
    EXPECT_TRUE(r->lastFlags() & net::ReachabilityFlagsIsLocalAddress);
    // A notifier that goes away with a report in flight is harmless.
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
