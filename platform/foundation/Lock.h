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

class Lock {
public:
    Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    bool tryLock() { return m_.try_lock(); }
    bool lockBeforeDate(Date limit);
    std::string name() const { return name_; }
    void setName(const std::string& n) { name_ = n; }

private:
    std::timed_mutex m_;
    std::string name_;
};

class RecursiveLock {
public:
    RecursiveLock() = default;
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    bool tryLock() { return m_.try_lock(); }
    bool lockBeforeDate(Date limit);
    std::string name() const { return name_; }
    void setName(const std::string& n) { name_ = n; }

private:
    std::recursive_timed_mutex m_;
    std::string name_;
};

// A lock with a condition: wait() must be called with the lock held; it releases
// it while waiting and holds it again on return. Waits may wake spuriously, so
// callers loop on their predicate, as on the platform.
class Condition {
public:
    Condition() = default;
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;
    void lock() { m_.lock(); }
    void unlock() { m_.unlock(); }
    void wait();
    // False when the date passed without a signal.
    bool waitUntilDate(Date limit);
    void signal() { cv_.notify_one(); }
    void broadcast() { cv_.notify_all(); }
    std::string name() const { return name_; }
    void setName(const std::string& n) { name_ = n; }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::string name_;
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
