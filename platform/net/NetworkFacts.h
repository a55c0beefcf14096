#pragma once
// What the machine's own network looks like: its interfaces, their addresses and
// the main routing table, read over rtnetlink. Reachability is decided from these
// facts alone, as a device decides from its radios, without any lookup or packet
// to the outside.
#include <cstdint>
#include <string>
#include <vector>

namespace net {

struct NetworkFacts {
    struct Link {
        int index = 0;
        std::string name; // "eth0", "wlan0", "lo"
        bool up = false;  // administratively up with a carrier
        bool loopback = false;
    };
    struct Address {
        int index = 0; // of its link
        bool ipv6 = false;
        std::string address; // text form
        int prefix = 0;
    };
    struct Route {
        bool ipv6 = false;
        std::string destination; // "" for the default route
        int prefix = 0;
        int index = 0; // the outgoing link; 0 when the route names none
        bool gateway = false;
    };
    std::vector<Link> links;
    std::vector<Address> addresses;
    std::vector<Route> routes;

    // The facts now, from the kernel; ok false when netlink cannot be read.
    static NetworkFacts read(bool* ok = nullptr);

    const Link* link(int index) const;
    // A link that is up, not loopback and has an address other than an IPv6 link-local one.
    bool isLAN(const Link& l) const;
    // The first such link, preferring the one that carries a default route; null when none.
    const Link* lanLink() const;
    // The link a default route leaves through, when it is a LAN link; null otherwise.
    const Link* defaultRouteLink() const;
};

} // namespace net
