#include "media/NowPlayingInfoCenter.h"

#include "foundation/Singletons.h"

namespace av {

ns::Ref<NowPlayingInfoCenter> NowPlayingInfoCenter::defaultCenter() { return ns::Singleton<NowPlayingInfoCenter>::get(); }

ns::Value NowPlayingInfoCenter::nowPlayingInfo() const {
    std::lock_guard l(mutex_);
    return info_;
}

void NowPlayingInfoCenter::setNowPlayingInfo(const ns::Value& info) {
    std::lock_guard l(mutex_);
    info_ = info;
    ++updates_;
}

unsigned NowPlayingInfoCenter::updateCount() const {
    std::lock_guard l(mutex_);
    return updates_;
}

} // namespace av
