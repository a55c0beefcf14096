#pragma once
// Follows the network's reachability of one well-known public host and posts
// REACHABILITYWIFICHANGEDNOTIFICATION after every change report. Main thread.
// The host's name is never looked up: it counts as reachable when the machine
// has a network to it (its own interfaces and routes), so a LAN without the
// Internet behind it is Wi-Fi, as a device on such a Wi-Fi reports.
#include <string>

#include "foundation/Object.h"
#include "net/Reachability.h"

inline constexpr const char* REACHABILITYWIFICHANGEDNOTIFICATION = "REACHABILITYWIFICHANGEDNOTIFICATION";
inline constexpr const char* DReachabilityWatchedHostKey = "DReachabilityWatchedHost";

class DReachability : public ns::Object {
public:
    // The host the monitor watches: the setting of DReachabilityWatchedHostKey, else this.
    static constexpr const char* kWatchedHost = "www.wikipedia.org";
    static std::string watchedHost();

    DReachability() = default;
    ~DReachability() override;
    static ns::Ref<DReachability> instance();
    static bool isInternet();

    bool isWIFI() const { return isWIFI_; }
    bool isWWAN() const { return isWWAN_; }
    // A change report with the monitor's current status.
    void reachabilityChanged(net::NetworkStatus status);

private:
    void start();
    ns::Ref<net::Reachability> monitor_;
    bool isWIFI_ = false, isWWAN_ = false;
};
