#include "core/DReachability.h"

#include "foundation/Notification.h"
#include "foundation/Singletons.h"

DReachability::~DReachability() {
    if (monitor_) {
        monitor_->setChangeHandler(nullptr);
        monitor_->stopNotifier();
    }
}

ns::Ref<DReachability> DReachability::instance() {
    return ns::Singleton<DReachability>::get([] {
        auto r = ns::make<DReachability>();
        r->start();
        return r;
    });
}

bool DReachability::isInternet() {
    auto r = instance();
    return r->isWIFI() || r->isWWAN();
}

void DReachability::start() {
    monitor_ = net::Reachability::reachabilityWithHostName(kWatchedHost);
    ns::Weak<DReachability> weak = self<DReachability>();
    monitor_->setChangeHandler([weak](net::Reachability& m) {
        if (auto r = weak.lock()) r->reachabilityChanged(m.currentReachabilityStatus());
    });
    monitor_->startNotifier();
}

void DReachability::reachabilityChanged(net::NetworkStatus status) {
    switch (status) {
    case net::ReachableViaWWAN:
        isWIFI_ = false;
        isWWAN_ = true;
        break;
    case net::ReachableViaWiFi:
        isWIFI_ = true;
        isWWAN_ = false;
        break;
    case net::NotReachable:
        isWIFI_ = isWWAN_ = false;
        break;
    }
    ns::NotificationCenter::defaultCenter().post(REACHABILITYWIFICHANGEDNOTIFICATION);
}
