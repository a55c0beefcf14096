#include <chrono>
#include <cstdio>

#include "foundation/Clock.h"
#include "foundation/Dispatch.h"
#include "foundation/KeyValueObserving.h"
#include "foundation/Notification.h"
#include "foundation/Perform.h"
#include "foundation/RunLoop.h"
#include "foundation/Thread.h"
#include "support/Fresh.h"

namespace support {
namespace {

double realNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void resetState() {
    ns::cancelAllPerformRequests();
    ns::Clock::setVirtual(true);
    ns::RunLoop::main().reset();
    ns::NotificationQueue::defaultQueue().reset();
    ns::NotificationCenter::defaultCenter().reset();
    ns::KVO::reset();
}

} // namespace

void setUpRunLoop() { resetState(); }

void tearDownRunLoop() {
    // Background work of the case ends before its state goes: blocks on global and
    // serial queues and threads started through ns::Thread. The main loop runs
    // meanwhile, since they may be waiting on it.
    ns::dispatch::cancelPendingAfter();
    const double end = realNow() + 10;
    auto busy = [] { return !ns::dispatch::isIdle() || ns::Thread::liveCount() > 0; };
    while (busy() && realNow() < end) ns::RunLoop::main().runInMode(ns::DefaultRunLoopMode, 0.01, true);
    if (busy())
        std::fprintf(stderr, "tearDownRunLoop: background work still running after 10 s (%d threads)\n",
                     ns::Thread::liveCount());
    resetState();
}

} // namespace support
