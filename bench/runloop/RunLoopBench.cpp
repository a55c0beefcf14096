// Run-loop throughput: coalesced notifications through the queue and timers.
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Assert.h"
#include "foundation/Notification.h"
#include "foundation/RunLoop.h"
#include "foundation/Timer.h"

#if __has_include(<benchmark/benchmark.h>)
#include <benchmark/benchmark.h>
#define HAVE_GOOGLE_BENCHMARK 1
#endif

namespace {

constexpr int kOps = 1000000;
constexpr int kPerBlock = 10; // notifications enqueued per source, coalesced into one

double gOps = 0;
double gSeconds = 0;

double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void spin(ns::RunLoop& loop, const std::function<bool()>& done) {
    while (!done()) loop.runInMode(ns::DefaultRunLoopMode, 0, true);
}

// Enqueues kOps notifications from kOps / kPerBlock blocks; each block's ten
// coalesce on the name and reach the observer once, after the block.
long coalescedNotifications() {
    ns::RunLoop& loop = ns::RunLoop::main();
    auto& center = ns::NotificationCenter::defaultCenter();
    auto& queue = ns::NotificationQueue::defaultQueue();
    long delivered = 0;
    auto token = center.addObserver("BenchChanged", ns::Value(), [&](const ns::Notification&) { ++delivered; });
    const ns::Notification n{"BenchChanged", ns::Value(), ns::Value()};
    const int blocks = kOps / kPerBlock;
    double t0 = now();
    for (int b = 0; b < blocks; ++b)
        loop.performBlock([&] {
            for (int i = 0; i < kPerBlock; ++i)
                queue.enqueue(n, ns::NotificationQueue::PostASAP, ns::NotificationQueue::CoalescingOnName);
        });
    spin(loop, [&] { return delivered == blocks; });
    gSeconds += now() - t0;
    gOps += kOps;
    center.removeObserver(token);
    return delivered;
}

// Fires kOps one-shot timers, scheduled a thousand at a time.
long timers() {
    ns::RunLoop& loop = ns::RunLoop::main();
    long fired = 0;
    constexpr int kBatch = 1000;
    double t0 = now();
    for (int b = 0; b < kOps / kBatch; ++b) {
        for (int i = 0; i < kBatch; ++i)
            loop.addTimer(ns::Timer::timer(0, false, [&](ns::Timer&) { ++fired; }), ns::DefaultRunLoopMode);
        const long target = static_cast<long>(b + 1) * kBatch;
        spin(loop, [&] { return fired >= target; });
    }
    gSeconds += now() - t0;
    gOps += kOps;
    return fired;
}

#ifdef HAVE_GOOGLE_BENCHMARK
void BM_CoalescedNotifications(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(coalescedNotifications());
    state.SetItemsProcessed(state.iterations() * kOps);
}
void BM_Timers(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(timers());
    state.SetItemsProcessed(state.iterations() * kOps);
}
BENCHMARK(BM_CoalescedNotifications)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Timers)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

} // namespace

int main(int argc, char** argv) {
    ns::markMainThread();
#ifdef HAVE_GOOGLE_BENCHMARK
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
#else
    (void)argc;
    (void)argv;
    for (int i = 0; i < 3; ++i) {
        double s = gSeconds;
        coalescedNotifications();
        std::printf("coalesced notifications: %.0f ms\n", (gSeconds - s) * 1000);
        s = gSeconds;
        timers();
        std::printf("timers: %.0f ms\n", (gSeconds - s) * 1000);
    }
#endif
    std::fflush(stdout);
    if (gSeconds <= 0) return 1;
    std::printf("notifications and timers: %.0f operations in %.3f s\n", gOps, gSeconds);
    std::printf("runloop: %.0f ops/s\n", gOps / gSeconds);
    return 0;
}
