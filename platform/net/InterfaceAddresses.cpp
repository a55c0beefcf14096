#include "net/InterfaceAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <fstream>
#include <sstream>

namespace net {

namespace {
std::string text(const sockaddr* sa) {
    if (!sa) return "";
    char buf[INET6_ADDRSTRLEN] = "";
    if (sa->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
    else if (sa->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, buf, sizeof buf);
    return buf;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
} // namespace

bool InterfaceAddresses::isCellularName(const std::string& n) {
    return startsWith(n, "wwan") || startsWith(n, "rmnet") || startsWith(n, "ppp") || startsWith(n, "pdp_ip") ||
           startsWith(n, "ccmni");
}

std::vector<InterfaceAddress> InterfaceAddresses::all() {
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6)) continue;
        InterfaceAddress a;
        a.name = i->ifa_name ? i->ifa_name : "";
        a.address = text(i->ifa_addr);
        a.netmask = text(i->ifa_netmask);
        a.ipv6 = i->ifa_addr->sa_family == AF_INET6;
        a.isUp = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING);
        a.isLoopback = i->ifa_flags & IFF_LOOPBACK;
        a.isCellular = isCellularName(a.name);
        out.push_back(a);
    }
    ::freeifaddrs(list);
    return out;
}

std::string InterfaceAddresses::wifiIPv4Address() {
    for (const auto& a : all())
        if (!a.ipv6 && a.isUp && !a.isLoopback && !a.isCellular) return a.address;
    return "";
}

std::string InterfaceAddresses::defaultRouteInterface() {
    std::ifstream v4("/proc/net/route");
    std::string line;
    std::getline(v4, line); // column titles
    while (std::getline(v4, line)) {
        std::istringstream in(line);
        std::string iface, dest, gateway;
        unsigned flags = 0;
        in >> iface >> dest >> gateway >> std::hex >> flags;
        if (dest == "00000000" && (flags & 0x1) && iface != "lo") return iface;
    }
    std::ifstream v6("/proc/net/ipv6_route");
    while (std::getline(v6, line)) {
        std::istringstream in(line);
        std::string dest, destLen, src, srcLen, next, metric, ref, use, flagsHex, iface;
        in >> dest >> destLen >> src >> srcLen >> next >> metric >> ref >> use >> flagsHex >> iface;
        unsigned flags = unsigned(std::stoul(flagsHex.empty() ? "0" : flagsHex, nullptr, 16));
        // RTF_UP and not RTF_REJECT.
        if (dest == std::string(32, '0') && destLen == "00" && (flags & 0x1) && !(flags & 0x200) && iface != "lo")
            return iface;
    }
    return "";
}

} // namespace net
