#pragma once
// Locks of the system: Lock, RecursiveLock, Condition, and Synchronized (a
// recursive lock per object, as a block synchronized on an object takes).
// Each is BasicLockable, so std::lock_guard works with them. Dates are turned
// into real waits from now (Date::timeIntervalSinceNow, also under the virtual clock).
#include <condition_variable>
#include <mutex>
#include <string>

#include "foundation/Date.h"

namespace ns {

namespace detail {

// What every lock of the system has: lock, unlock and a name.
template <class Mutex>
class NamedLock {
public:
    NamedLock() = default;
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    std::string name() const { return name_; }
    void setName(const std::string& n) { name_ = n; }

protected:
    Mutex m_;

private:
    std::string name_;
};

// A lock that can also be tried and waited for until a date.
template <class TimedMutex>
class TimedLock : public NamedLock<TimedMutex> {
public:
    bool tryLock() { return this->m_.try_lock(); }
    bool lockBeforeDate(Date limit);
};

} // namespace detail

class Lock : public detail::TimedLock<std::timed_mutex> {};

class RecursiveLock : public detail::TimedLock<std::recursive_timed_mutex> {};

// A lock with a condition: wait() must be called with the lock held; it releases
// it while waiting and holds it again on return. Waits may wake spuriously, so
// callers loop on their predicate, as on the platform.
class Condition : public detail::NamedLock<std::mutex> {
public:
    void wait();
    // False when the date passed without a signal.
    bool waitUntilDate(Date limit);
    void signal() { cv_.notify_one(); }
    void broadcast() { cv_.notify_all(); }

private:
    std::condition_variable cv_;
};

// Holds the recursive lock of key (usually an object or a class's address) for
// its lifetime: Synchronized s(this);
class Synchronized {
public:
    explicit Synchronized(const void* key);
    ~Synchronized();
    Synchronized(const Synchronized&) = delete;
    Synchronized& operator=(const Synchronized&) = delete;

    struct Entry;

private:
    const void* key_;
    Entry* entry_;
};

} // namespace ns
