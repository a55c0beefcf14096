#include "core/DReachability.h"

#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "core/ZQServiceHosts.h"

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

std::string DReachability::watchedHost() { return ZQServiceHosts::setting(DReachabilityWatchedHostKey, kWatchedHost); }

void DReachability::start() {
    monitor_ = net::Reachability::reachabilityWithHostName(watchedHost());
    ns::Weak<DReachability> weak = self<DReachability>();
    // The report's own flags, as the change came.
    monitor_->setChangeHandler([weak](net::Reachability& m) {
        if (auto r = weak.lock()) r->reachabilityChanged(net::Reachability::statusForFlags(m.lastFlags()));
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
