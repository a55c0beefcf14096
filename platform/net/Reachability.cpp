#include "net/Reachability.h"

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "net/InterfaceAddresses.h"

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

bool sameSubnet(const sockaddr_storage& a, const InterfaceAddress& iface) {
    sockaddr_storage addr, mask;
    if (!parseAddress(iface.address, addr) || !parseAddress(iface.netmask, mask) || addr.ss_family != a.ss_family)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(a.ss_family == AF_INET
        ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&a)->sin_addr)
        : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr));
    const auto* q = reinterpret_cast<const unsigned char*>(a.ss_family == AF_INET
        ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&addr)->sin_addr)
        : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_addr));
    const auto* m = reinterpret_cast<const unsigned char*>(a.ss_family == AF_INET
        ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&mask)->sin_addr)
        : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&mask)->sin6_addr));
    std::size_t n = a.ss_family == AF_INET ? 4 : 16;
    for (std::size_t i = 0; i < n; ++i)
        if ((p[i] & m[i]) != (q[i] & m[i])) return false;
    return true;
}

bool isLoopback(const sockaddr_storage& a) {
    if (a.ss_family == AF_INET)
        return (ntohl(reinterpret_cast<const sockaddr_in*>(&a)->sin_addr.s_addr) >> 24) == 127;
    const auto& v6 = reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&v6);
}

std::uint32_t internetFlags(const std::vector<InterfaceAddress>& ifaces) {
    std::string route = InterfaceAddresses::defaultRouteInterface();
    if (route.empty()) return 0;
    for (const auto& i : ifaces) {
        if (i.name != route || !i.isUp || i.isLoopback) continue;
        return ReachabilityFlagsReachable | (i.isCellular ? ReachabilityFlagsIsWWAN : 0);
    }
    return 0;
}

std::uint32_t addressFlags(const sockaddr_storage& a, const std::vector<InterfaceAddress>& ifaces) {
    if (isLoopback(a)) return ReachabilityFlagsReachable | ReachabilityFlagsIsLocalAddress | ReachabilityFlagsIsDirect;
    char text[INET6_ADDRSTRLEN] = "";
    if (a.ss_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&a)->sin_addr, text, sizeof text);
    else
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr, text, sizeof text);
    bool any = a.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in*>(&a)->sin_addr.s_addr == 0
                                      : IN6_IS_ADDR_UNSPECIFIED(&reinterpret_cast<const sockaddr_in6*>(&a)->sin6_addr);
    if (any) return internetFlags(ifaces);
    for (const auto& i : ifaces) {
        if (!i.isUp || i.isLoopback) continue;
        std::uint32_t wwan = i.isCellular ? ReachabilityFlagsIsWWAN : 0;
        if (i.address == text) return ReachabilityFlagsReachable | ReachabilityFlagsIsLocalAddress | ReachabilityFlagsIsDirect | wwan;
        if (sameSubnet(a, i)) return ReachabilityFlagsReachable | ReachabilityFlagsIsDirect | wwan;
    }
    return internetFlags(ifaces);
}

} // namespace

Reachability::Reachability(Target target, std::string name) : target_(target), name_(std::move(name)) {}

Reachability::~Reachability() {
    *alive_ = false;
    joinResolvers(true);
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
    auto ifaces = InterfaceAddresses::all();
    switch (target) {
    case Target::Internet: return internetFlags(ifaces);
    case Target::LocalWiFi:
        for (const auto& i : ifaces)
            if (!i.ipv6 && i.isUp && !i.isLoopback && !i.isCellular)
                return ReachabilityFlagsReachable | ReachabilityFlagsIsDirect;
        return 0;
    case Target::Address: {
        sockaddr_storage a;
        return parseAddress(name, a) ? addressFlags(a, ifaces) : 0;
    }
    case Target::HostName: {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        if (name.empty() || ::getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0) return 0;
        std::uint32_t best = 0;
        for (addrinfo* r = res; r; r = r->ai_next) {
            sockaddr_storage a{};
            std::memcpy(&a, r->ai_addr, std::min<std::size_t>(r->ai_addrlen, sizeof a));
            std::uint32_t f = addressFlags(a, ifaces);
            if (f & ReachabilityFlagsReachable) {
                best = f;
                break;
            }
        }
        ::freeaddrinfo(res);
        return best;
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
    flags = machineFlags(target_, name_);
    return true;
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
    if (target_ == Target::HostName && gOverride.load() == Override::None) {
        // Resolving may wait on DNS: off the main thread, reported on it.
        joinResolvers(false);
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread worker([weak, done, name = name_] {
            std::uint32_t flags = machineFlags(Target::HostName, name);
            ns::RunLoop::main().performBlock([weak, flags] {
                if (auto r = weak.lock(); r && r->notifying_) r->report(flags);
            });
            *done = true;
        });
        resolvers_.push_back({std::move(worker), std::move(done)});
        return;
    }
    std::uint32_t flags = 0;
    getFlags(flags);
    ns::RunLoop::main().performBlock([weak, flags] {
        if (auto r = weak.lock(); r && r->notifying_) r->report(flags);
    });
}

void Reachability::joinResolvers(bool all) {
    std::erase_if(resolvers_, [all](Resolver& r) {
        if (!all && !*r.done) return false;
        if (r.thread.joinable()) r.thread.join();
        return true;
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
