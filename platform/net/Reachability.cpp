#include "net/Reachability.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "net/InterfaceAddresses.h"
#include "net/NetworkFacts.h"

namespace net {

namespace {

std::atomic<Reachability::Override> gOverride{Reachability::Override::None};

// The started notifiers, and one netlink socket shared by all of them.
struct Watch {
    std::mutex m;
    std::vector<std::weak_ptr<Reachability>> notifiers;
    int fd = -1;
    ns::RunLoop::SourceId source = 0;
};
Watch& watch() {
    static Watch* w = new Watch;
    return *w;
}

void notifyAll() {
    std::vector<std::shared_ptr<Reachability>> live;
    {
        std::lock_guard l(watch().m);
        for (auto& w : watch().notifiers)
            if (auto r = w.lock()) live.push_back(r);
    }
    for (auto& r : live) {
        std::weak_ptr<Reachability> weak = r;
        ns::RunLoop::main().performBlock([weak] {
            if (auto x = weak.lock(); x && x->isNotifying()) x->startNotifier(); // refresh
        });
    }
}

void closeNetlink() {
    Watch& w = watch();
    if (w.fd < 0) return;
    ns::RunLoop::main().removeFd(w.source);
    ::close(w.fd);
    w.fd = -1;
    w.source = 0;
}

void openNetlink() {
    Watch& w = watch();
    if (w.fd >= 0) return;
    // Tests drop every run-loop source between cases; the socket goes with them.
    static std::once_flag registered;
    std::call_once(registered, [] {
        ns::Singletons::registerReset([] {
            {
                std::lock_guard l(watch().m);
                watch().notifiers.clear();
            }
            closeNetlink();
        });
    });
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return; // no change reports; the flags are still read on demand
    sockaddr_nl addr{};
    addr.nl_family = AF_NETLINK;
    addr.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return;
    }
    w.fd = fd;
    w.source = ns::RunLoop::main().addFd(fd, ns::RunLoop::Readable, [fd](std::uint32_t) {
        char buf[8192];
        while (::recv(fd, buf, sizeof buf, 0) > 0) {
        }
        notifyAll();
    });
}

void closeNetlinkIfIdle() {
    Watch& w = watch();
    bool idle;
    {
        std::lock_guard l(w.m);
        std::erase_if(w.notifiers, [](auto& x) { return x.expired(); });
        idle = w.notifiers.empty();
    }
    if (idle) closeNetlink();
}

bool parseAddress(const std::string& text, sockaddr_storage& out) {
    out = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        return true;
    }
    if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        return true;
    }
    return false;
}

// The address's bytes (4 or 16), false when the text is no address.
bool addressBytes(const std::string& text, bool& ipv6, unsigned char (&out)[16]) {
    sockaddr_storage a;
    if (!parseAddress(text, a)) return false;
    ipv6 = a.ss_family == AF_INET6;
    if (ipv6) std::memcpy(out, &reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr, 16);
    else std::memcpy(out, &reinterpret_cast<const sockaddr_in*>(&a)->sin_addr, 4);
    return true;
}

bool inPrefix(const unsigned char* a, const unsigned char* net, int prefix, int bytes) {
    prefix = std::clamp(prefix, 0, bytes * 8);
    int whole = prefix / 8, bits = prefix % 8;
    if (std::memcmp(a, net, std::size_t(whole)) != 0) return false;
    if (!bits) return true;
    unsigned char mask = static_cast<unsigned char>(0xff << (8 - bits));
    return (a[whole] & mask) == (net[whole] & mask);
}

std::uint32_t kindOf(const NetworkFacts::Link& l) {
    return InterfaceAddresses::isCellularName(l.name) ? ReachabilityFlagsIsWWAN : 0;
}

constexpr std::uint32_t kLocal = ReachabilityFlagsReachable | ReachabilityFlagsIsLocalAddress | ReachabilityFlagsIsDirect;

// Any network at all: the link of the default route, else any LAN link, as a
// device on a Wi-Fi answers whether or not the Internet is behind it.
std::uint32_t networkFlags(const NetworkFacts& facts) {
    const NetworkFacts::Link* l = facts.lanLink();
    return l ? ReachabilityFlagsReachable | kindOf(*l) : 0;
}

std::uint32_t addressFlags(const std::string& text, const NetworkFacts& facts) {
    bool v6 = false;
    unsigned char a[16] = {};
    if (!addressBytes(text, v6, a)) return 0;
    int bytes = v6 ? 16 : 4;
    static const unsigned char zero[16] = {};
    if (std::memcmp(a, zero, std::size_t(bytes)) == 0) return networkFlags(facts);
    if ((!v6 && a[0] == 127) || (v6 && inPrefix(a, in6addr_loopback.s6_addr, 128, 16))) return kLocal;
    // One of the machine's own addresses, or a neighbour on one of its networks.
    for (const auto& addr : facts.addresses) {
        const NetworkFacts::Link* l = facts.link(addr.index);
        bool v = false;
        unsigned char own[16] = {};
        if (!l || !l->up || addr.ipv6 != v6 || !addressBytes(addr.address, v, own)) continue;
        if (std::memcmp(own, a, std::size_t(bytes)) == 0) return kLocal | kindOf(*l);
        if (!l->loopback && facts.isLAN(*l) && inPrefix(a, own, addr.prefix, bytes))
            return ReachabilityFlagsReachable | ReachabilityFlagsIsDirect | kindOf(*l);
    }
    // Else the most specific route that covers it.
    const NetworkFacts::Route* best = nullptr;
    for (const auto& r : facts.routes) {
        if (r.ipv6 != v6 || (best && r.prefix <= best->prefix)) continue;
        bool v = false;
        unsigned char net[16] = {};
        if (r.prefix > 0 && (!addressBytes(r.destination, v, net) || !inPrefix(a, net, r.prefix, bytes))) continue;
        const NetworkFacts::Link* l = facts.link(r.index);
        if (!l || !facts.isLAN(*l)) continue;
        best = &r;
    }
    if (!best) return 0;
    const NetworkFacts::Link* l = facts.link(best->index);
    return ReachabilityFlagsReachable | (best->gateway ? 0 : ReachabilityFlagsIsDirect) | kindOf(*l);
}

bool isLocalHostName(std::string name) {
    for (auto& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (!name.empty() && name.back() == '.') name.pop_back();
    auto endsWith = [&](const std::string& tail) {
        return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    return name == "localhost" || endsWith(".localhost");
}

} // namespace

Reachability::Reachability(Target target, std::string name) : target_(target), name_(std::move(name)) {}

Reachability::~Reachability() {
    if (notifying_) {
        notifying_ = false;
        closeNetlinkIfIdle();
    }
}

ns::Ref<Reachability> Reachability::reachabilityWithHostName(const std::string& hostName) {
    return ns::make<Reachability>(Target::HostName, hostName);
}
ns::Ref<Reachability> Reachability::reachabilityWithAddress(const std::string& address) {
    return ns::make<Reachability>(Target::Address, address);
}
ns::Ref<Reachability> Reachability::reachabilityForInternetConnection() {
    return ns::make<Reachability>(Target::Internet, "0.0.0.0");
}
ns::Ref<Reachability> Reachability::reachabilityForLocalWiFi() {
    return ns::make<Reachability>(Target::LocalWiFi, "169.254.0.0");
}

std::uint32_t Reachability::machineFlags(Target target, const std::string& name) {
    return flagsForFacts(target, name, NetworkFacts::read());
}

std::uint32_t Reachability::flagsForFacts(Target target, const std::string& name, const NetworkFacts& facts) {
    switch (target) {
    case Target::Internet: return networkFlags(facts);
    case Target::LocalWiFi:
        for (const auto& l : facts.links)
            if (facts.isLAN(l) && !kindOf(l)) return ReachabilityFlagsReachable | ReachabilityFlagsIsDirect;
        return 0;
    case Target::Address: return addressFlags(name, facts);
    case Target::HostName: {
        if (name.empty()) return 0;
        // A host is reachable when a route to the network exists: its name is
        // never looked up here (that would ask the outside at every launch).
        sockaddr_storage literal;
        std::string bare = name.size() > 2 && name.front() == '[' && name.back() == ']' ? name.substr(1, name.size() - 2)
                                                                                        : name;
        if (parseAddress(bare, literal)) return addressFlags(bare, facts);
        if (isLocalHostName(name)) return kLocal;
        return networkFlags(facts);
    }
    }
    return 0;
}

bool Reachability::getFlags(std::uint32_t& flags) const {
    switch (gOverride.load()) {
    case Override::Offline: flags = 0; return true;
    case Override::WiFi:
        flags = ReachabilityFlagsReachable | (target_ == Target::LocalWiFi ? ReachabilityFlagsIsDirect : 0);
        return true;
    case Override::Cellular:
        flags = target_ == Target::LocalWiFi ? 0 : (ReachabilityFlagsReachable | ReachabilityFlagsIsWWAN);
        return true;
    case Override::None: break;
    }
    bool ok = false;
    NetworkFacts facts = NetworkFacts::read(&ok);
    flags = ok ? flagsForFacts(target_, name_, facts) : 0;
    return ok;
}

NetworkStatus Reachability::statusForFlags(std::uint32_t flags) {
    if (!(flags & ReachabilityFlagsReachable)) return NotReachable;
    if (flags & ReachabilityFlagsIsWWAN) return ReachableViaWWAN;
    if (!(flags & ReachabilityFlagsConnectionRequired)) return ReachableViaWiFi;
    if ((flags & (ReachabilityFlagsConnectionOnDemand | ReachabilityFlagsConnectionOnTraffic)) &&
        !(flags & ReachabilityFlagsInterventionRequired))
        return ReachableViaWiFi;
    return NotReachable;
}

NetworkStatus Reachability::localWiFiStatusForFlags(std::uint32_t flags) {
    return (flags & ReachabilityFlagsReachable) && (flags & ReachabilityFlagsIsDirect) ? ReachableViaWiFi
                                                                                       : NotReachable;
}

NetworkStatus Reachability::currentReachabilityStatus() const {
    std::uint32_t flags = 0;
    if (!getFlags(flags)) return NotReachable;
    return target_ == Target::LocalWiFi ? localWiFiStatusForFlags(flags) : statusForFlags(flags);
}

bool Reachability::connectionRequired() const {
    std::uint32_t flags = 0;
    return getFlags(flags) && (flags & ReachabilityFlagsConnectionRequired);
}

bool Reachability::startNotifier() {
    if (!notifying_) {
        notifying_ = true;
        {
            std::lock_guard l(watch().m);
            watch().notifiers.push_back(self<Reachability>());
        }
        openNetlink();
    }
    refresh();
    return true;
}

void Reachability::stopNotifier() {
    if (!notifying_) return;
    notifying_ = false;
    {
        std::lock_guard l(watch().m);
        Reachability* me = this;
        std::erase_if(watch().notifiers, [me](auto& w) {
            auto r = w.lock();
            return !r || r.get() == me;
        });
    }
    closeNetlinkIfIdle();
}

void Reachability::refresh() {
    std::weak_ptr<Reachability> weak = self<Reachability>();
    std::uint32_t flags = 0;
    getFlags(flags);
    ns::RunLoop::main().performBlock([weak, flags] {
        if (auto r = weak.lock(); r && r->notifying_) r->report(flags);
    });
}

void Reachability::report(std::uint32_t flags) {
    if (reported_ && flags == lastFlags_) return;
    reported_ = true;
    lastFlags_ = flags;
    auto keep = self<Reachability>();
    if (handler_) handler_(*this);
    ns::NotificationCenter::defaultCenter().post(ReachabilityChangedNotification, ns::Value(keep));
}

void Reachability::setOverride(Override o) {
    // Tests reset it with the singletons.
    static std::once_flag registered;
    std::call_once(registered, [] { ns::Singletons::registerReset([] { gOverride = Override::None; }); });
    if (gOverride.exchange(o) == o) return;
    notifyAll();
}

Reachability::Override Reachability::currentOverride() { return gOverride.load(); }

} // namespace net
