#include "foundation/Timer.h"

#include <algorithm>

#include "foundation/Clock.h"

namespace ns {

namespace {
double effectiveInterval(double interval, bool repeats) { return repeats && !(interval > 0) ? 0.0001 : interval; }
} // namespace

Ref<Timer> Timer::scheduledTimer(double interval, bool repeats, Block block, Value userInfo) {
    Ref<Timer> t = timer(interval, repeats, std::move(block), std::move(userInfo));
    RunLoop::current().addTimer(t, DefaultRunLoopMode);
    return t;
}

Ref<Timer> Timer::timer(double interval, bool repeats, Block block, Value userInfo) {
    double delay = std::max(0.0, effectiveInterval(interval, repeats));
    return make<Timer>(Date::sinceNow(delay), interval, repeats, std::move(block), std::move(userInfo));
}

Ref<Timer> Timer::timer(Date fireDate, double interval, bool repeats, Block block, Value userInfo) {
    return make<Timer>(fireDate, interval, repeats, std::move(block), std::move(userInfo));
}

Timer::Timer(Date fireDate, double interval, bool repeats, Block block, Value userInfo)
    : fireDate_(fireDate),
      fireMono_(Clock::monotonic() + fireDate.timeIntervalSinceNow()),
      interval_(effectiveInterval(interval, repeats)),
      repeats_(repeats),
      block_(std::make_shared<const Block>(std::move(block))),
      userInfo_(std::move(userInfo)) {}

Timer::~Timer() = default;

void Timer::fire() {
    std::shared_ptr<const Block> b;
    {
        std::lock_guard l(mutex_);
        if (!valid_) return;
        b = block_;
    }
    Ref<Timer> keep = std::static_pointer_cast<Timer>(weak_from_this().lock());
    if (b && *b) (*b)(*this);
    if (!repeats_) invalidate();
}

void Timer::invalidate() {
    Ref<Object> keep = weak_from_this().lock(); // the block may hold the last reference
    std::shared_ptr<const Block> old;
    RunLoop::Impl* loop;
    {
        std::lock_guard l(mutex_);
        if (!valid_) return;
        valid_ = false;
        old = std::move(block_);
        loop = loop_;
        loop_ = nullptr;
    }
    if (loop) RunLoop::timerInvalidated(loop, this);
}

bool Timer::isValid() const {
    std::lock_guard l(mutex_);
    return valid_;
}

Date Timer::fireDate() const {
    std::lock_guard l(mutex_);
    return fireDate_;
}

void Timer::setFireDate(Date date) {
    RunLoop::Impl* loop;
    {
        std::lock_guard l(mutex_);
        if (!valid_) return;
        fireDate_ = date;
        fireMono_ = Clock::monotonic() + date.timeIntervalSinceNow();
        loop = loop_;
    }
    if (loop) RunLoop::timerRescheduled(loop, this);
}

} // namespace ns
