#pragma once
// Timers on a run loop: one-shot or repeating; tolerance is ignored. A repeating
// timer that fell behind fires once and is re-armed an interval from now.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "foundation/Date.h"
#include "foundation/Object.h"
#include "foundation/RunLoop.h"
#include "foundation/Value.h"

namespace ns {

class Timer : public Object {
public:
    using Block = std::function<void(Timer&)>;

    // Created and added to the current run loop in the default mode.
    static Ref<Timer> scheduledTimer(double interval, bool repeats, Block block, Value userInfo = Value());
    // Created but not scheduled; add it with RunLoop::addTimer.
    static Ref<Timer> timer(double interval, bool repeats, Block block, Value userInfo = Value());
    static Ref<Timer> timer(Date fireDate, double interval, bool repeats, Block block, Value userInfo = Value());

    // A repeating timer's interval of 0 or less becomes 0.1 ms.
    Timer(Date fireDate, double interval, bool repeats, Block block, Value userInfo);
    ~Timer() override;

    // Fires now; a one-shot timer is then invalidated, a repeating one keeps its schedule.
    void fire();
    // Stops the timer for good, takes it off its run loop and releases its block.
    // Thread-safe.
    void invalidate();
    bool isValid() const;

    Date fireDate() const;
    // Reschedules (thread-safe); inside its own callback it overrides the re-arming.
    void setFireDate(Date date);
    double timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }
    const Value& userInfo() const { return userInfo_; }
    double tolerance() const { return tolerance_; }
    void setTolerance(double t) { tolerance_ = t; }

private:
    friend class RunLoop;
    friend struct RunLoop::Impl;
    mutable std::mutex mutex_; // fireDate_, fireMono_, block_, valid_, loop_
    Date fireDate_;
    double fireMono_;          // Clock::monotonic() time the loop fires it at
    double interval_;
    bool repeats_;
    std::shared_ptr<const Block> block_;
    Value userInfo_;
    double tolerance_ = 0;
    bool valid_ = true;
    RunLoop::Impl* loop_ = nullptr;
};

} // namespace ns
