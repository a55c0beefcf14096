#pragma once
// The machine's network interfaces and their addresses (getifaddrs), and the
// interface of the default route (/proc/net/route, /proc/net/ipv6_route).
#include <string>
#include <vector>

namespace net {

struct InterfaceAddress {
    std::string name;    // "eth0", "wlan0", "lo"
    std::string address; // "192.168.1.20", "fe80::1"
    std::string netmask;
    bool ipv6 = false;
    bool isUp = false; // up and running
    bool isLoopback = false;
    // Named like a cellular modem: wwan*, rmnet*, ppp*, pdp_ip*, ccmni*.
    bool isCellular = false;
};

class InterfaceAddresses {
public:
    // Every address of every interface.
    static std::vector<InterfaceAddress> all();
    // The IPv4 address of the first up, non-loopback, non-cellular interface
    // (wired counts as Wi-Fi); "" when there is none.
    static std::string wifiIPv4Address();
    // The interface that carries the IPv4 (or else IPv6) default route; "" when none.
    static std::string defaultRouteInterface();
    static bool isCellularName(const std::string& interfaceName);
};

} // namespace net
