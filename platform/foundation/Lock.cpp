#include "foundation/Lock.h"

#include <chrono>
#include <unordered_map>

namespace ns {
namespace {
std::chrono::duration<double> until(Date limit) {
    return std::chrono::duration<double>(std::max(0.0, limit.timeIntervalSinceNow()));
}
} // namespace

namespace detail {
template <class TimedMutex>
bool TimedLock<TimedMutex>::lockBeforeDate(Date limit) {
    return this->m_.try_lock_for(until(limit));
}
template class TimedLock<std::timed_mutex>;
template class TimedLock<std::recursive_timed_mutex>;
} // namespace detail

void Condition::wait() {
    std::unique_lock l(m_, std::adopt_lock);
    cv_.wait(l);
    l.release();
}

bool Condition::waitUntilDate(Date limit) {
    std::unique_lock l(m_, std::adopt_lock);
    bool signalled = cv_.wait_for(l, until(limit)) == std::cv_status::no_timeout;
    l.release();
    return signalled;
}

struct Synchronized::Entry {
    std::recursive_mutex m;
    int users = 0;
};

namespace {
std::mutex gTableMutex;
std::unordered_map<const void*, Synchronized::Entry*>& table() {
    static auto* t = new std::unordered_map<const void*, Synchronized::Entry*>();
    return *t;
}
} // namespace

Synchronized::Synchronized(const void* key) : key_(key) {
    {
        std::lock_guard l(gTableMutex);
        Entry*& e = table()[key];
        if (!e) e = new Entry();
        ++e->users;
        entry_ = e;
    }
    entry_->m.lock();
}

Synchronized::~Synchronized() {
    entry_->m.unlock();
    std::lock_guard l(gTableMutex);
    if (--entry_->users == 0) {
        table().erase(key_);
        delete entry_;
    }
}

} // namespace ns
