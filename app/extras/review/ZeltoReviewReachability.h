#pragma once
// The rating prompt's own reachability: the internet (the zero address) or the
// link-local Wi-Fi network. Every change posts
// kNetworkZeltoReviewReachabilityChangedNotification with this object.
#include <cstdint>
#include <string>

#include "foundation/Object.h"
#include "net/Reachability.h"

inline constexpr const char* kNetworkZeltoReviewReachabilityChangedNotification =
    "kNetworkZeltoReviewReachabilityChangedNotification";

class ZeltoReviewReachability : public ns::Object {
public:
    static ns::Ref<ZeltoReviewReachability> reachabilityWithAddress(const std::string& address);
    static ns::Ref<ZeltoReviewReachability> reachabilityForInternetConnection();
    static ns::Ref<ZeltoReviewReachability> reachabilityForLocalWiFi();
    ZeltoReviewReachability(ns::Ref<net::Reachability> reference, bool localWiFi);
    ~ZeltoReviewReachability() override;

    // On the current run loop.
    bool startNotifier();
    void stopNotifier();

    static net::NetworkStatus localWiFiStatusForFlags(std::uint32_t flags);
    static net::NetworkStatus networkStatusForFlags(std::uint32_t flags);
    bool connectionRequired() const;
    // NotReachable when the flags cannot be read.
    net::NetworkStatus currentReachabilityStatus() const;

private:
    bool localWiFiRef_ = false;
    ns::Ref<net::Reachability> reachabilityRef_;
};
