#include "foundation/RunLoop.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/Timer.h"
#include "support/RunLoopHelpers.h"

using ns::RunLoop;

namespace {

double realNow() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A pipe whose read end becomes readable on poke().
struct Pipe {
    int fds[2];
    Pipe() { EXPECT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0); }
    ~Pipe() {
        close(fds[0]);
        close(fds[1]);
    }
    int readEnd() const { return fds[0]; }
    void poke() { EXPECT_EQ(write(fds[1], "x", 1), 1); }
    void drain() {
        char buf[64];
        while (read(fds[0], buf, sizeof buf) > 0) {
        }
    }
};

class RunLoopTest : public ::testing::Test {
protected:
    RunLoop& loop = RunLoop::main();
};

} // namespace

// --- blocks and run calls ---

TEST_F(RunLoopTest, RunModeReturnsAfterTheFirstHandledSource) {
    std::vector<int> ran;
    loop.performBlock([&] { ran.push_back(1); });
    loop.performBlock([&] { ran.push_back(2); });
    EXPECT_TRUE(loop.runMode(ns::DefaultRunLoopMode, ns::Date::distantFuture()));
    // Both were queued when the pass began, so that pass ran both.
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    // A block posted by a block waits for the next pass.
    loop.performBlock([&] { loop.performBlock([&] { ran.push_back(3); }); });
    loop.runMode(ns::DefaultRunLoopMode, ns::Date::distantFuture());
    EXPECT_EQ(ran.size(), 2u);
    loop.runMode(ns::DefaultRunLoopMode, ns::Date::distantFuture());
    EXPECT_EQ(ran.size(), 3u);
}

TEST_F(RunLoopTest, RunInModeResults) {
    EXPECT_EQ(loop.runInMode(ns::DefaultRunLoopMode, 0, true), RunLoop::TimedOut);
    loop.performBlock([] {});
    EXPECT_EQ(loop.runInMode(ns::DefaultRunLoopMode, 0, true), RunLoop::HandledSource);
    loop.performBlock([&] { loop.stop(); });
    EXPECT_EQ(loop.runInMode(ns::DefaultRunLoopMode, 10, false), RunLoop::Stopped);
    double t0 = realNow();
    EXPECT_EQ(loop.runInMode(ns::DefaultRunLoopMode, 0.05, false), RunLoop::TimedOut);
    EXPECT_GE(realNow() - t0, 0.045);
    // Nothing can run in the common pseudo-mode.
    EXPECT_EQ(loop.runInMode(ns::RunLoopCommonModes, 0, true), RunLoop::Finished);
}

TEST_F(RunLoopTest, WorkerLoopWithNothingToDoFinishes) {
    std::vector<RunLoop::RunResult> results;
    bool runModeResult = true;
    std::thread t([&] {
        RunLoop& l = RunLoop::current();
        EXPECT_NE(&l, &RunLoop::main());
        results.push_back(l.runInMode(ns::DefaultRunLoopMode, 10, false));
        runModeResult = l.runMode(ns::DefaultRunLoopMode, ns::Date::distantFuture());
        // A block is something to do; the loop finishes once it ran.
        int ran = 0;
        l.performBlock([&] { ++ran; });
        results.push_back(l.runInMode(ns::DefaultRunLoopMode, 10, false));
        EXPECT_EQ(ran, 1);
        l.run(); // returns at once
    });
    t.join();
    EXPECT_FALSE(runModeResult);
    EXPECT_EQ(results, (std::vector<RunLoop::RunResult>{RunLoop::Finished, RunLoop::Finished}));
}

TEST_F(RunLoopTest, BlocksFromOtherThreadsWakeAWaitingLoopInBothClocks) {
    for (bool virt : {false, true}) {
        SCOPED_TRACE(virt ? "virtual" : "real");
        ns::Clock::setVirtual(virt);
        std::atomic<bool> ran{false};
        std::thread t([&] {
            while (!loop.isWaiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            loop.performBlock([&] { ran = true; });
        });
        double t0 = realNow();
        EXPECT_EQ(loop.runInMode(ns::DefaultRunLoopMode, 30, true), RunLoop::HandledSource);
        t.join();
        EXPECT_TRUE(ran);
        EXPECT_LT(realNow() - t0, 5);
    }
}

TEST_F(RunLoopTest, StopFromAnotherThreadEndsRun) {
    std::thread t([&] {
        while (!loop.isWaiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        loop.stop();
    });
    loop.run();
    t.join();
    EXPECT_EQ(loop.runDepth(), 0);
}

TEST_F(RunLoopTest, StopEndsOnlyTheInnermostRun) {
    std::vector<std::string> log;
    loop.performBlock([&] {
        loop.performBlock([&] { loop.stop(); });
        log.push_back("nested " + std::to_string(loop.runInMode(ns::DefaultRunLoopMode, 10, false)));
        log.push_back("depth " + std::to_string(loop.runDepth()));
        loop.stop();
    });
    loop.run();
    EXPECT_EQ(log, (std::vector<std::string>{"nested 2", "depth 1"}));
    EXPECT_EQ(loop.currentMode(), "");
}

TEST_F(RunLoopTest, ModesDecideWhatRuns) {
    std::vector<std::string> ran;
    loop.performBlock([&] { ran.push_back("default"); }, ns::DefaultRunLoopMode);
    loop.performBlock([&] { ran.push_back("common"); }, ns::RunLoopCommonModes);
    loop.performBlock([&] { ran.push_back("tracking"); }, ns::TrackingRunLoopMode);
    loop.performBlock([&] { ran.push_back("custom"); }, "custom");
    loop.runInMode(ns::TrackingRunLoopMode, 0, false);
    EXPECT_EQ(ran, (std::vector<std::string>{"common", "tracking"}));
    loop.runInMode("custom", 0, false);
    EXPECT_EQ(ran.back(), "custom");
    loop.runInMode(ns::DefaultRunLoopMode, 0, false);
    EXPECT_EQ(ran.back(), "default");
    // A mode made common picks up common items.
    loop.addCommonMode("custom");
    loop.performBlock([&] { ran.push_back("common2"); });
    loop.runInMode("custom", 0, false);
    EXPECT_EQ(ran.back(), "common2");
}

TEST_F(RunLoopTest, NestedRunsSeeModeAndObserversPerRun) {
    std::vector<std::string> log;
    loop.addObserver(RunLoop::Entry | RunLoop::Exit, [&](RunLoop::Activity a) {
        log.push_back(std::string(a == RunLoop::Entry ? "entry " : "exit ") + loop.currentMode());
    });
    loop.performBlock([&] {
        loop.performBlock([&] { log.push_back("inner block"); }, ns::TrackingRunLoopMode);
        loop.runMode(ns::TrackingRunLoopMode, ns::Date::distantFuture());
    });
    loop.runMode(ns::DefaultRunLoopMode, ns::Date::distantFuture());
    EXPECT_EQ(log, (std::vector<std::string>{"entry kCFRunLoopDefaultMode", "entry UITrackingRunLoopMode", "inner block",
                                             "exit UITrackingRunLoopMode", "exit kCFRunLoopDefaultMode"}));
}

TEST_F(RunLoopTest, ObserversFollowActivitiesAndRepeatFlag) {
    std::vector<std::uint32_t> all;
    int once = 0;
    auto id = loop.addObserver(RunLoop::AllActivities, [&](RunLoop::Activity a) { all.push_back(a); });
    loop.addObserver(RunLoop::BeforeWaiting, [&](RunLoop::Activity) { ++once; }, ns::RunLoopCommonModes, false);
    loop.runInMode(ns::DefaultRunLoopMode, 0, false);
    EXPECT_EQ(all, (std::vector<std::uint32_t>{RunLoop::Entry, RunLoop::BeforeTimers, RunLoop::BeforeSources,
                                               RunLoop::BeforeWaiting, RunLoop::AfterWaiting, RunLoop::Exit}));
    loop.runInMode(ns::DefaultRunLoopMode, 0, false);
    EXPECT_EQ(once, 1);
    // A pass that handled a source does not go by the waiting point.
    all.clear();
    loop.performBlock([] {});
    loop.runInMode(ns::DefaultRunLoopMode, 0, true);
    EXPECT_EQ(all, (std::vector<std::uint32_t>{RunLoop::Entry, RunLoop::BeforeTimers, RunLoop::BeforeSources,
                                               RunLoop::Exit}));
    loop.removeObserver(id);
    all.clear();
    loop.runInMode(ns::DefaultRunLoopMode, 0, false);
    EXPECT_TRUE(all.empty());
}

TEST_F(RunLoopTest, ObserverRemovedByAnEarlierOneIsNotCalled) {
    int second = 0;
    RunLoop::SourceId b = 0;
    loop.addObserver(RunLoop::BeforeTimers, [&](RunLoop::Activity) { loop.removeObserver(b); });
    b = loop.addObserver(RunLoop::BeforeTimers, [&](RunLoop::Activity) { ++second; });
    loop.runInMode(ns::DefaultRunLoopMode, 0, false);
    EXPECT_EQ(second, 0);
}

TEST_F(RunLoopTest, ResetDropsEverythingButInternalObservers) {
    int internal = 0;
    auto hook = loop.addInternalObserver(RunLoop::BeforeTimers, [&](RunLoop::Activity) { ++internal; });
    auto timer = ns::Timer::scheduledTimer(0, false, [](ns::Timer&) { FAIL(); });
    loop.performBlock([] { FAIL(); });
    loop.addObserver(RunLoop::AllActivities, [](RunLoop::Activity) { FAIL(); });
    Pipe p;
    loop.addFd(p.readEnd(), RunLoop::Readable, [](std::uint32_t) { FAIL(); });
    p.poke();
    loop.reset();
    EXPECT_FALSE(timer->isValid());
    loop.runInMode(ns::DefaultRunLoopMode, 0, false);
    EXPECT_EQ(internal, 1);
    loop.removeObserver(hook);
}

// --- fd sources ---

TEST_F(RunLoopTest, FdSourceDeliversEventsUntilRemoved) {
    Pipe p;
    std::vector<std::uint32_t> seen;
    RunLoop::SourceId id = loop.addFd(p.readEnd(), RunLoop::Readable, [&](std::uint32_t ev) {
        seen.push_back(ev);
        p.drain();
    });
    ASSERT_NE(id, 0u);
    EXPECT_EQ(loop.runInMode(ns::DefaultRunLoopMode, 0, true), RunLoop::TimedOut);
    p.poke();
    EXPECT_EQ(loop.runInMode(ns::DefaultRunLoopMode, 1, true), RunLoop::HandledSource);
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{RunLoop::Readable}));
    // Paused, then resumed.
    loop.modifyFd(id, 0);
    p.poke();
    loop.runInMode(ns::DefaultRunLoopMode, 0, false);
    EXPECT_EQ(seen.size(), 1u);
    loop.modifyFd(id, RunLoop::Readable);
    loop.runInMode(ns::DefaultRunLoopMode, 0, false);
    EXPECT_EQ(seen.size(), 2u);
    loop.removeFd(id);
    p.poke();
    loop.runInMode(ns::DefaultRunLoopMode, 0, false);
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(RunLoopTest, SourceRemovedInTheSameBatchNeverRuns) {
    Pipe a, b;
    int calls = 0;
    RunLoop::SourceId ia = 0, ib = 0;
    ia = loop.addFd(a.readEnd(), RunLoop::Readable, [&](std::uint32_t) {
        ++calls;
        loop.removeFd(ib);
        loop.removeFd(ia);
    });
    ib = loop.addFd(b.readEnd(), RunLoop::Readable, [&](std::uint32_t) {
        ++calls;
        loop.removeFd(ia);
        loop.removeFd(ib);
    });
    a.poke();
    b.poke();
    // Both are ready in one epoll batch; whichever runs first removes the other.
    loop.runInMode(ns::DefaultRunLoopMode, 1, true);
    loop.runInMode(ns::DefaultRunLoopMode, 0, false);
    EXPECT_EQ(calls, 1);
}

TEST_F(RunLoopTest, TwoSourcesOnOneFdAndHangUp) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
    std::vector<std::string> log;
    auto r1 = loop.addFd(fds[0], RunLoop::Readable, [&](std::uint32_t ev) {
        log.push_back("r1 " + std::to_string(ev));
    });
    auto r2 = loop.addFd(fds[0], RunLoop::Readable, [&](std::uint32_t ev) {
        log.push_back("r2 " + std::to_string(ev));
    });
    close(fds[1]); // the read end hangs up
    loop.runInMode(ns::DefaultRunLoopMode, 1, true);
    EXPECT_EQ(log, (std::vector<std::string>{"r1 16", "r2 16"}));
    loop.removeFd(r1);
    loop.removeFd(r2);
    close(fds[0]);
}

TEST_F(RunLoopTest, RefusedFdGivesZero) {
    char path[] = "/tmp/runlooptestXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    unlink(path);
    EXPECT_EQ(loop.addFd(fd, RunLoop::Readable, [](std::uint32_t) {}), 0u); // epoll refuses regular files
    close(fd);
    EXPECT_EQ(loop.addFd(fd, RunLoop::Readable, [](std::uint32_t) {}), 0u);
}

TEST_F(RunLoopTest, DefaultModeFdWaitsOutANestedTrackingRun) {
    Pipe p;
    std::vector<std::string> log;
    loop.addFd(p.readEnd(), RunLoop::Readable, [&](std::uint32_t) {
        log.push_back("fd in " + loop.currentMode());
        p.drain();
    }, ns::DefaultRunLoopMode);
    loop.performBlock([&] {
        p.poke();
        // The fd is ready but not watched in tracking mode: the nested run times out.
        log.push_back("nested " + std::to_string(loop.runInMode(ns::TrackingRunLoopMode, 0.05, true)));
    });
    // Back in the default mode, the same pass handles the fd.
    loop.runInMode(ns::DefaultRunLoopMode, 1, true);
    EXPECT_EQ(log, (std::vector<std::string>{"nested 3", "fd in kCFRunLoopDefaultMode"}));
}

TEST_F(RunLoopTest, NestedRunInsideAnFdCallbackDoesNotRepeatStaleEvents) {
    Pipe a, b;
    int aCalls = 0, bCalls = 0;
    auto onA = [&](std::uint32_t) {
        ++aCalls;
        a.drain();
        loop.runInMode(ns::DefaultRunLoopMode, 0, false);
    };
    auto onB = [&](std::uint32_t) {
        ++bCalls;
        b.drain();
        loop.runInMode(ns::DefaultRunLoopMode, 0, false);
    };
    loop.addFd(a.readEnd(), RunLoop::Readable, onA);
    loop.addFd(b.readEnd(), RunLoop::Readable, onB);
    a.poke();
    b.poke();
    loop.runInMode(ns::DefaultRunLoopMode, 1, true);
    loop.runInMode(ns::DefaultRunLoopMode, 0, false);
    // Whichever ran first handled the other in its nested run; no callback saw a drained fd.
    EXPECT_EQ(aCalls, 1);
    EXPECT_EQ(bCalls, 1);
}

// --- timers ---

struct TimerOrderCase {
    const char* name;
    std::vector<double> delays;
    int invalidated; // index invalidated by the first timer to fire, or -1
    std::vector<int> expected;
};

void PrintTo(const TimerOrderCase& c, std::ostream* os) { *os << c.name; }

class TimerOrderTest : public RunLoopTest, public ::testing::WithParamInterface<TimerOrderCase> {};

TEST_P(TimerOrderTest, VirtualClockFiresInDateOrder) {
    const auto& c = GetParam();
    ns::Clock::setVirtual(true);
    std::vector<int> fired;
    std::vector<ns::Ref<ns::Timer>> timers;
    for (std::size_t i = 0; i < c.delays.size(); ++i) {
        timers.push_back(ns::Timer::scheduledTimer(c.delays[i], false, [&, i](ns::Timer&) {
            if (fired.empty() && c.invalidated >= 0) timers[c.invalidated]->invalidate();
            fired.push_back(static_cast<int>(i));
        }));
    }
    // Nothing moves without the test moving time.
    support::spin();
    if (c.delays.front() > 0) {
        EXPECT_TRUE(fired.empty());
    }
    support::advance(10);
    EXPECT_EQ(fired, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TimerOrderTest,
    ::testing::Values(TimerOrderCase{"ByDate", {3, 1, 2}, -1, {1, 2, 0}},
                      TimerOrderCase{"TiesInSchedulingOrder", {1, 1, 1}, -1, {0, 1, 2}},
                      TimerOrderCase{"InvalidatedLater", {1, 2, 3}, 2, {0, 1}},
                      TimerOrderCase{"InvalidatedInSamePass", {1, 1}, 1, {0}},
                      TimerOrderCase{"ZeroDelayFiresWithoutTime", {0, 5}, -1, {0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RunLoopTest, RepeatingTimerThatFellBehindFiresOnceAndRearmsFromNow) {
    ns::Clock::setVirtual(true);
    int fires = 0;
    auto t = ns::Timer::scheduledTimer(1, true, [&](ns::Timer&) { ++fires; });
    ns::Clock::advance(10.5);
    support::spin();
    EXPECT_EQ(fires, 1);
    EXPECT_NEAR(t->fireDate().timeIntervalSinceNow(), 1.0, 1e-6);
    // Stepped advance fires it once per interval.
    support::advance(5);
    EXPECT_EQ(fires, 6);
    t->invalidate();
    support::advance(5);
    EXPECT_EQ(fires, 6);
}

TEST_F(RunLoopTest, SetFireDateMovesATimerAlsoFromItsOwnCallback) {
    ns::Clock::setVirtual(true);
    std::vector<double> at;
    const double start = ns::Clock::monotonic();
    auto t = ns::Timer::scheduledTimer(5, false, [&](ns::Timer& self) {
        at.push_back(ns::Clock::monotonic() - start);
        if (at.size() == 1) self.setFireDate(ns::Date::sinceNow(3)); // a one-shot that re-arms itself
    });
    t->setFireDate(ns::Date::sinceNow(2));
    support::advance(10);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_NEAR(at[0], 2, 1e-6);
    EXPECT_NEAR(at[1], 5, 1e-6);
    EXPECT_FALSE(t->isValid());
}

TEST_F(RunLoopTest, JumpToNextTimerAndNextTimerDate) {
    ns::Clock::setVirtual(true);
    EXPECT_FALSE(loop.jumpToNextTimer());
    EXPECT_EQ(loop.nextTimerDate(), ns::Date::distantFuture());
    int fired = 0;
    auto t = ns::Timer::scheduledTimer(30, false, [&](ns::Timer&) { ++fired; });
    ns::Date due = t->fireDate();
    EXPECT_EQ(loop.nextTimerDate(), due);
    // Only in tracking mode: not seen from the default mode.
    auto other = ns::Timer::timer(1, false, [](ns::Timer&) { FAIL(); });
    loop.addTimer(other, ns::TrackingRunLoopMode);
    EXPECT_TRUE(loop.jumpToNextTimer());
    EXPECT_EQ(fired, 1);
    EXPECT_GE(ns::Date::now(), due);
    EXPECT_TRUE(other->isValid());
    other->invalidate();
}

TEST_F(RunLoopTest, VirtualDeadlineIsBoundedByRealTime) {
    ns::Clock::setVirtual(true);
    int fired = 0;
    ns::Timer::scheduledTimer(0.1, false, [&](ns::Timer&) { ++fired; });
    double t0 = realNow();
    ns::Date before = ns::Date::now();
    EXPECT_TRUE(loop.runMode(ns::DefaultRunLoopMode, ns::Date::sinceNow(0.2)));
    double took = realNow() - t0;
    EXPECT_GE(took, 0.19);
    EXPECT_LT(took, 2.0);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(ns::Date::now(), before);
}

TEST_F(RunLoopTest, VirtualTimeAdvancedFromAnotherThreadWakesTheLoop) {
    ns::Clock::setVirtual(true);
    int fired = 0;
    ns::Timer::scheduledTimer(60, false, [&](ns::Timer&) { ++fired; });
    std::thread t([&] {
        while (!loop.isWaiting()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ns::Clock::advance(60);
    });
    EXPECT_EQ(loop.runInMode(ns::DefaultRunLoopMode, 100, true), RunLoop::HandledSource);
    t.join();
    EXPECT_EQ(fired, 1);
}

TEST_F(RunLoopTest, RealTimersFireOnTime) {
    support::useRealClock();
    std::vector<double> at;
    const double t0 = realNow();
    auto t = ns::Timer::scheduledTimer(0.02, true, [&](ns::Timer&) { at.push_back(realNow() - t0); });
    ASSERT_TRUE(support::runUntil([&] { return at.size() >= 3; }));
    t->invalidate();
    EXPECT_GE(at[0], 0.019);
    EXPECT_GE(at[2], 0.059);
}

TEST_F(RunLoopTest, TimerInTrackingOnlyFiresInTrackingRuns) {
    ns::Clock::setVirtual(true);
    int fired = 0;
    auto t = ns::Timer::timer(0, false, [&](ns::Timer&) { ++fired; });
    loop.addTimer(t, ns::TrackingRunLoopMode);
    support::spin();
    EXPECT_EQ(fired, 0);
    loop.runInMode(ns::TrackingRunLoopMode, 0, true);
    EXPECT_EQ(fired, 1);
}

TEST_F(RunLoopTest, TimerFireAndInvalidateReleaseTheBlock) {
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> weak = token;
    auto t = ns::Timer::timer(100, false, [token](ns::Timer&) { ++*token; });
    token.reset();
    t->fire();
    EXPECT_FALSE(t->isValid());
    EXPECT_TRUE(weak.expired());
    // A repeating timer keeps its schedule when fired by hand.
    int n = 0;
    auto r = ns::Timer::scheduledTimer(100, true, [&](ns::Timer&) { ++n; });
    ns::Date due = r->fireDate();
    r->fire();
    EXPECT_EQ(n, 1);
    EXPECT_TRUE(r->isValid());
    EXPECT_EQ(r->fireDate(), due);
    r->invalidate();
    EXPECT_FALSE(r->isValid());
}

TEST_F(RunLoopTest, WorkerThreadHasItsOwnLoopWithTimers) {
    support::useRealClock();
    int fired = 0;
    std::thread t([&] {
        RunLoop& l = RunLoop::current();
        auto timer = ns::Timer::scheduledTimer(0.01, false, [&](ns::Timer&) { ++fired; });
        // The one-shot timer is the only source: the loop finishes once it fired.
        l.run();
    });
    t.join();
    EXPECT_EQ(fired, 1);
}
