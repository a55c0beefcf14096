#include "foundation/Perform.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "foundation/Assert.h"
#include "foundation/Timer.h"

namespace ns {
namespace {

struct Request {
    std::string selector;
    RunLoop* loop;
    Ref<Timer> timer;
    Ref<Object> retained;
};

std::mutex gMutex;
std::multimap<const Object*, Request>& requests() {
    static auto* r = new std::multimap<const Object*, Request>();
    return *r;
}

// Takes the request of timer out of the table; false when it was cancelled.
bool takeRequest(const Object* target, const Timer* timer, Ref<Object>& retained) {
    std::lock_guard l(gMutex);
    auto [b, e] = requests().equal_range(target);
    for (auto it = b; it != e; ++it) {
        if (it->second.timer.get() != timer) continue;
        retained = std::move(it->second.retained);
        requests().erase(it);
        return true;
    }
    return false;
}

void cancelMatching(const Object* target, const std::string* selector, bool everyLoop) {
    std::vector<Request> cancelled;
    {
        std::lock_guard l(gMutex);
        RunLoop* loop = everyLoop ? nullptr : &RunLoop::current();
        auto& reqs = requests();
        auto [b, e] = target ? reqs.equal_range(target) : std::make_pair(reqs.begin(), reqs.end());
        for (auto it = b; it != e;) {
            bool match = (everyLoop || it->second.loop == loop) && (!selector || it->second.selector == *selector);
            if (match) {
                cancelled.push_back(std::move(it->second));
                it = reqs.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Invalidated outside the lock: the blocks die with the timers.
    for (auto& r : cancelled) r.timer->invalidate();
}

} // namespace

void performSelector(Object* target, const std::string& selector, double afterDelay, std::function<void()> block,
                     const std::vector<RunLoopMode>& modes) {
    if (!block) return;
    RunLoop& loop = RunLoop::current();
    const Object* key = target;
    auto timer = Timer::timer(std::max(0.0, afterDelay), false, [key, block = std::move(block)](Timer& t) {
        Ref<Object> retained;
        if (!takeRequest(key, &t, retained)) return;
        block();
    });
    {
        std::lock_guard l(gMutex);
        Ref<Object> retained = target ? target->weak_from_this().lock() : nullptr;
        requests().emplace(key, Request{selector, &loop, timer, std::move(retained)});
    }
    if (modes.empty()) loop.addTimer(timer, DefaultRunLoopMode);
    for (const auto& m : modes) loop.addTimer(timer, m);
}

void cancelPreviousPerformRequestsWithTarget(const Object* target) {
    if (target) cancelMatching(target, nullptr, false);
}

void cancelPreviousPerformRequestsWithTarget(const Object* target, const std::string& selector) {
    if (target) cancelMatching(target, &selector, false);
}

void cancelAllPerformRequests() { cancelMatching(nullptr, nullptr, true); }

void performOnMainThread(std::function<void()> block, bool waitUntilDone, const std::vector<RunLoopMode>& modes) {
    if (!block) return;
    if (waitUntilDone && isMainThread()) {
        block();
        return;
    }
    struct State {
        std::function<void()> block;
        std::atomic<bool> started{false};
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    state->block = std::move(block);
    // Posted in each mode; whichever mode runs first runs it.
    auto run = [state] {
        if (state->started.exchange(true)) return;
        std::function<void()> b = std::move(state->block);
        b();
        std::lock_guard l(state->m);
        state->done = true;
        state->cv.notify_all();
    };
    RunLoop& main = RunLoop::main();
    if (modes.empty()) main.performBlock(run, RunLoopCommonModes);
    for (const auto& m : modes) main.performBlock(run, m);
    if (!waitUntilDone) return;
    std::unique_lock l(state->m);
    state->cv.wait(l, [&] { return state->done; });
}

} // namespace ns
