#pragma once
// Timers on a run loop: one-shot or repeating; tolerance is ignored.
#include <functional>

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

    Timer(Date fireDate, double interval, bool repeats, Block block, Value userInfo);

    // Fires now; a one-shot timer is then invalidated, a repeating one keeps its schedule.
    void fire();
    // Stops the timer for good and releases its block.
    void invalidate();
    bool isValid() const;

    Date fireDate() const;
    void setFireDate(Date date);
    double timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }
    const Value& userInfo() const { return userInfo_; }
    double tolerance() const { return tolerance_; }
    void setTolerance(double t) { tolerance_ = t; }

private:
    friend struct RunLoop::Impl;
    Date fireDate_;
    double interval_;
    bool repeats_;
    Block block_;
    Value userInfo_;
    double tolerance_ = 0;
    bool valid_ = true;
    std::uint64_t generation_ = 0; // bumped when rescheduled
};

} // namespace ns
