#pragma once
// Follows the network's reachability of one well-known public host and posts
// REACHABILITYWIFICHANGEDNOTIFICATION after every change report. Main thread.
#include "foundation/Object.h"
#include "net/Reachability.h"

inline constexpr const char* REACHABILITYWIFICHANGEDNOTIFICATION = "REACHABILITYWIFICHANGEDNOTIFICATION";

class DReachability : public ns::Object {
public:
    // The host the monitor watches.
    static constexpr const char* kWatchedHost = "www.wikipedia.org";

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
