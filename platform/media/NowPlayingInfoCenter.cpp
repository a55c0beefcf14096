/*
 * Holds the now-playing dictionary and the set of players that are sounding, and posts one shared
 * notification on the main thread when the dictionary is set or sound starts or stops. Each part
 * has its own mutex. Posting comes after the lock is released, because an observer may read the
 * values straight back and the mutexes are not recursive.
 */
#include "media/NowPlayingInfoCenter.h"

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/Notification.h"
#include "foundation/Singletons.h"
#include "foundation/Thread.h"

#include <set>

namespace av {

namespace {
std::mutex activityMutex;
std::set<const void*>& activePlayers() {
    static std::set<const void*> s;
    return s;
}

void postChange() {
    auto post = [] { ns::NotificationCenter::defaultCenter().post(NowPlayingInfoDidChangeNotification); };
    if (ns::Thread::isMainThread()) post();
    else ns::dispatch::async(ns::dispatch::mainQueue(), post);
}
} // namespace

// Only the step between no player and some player is announced: with A and B, A starting and the
// last one stopping post, B joining does not. The pointer is just a key.
void setPlaybackActive(const void* player, bool playing) {
    bool changed;
    {
        std::lock_guard l(activityMutex);
        bool before = !activePlayers().empty();
        if (playing) activePlayers().insert(player);
        else activePlayers().erase(player);
        changed = before != !activePlayers().empty();
    }
    if (changed) postChange();
}

bool isPlaybackActive() {
    std::lock_guard l(activityMutex);
    return !activePlayers().empty();
}

ns::Ref<NowPlayingInfoCenter> NowPlayingInfoCenter::defaultCenter() { return ns::Singleton<NowPlayingInfoCenter>::get(); }

ns::Value NowPlayingInfoCenter::nowPlayingInfo() const {
    std::lock_guard l(mutex_);
    return info_;
}

void NowPlayingInfoCenter::setNowPlayingInfo(const ns::Value& info) {
    {
        std::lock_guard l(mutex_);
        info_ = info;
        ++updates_;
        // Stamped under the same lock as the dictionary, so currentElapsedTime() cannot pair new
        // information with an old time.
        time_ = ns::Clock::monotonic();
    }
    postChange();
}

double NowPlayingInfoCenter::updateTime() const {
    std::lock_guard l(mutex_);
    return time_;
}

// Stored 10 s at rate 1 and read 5 s later gives 15; at rate 0 it stays 10.
double NowPlayingInfoCenter::currentElapsedTime() const {
    std::lock_guard l(mutex_);
    if (!info_.isDict()) return 0;
    double elapsed = info_[NowPlayingInfoPropertyElapsedPlaybackTime].asDouble();
    double rate = info_[NowPlayingInfoPropertyPlaybackRate].asDouble();
    if (rate > 0) elapsed += rate * (ns::Clock::monotonic() - time_);
    return elapsed < 0 ? 0 : elapsed;
}

unsigned NowPlayingInfoCenter::updateCount() const {
    std::lock_guard l(mutex_);
    return updates_;
}

} // namespace av
