#pragma once
// Network reachability of the internet, the local Wi-Fi or a host, with the
// platform's flags and statuses. Changes (netlink route messages, or an
// override set by a test) are reported on the main run loop to the change
// handler and as ReachabilityChangedNotification with the object as sender.
// Wired Ethernet counts as Wi-Fi; interfaces named like cellular modems as WWAN.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/RunLoop.h"

namespace net {

struct NetworkFacts;

// The reachability flags.
inline constexpr std::uint32_t ReachabilityFlagsTransientConnection = 1 << 0;
inline constexpr std::uint32_t ReachabilityFlagsReachable = 1 << 1;
inline constexpr std::uint32_t ReachabilityFlagsConnectionRequired = 1 << 2;
inline constexpr std::uint32_t ReachabilityFlagsConnectionOnTraffic = 1 << 3;
inline constexpr std::uint32_t ReachabilityFlagsInterventionRequired = 1 << 4;
inline constexpr std::uint32_t ReachabilityFlagsConnectionOnDemand = 1 << 5;
inline constexpr std::uint32_t ReachabilityFlagsIsLocalAddress = 1 << 16;
inline constexpr std::uint32_t ReachabilityFlagsIsDirect = 1 << 17;
inline constexpr std::uint32_t ReachabilityFlagsIsWWAN = 1 << 18;


enum NetworkStatus { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

inline constexpr const char* ReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

class Reachability : public ns::Object {
public:
    enum class Target { Internet, LocalWiFi, Address, HostName };
    // What every reachability reports in place of the machine's state (tests).
    enum class Override { None, Offline, WiFi, Cellular };

    static ns::Ref<Reachability> reachabilityWithHostName(const std::string& hostName);
    // An IPv4 or IPv6 address in text form.
    static ns::Ref<Reachability> reachabilityWithAddress(const std::string& address);
    // The zero address: any route to the internet.
    static ns::Ref<Reachability> reachabilityForInternetConnection();
    // The link-local network (169.254.0.0) of a Wi-Fi interface.
    static ns::Ref<Reachability> reachabilityForLocalWiFi();

    Reachability(Target target, std::string name);
    ~Reachability() override;

    Target target() const { return target_; }
    // The host name or address.
    const std::string& name() const { return name_; }

    // The flags now, from the interfaces and routes. false (and no flags) when
    // they cannot be determined.
    bool getFlags(std::uint32_t& flags) const;
    // Status from the flags, as the platform's sample code computes it.
    NetworkStatus currentReachabilityStatus() const;
    bool connectionRequired() const;
    bool isReachable() const { return currentReachabilityStatus() != NotReachable; }
    bool isReachableViaWiFi() const { return currentReachabilityStatus() == ReachableViaWiFi; }
    bool isReachableViaWWAN() const { return currentReachabilityStatus() == ReachableViaWWAN; }

    static NetworkStatus statusForFlags(std::uint32_t flags);
    static NetworkStatus localWiFiStatusForFlags(std::uint32_t flags);

    // Reports the current state once, then every change, on the main run loop.
    bool startNotifier();
    void stopNotifier();
    bool isNotifying() const { return notifying_; }
    void setChangeHandler(std::function<void(Reachability&)> handler) { handler_ = std::move(handler); }
    // The flags of the last report.
    std::uint32_t lastFlags() const { return lastFlags_; }

    static void setOverride(Override o);
    static Override currentOverride();

    // The flags for a target from the machine's network (no override).
    static std::uint32_t machineFlags(Target target, const std::string& name);
    // The same decision from given facts.
    static std::uint32_t flagsForFacts(Target target, const std::string& name, const NetworkFacts& facts);

private:
    void refresh();
    void report(std::uint32_t flags);

    Target target_;
    std::string name_;
    bool notifying_ = false;
    bool reported_ = false;
    std::uint32_t lastFlags_ = 0;
    std::function<void(Reachability&)> handler_;
};

} // namespace net
