#include "net/NetworkFacts.h"

#include <arpa/inet.h>
#include <linux/if.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace net {

namespace {

std::string addressText(int family, const void* data, std::size_t length) {
    char text[INET6_ADDRSTRLEN] = "";
    if ((family == AF_INET && length >= 4) || (family == AF_INET6 && length >= 16))
        ::inet_ntop(family, data, text, sizeof text);
    return text;
}

// One dump request of the given type; every message of the answer goes to take.
template <class Take> bool dump(int fd, std::uint16_t type, unsigned char family, std::uint32_t seq, Take take) {
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    request.header.nlmsg_type = type;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = seq;
    request.body.rtgen_family = family;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return false;
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        auto* h = reinterpret_cast<nlmsghdr*>(buffer);
        int left = int(n);
        for (; NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_seq != seq) continue;
            if (h->nlmsg_type == NLMSG_DONE) return true;
            if (h->nlmsg_type == NLMSG_ERROR) return false;
            take(h);
        }
    }
}

void takeLink(const nlmsghdr* h, NetworkFacts& facts) {
    if (h->nlmsg_type != RTM_NEWLINK || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
    auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
    NetworkFacts::Link link;
    link.index = info->ifi_index;
    link.up = (info->ifi_flags & IFF_UP) && (info->ifi_flags & IFF_RUNNING);
    link.loopback = info->ifi_flags & IFF_LOOPBACK;
    int length = int(IFLA_PAYLOAD(h));
    for (auto* a = IFLA_RTA(info); RTA_OK(a, length); a = RTA_NEXT(a, length))
        if (a->rta_type == IFLA_IFNAME)
            link.name.assign(static_cast<const char*>(RTA_DATA(a)), strnlen(static_cast<const char*>(RTA_DATA(a)),
                                                                                RTA_PAYLOAD(a)));
    facts.links.push_back(std::move(link));
}

void takeAddress(const nlmsghdr* h, NetworkFacts& facts) {
    if (h->nlmsg_type != RTM_NEWADDR || h->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg))) return;
    auto* info = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
    if (info->ifa_family != AF_INET && info->ifa_family != AF_INET6) return;
    NetworkFacts::Address address;
    address.index = int(info->ifa_index);
    address.ipv6 = info->ifa_family == AF_INET6;
    address.prefix = info->ifa_prefixlen;
    std::string local, peer;
    int length = int(IFA_PAYLOAD(h));
    for (auto* a = IFA_RTA(info); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == IFA_LOCAL) local = addressText(info->ifa_family, RTA_DATA(a), RTA_PAYLOAD(a));
        else if (a->rta_type == IFA_ADDRESS) peer = addressText(info->ifa_family, RTA_DATA(a), RTA_PAYLOAD(a));
    }
    // IFA_LOCAL is the interface's own address where a point-to-point link has a peer.
    address.address = local.empty() ? peer : local;
    if (!address.address.empty()) facts.addresses.push_back(std::move(address));
}

void takeRoute(const nlmsghdr* h, NetworkFacts& facts) {
    if (h->nlmsg_type != RTM_NEWROUTE || h->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
    auto* info = static_cast<const rtmsg*>(NLMSG_DATA(h));
    if (info->rtm_family != AF_INET && info->rtm_family != AF_INET6) return;
    if (info->rtm_type != RTN_UNICAST) return;
    NetworkFacts::Route route;
    route.ipv6 = info->rtm_family == AF_INET6;
    route.prefix = info->rtm_dst_len;
    std::uint32_t table = info->rtm_table;
    int length = int(RTM_PAYLOAD(h));
    for (auto* a = RTM_RTA(info); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        switch (a->rta_type) {
        case RTA_DST: route.destination = addressText(info->rtm_family, RTA_DATA(a), RTA_PAYLOAD(a)); break;
        case RTA_OIF:
            if (RTA_PAYLOAD(a) >= sizeof(int)) std::memcpy(&route.index, RTA_DATA(a), sizeof(int));
            break;
        case RTA_GATEWAY: route.gateway = true; break;
        case RTA_TABLE:
            if (RTA_PAYLOAD(a) >= sizeof table) std::memcpy(&table, RTA_DATA(a), sizeof table);
            break;
        case RTA_MULTIPATH: {
            // A route over several hops: the first one's link stands for it.
            if (RTA_PAYLOAD(a) >= sizeof(rtnexthop) && !route.index) {
                auto* hop = static_cast<const rtnexthop*>(RTA_DATA(a));
                route.index = hop->rtnh_ifindex;
                route.gateway = true;
            }
            break;
        }
        default: break;
        }
    }
    if (table != RT_TABLE_MAIN) return;
    if (route.prefix == 0) route.destination.clear();
    facts.routes.push_back(std::move(route));
}

} // namespace

NetworkFacts NetworkFacts::read(bool* ok) {
    NetworkFacts facts;
    if (ok) *ok = false;
    int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return facts;
    sockaddr_nl me{};
    me.nl_family = AF_NETLINK;
    bool good = ::bind(fd, reinterpret_cast<sockaddr*>(&me), sizeof me) == 0;
    good = good && dump(fd, RTM_GETLINK, AF_UNSPEC, 1, [&](const nlmsghdr* h) { takeLink(h, facts); });
    good = good && dump(fd, RTM_GETADDR, AF_UNSPEC, 2, [&](const nlmsghdr* h) { takeAddress(h, facts); });
    good = good && dump(fd, RTM_GETROUTE, AF_INET, 3, [&](const nlmsghdr* h) { takeRoute(h, facts); });
    // A machine without IPv6 refuses its dump; that is no failure.
    if (good) dump(fd, RTM_GETROUTE, AF_INET6, 4, [&](const nlmsghdr* h) { takeRoute(h, facts); });
    ::close(fd);
    if (ok) *ok = good;
    if (!good) return NetworkFacts{};
    return facts;
}

const NetworkFacts::Link* NetworkFacts::link(int index) const {
    for (const auto& l : links)
        if (l.index == index) return &l;
    return nullptr;
}

bool NetworkFacts::isLAN(const Link& l) const {
    if (!l.up || l.loopback) return false;
    for (const auto& a : addresses) {
        if (a.index != l.index) continue;
        if (a.ipv6 && (a.address.rfind("fe80:", 0) == 0 || a.address == "::1")) continue;
        return true;
    }
    return false;
}

const NetworkFacts::Link* NetworkFacts::defaultRouteLink() const {
    // IPv4 first, as the platform prefers it.
    for (bool v6 : {false, true})
        for (const auto& r : routes) {
            if (r.ipv6 != v6 || r.prefix != 0) continue;
            if (const Link* l = link(r.index); l && isLAN(*l)) return l;
        }
    return nullptr;
}

const NetworkFacts::Link* NetworkFacts::lanLink() const {
    if (const Link* l = defaultRouteLink()) return l;
    for (const auto& l : links)
        if (isLAN(l)) return &l;
    return nullptr;
}

} // namespace net
