#include "extras/review/ZeltoReviewReachability.h"

#include "foundation/Notification.h"

ZeltoReviewReachability::ZeltoReviewReachability(ns::Ref<net::Reachability> reference, bool localWiFi)
    : localWiFiRef_(localWiFi), reachabilityRef_(std::move(reference)) {}

ZeltoReviewReachability::~ZeltoReviewReachability() { stopNotifier(); }

ns::Ref<ZeltoReviewReachability> ZeltoReviewReachability::reachabilityWithAddress(const std::string& address) {
    auto r = net::Reachability::reachabilityWithAddress(address);
    return r ? ns::make<ZeltoReviewReachability>(r, false) : nullptr;
}

ns::Ref<ZeltoReviewReachability> ZeltoReviewReachability::reachabilityForInternetConnection() {
    return ns::make<ZeltoReviewReachability>(net::Reachability::reachabilityForInternetConnection(), false);
}

ns::Ref<ZeltoReviewReachability> ZeltoReviewReachability::reachabilityForLocalWiFi() {
    return ns::make<ZeltoReviewReachability>(net::Reachability::reachabilityForLocalWiFi(), true);
}

bool ZeltoReviewReachability::startNotifier() {
    if (!reachabilityRef_) return false;
    ns::Weak<ZeltoReviewReachability> weak = self<ZeltoReviewReachability>();
    reachabilityRef_->setChangeHandler([weak](net::Reachability&) {
        if (auto s = weak.lock())
            ns::NotificationCenter::defaultCenter().post(kNetworkZeltoReviewReachabilityChangedNotification,
                                                         ns::Value(ns::Ref<ns::Object>(s)));
    });
    return reachabilityRef_->startNotifier();
}

void ZeltoReviewReachability::stopNotifier() {
    if (!reachabilityRef_) return;
    reachabilityRef_->setChangeHandler(nullptr);
    reachabilityRef_->stopNotifier();
}

net::NetworkStatus ZeltoReviewReachability::localWiFiStatusForFlags(std::uint32_t flags) {
    return net::Reachability::localWiFiStatusForFlags(flags);
}

net::NetworkStatus ZeltoReviewReachability::networkStatusForFlags(std::uint32_t flags) {
    return net::Reachability::statusForFlags(flags);
}

bool ZeltoReviewReachability::connectionRequired() const {
    return reachabilityRef_ && reachabilityRef_->connectionRequired();
}

net::NetworkStatus ZeltoReviewReachability::currentReachabilityStatus() const {
    std::uint32_t flags = 0;
    if (!reachabilityRef_ || !reachabilityRef_->getFlags(flags)) return net::NotReachable;
    return localWiFiRef_ ? localWiFiStatusForFlags(flags) : networkStatusForFlags(flags);
}
