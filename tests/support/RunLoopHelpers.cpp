#include "support/RunLoopHelpers.h"

#include <gtest/gtest.h>

#include <chrono>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"

namespace support {
namespace {
// A timer due at the end of a span fires within it, whatever the rounding of its fire date.
constexpr double kDueSlack = 1e-6;
double realNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

void useRealClock() { ns::Clock::setVirtual(false); }

bool runUntil(std::function<bool()> cond, double realTimeoutSeconds) {
    ns::RunLoop& loop = ns::RunLoop::main();
    const double end = realNow() + realTimeoutSeconds;
    while (!cond()) {
        double left = end - realNow();
        if (left <= 0) return cond();
        loop.runInMode(ns::DefaultRunLoopMode, std::min(left, 0.05), true);
    }
    return true;
}

void runFor(double seconds) {
    ns::RunLoop& loop = ns::RunLoop::main();
    const double end = realNow() + seconds;
    for (double left = seconds; left > 0; left = end - realNow())
        loop.runInMode(ns::DefaultRunLoopMode, left, false);
}

void advance(double seconds) {
    if (!ns::Clock::isVirtual()) {
        ADD_FAILURE() << "support::advance needs the virtual clock";
        return;
    }
    ns::RunLoop& loop = ns::RunLoop::main();
    const double target = ns::Clock::monotonic() + seconds;
    spin();
    // Bounded, so that a timer re-arming with a tiny interval cannot loop forever.
    for (int steps = 0; steps < 1000000; ++steps) {
        double next = loop.timeUntilNextTimer(ns::DefaultRunLoopMode);
        if (ns::Clock::monotonic() + next > target + kDueSlack) break;
        loop.jumpToNextTimer(ns::DefaultRunLoopMode);
        spin();
    }
    double left = target - ns::Clock::monotonic();
    if (left > 0) ns::Clock::advance(left);
    spin();
}

void spin() {
    ns::RunLoop& loop = ns::RunLoop::main();
    // Two idle passes in a row: the first may deliver idle notifications that post more work.
    int idle = 0;
    for (int i = 0; i < 10000 && idle < 2; ++i) {
        if (loop.runInMode(ns::DefaultRunLoopMode, 0, true) == ns::RunLoop::HandledSource) idle = 0;
        else ++idle;
    }
}

} // namespace support
