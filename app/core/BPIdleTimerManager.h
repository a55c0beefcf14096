#pragma once
// A counted switch of the application's idle (auto-lock) timer: the device stays
// awake while at least one request is outstanding. Main thread.
#include <atomic>
#include <cstdint>

#include "foundation/Object.h"

class BPIdleTimerManager : public ns::Object {
public:
    static ns::Ref<BPIdleTimerManager> instance();

    // One more request to keep the device awake; the first disables the idle timer.
    void requestDisableSleepTimer();
    // Withdraws one request; the last one enables the idle timer again. Ignored at 0.
    void requestEnableSleepTimer();

    std::uint32_t refCount() const { return refCount_; }
    void setRefCount(std::uint32_t n) { refCount_ = n; }

private:
    std::atomic<std::uint32_t> refCount_{0};
};
