#pragma once
// The run loop of a thread, over epoll: modes, timers, file-descriptor sources,
// blocks and observers. All of the user interface, timers, URL connections and
// local servers run on the main run loop.
//
// One pass of the loop: Entry (once per run call), then repeatedly
//   BeforeTimers, fire the timers due in the mode (each at most once),
//   BeforeSources, run the blocks posted for the mode (those queued when the
//   pass began) and the fd sources that are ready,
//   and when none of that found work: BeforeWaiting, wait for an fd, a posted
//   block, the next timer or the deadline, AfterWaiting, dispatch the fds;
// Exit when the run call returns.
// "About to wait" (BeforeWaiting, the idle point of the notification queue) is
// reached by every pass that found nothing to do, also when the deadline is
// already over and the loop does not actually sleep.
//
// Callbacks may add and remove sources, timers and observers and may run nested
// loops. A removed source's callback never runs after removeFd returned, even
// when its event was already fetched in the same batch.
//
// Virtual clock (Clock::isVirtual()): timers fire only by virtual time. The loop
// never sleeps waiting for a timer and never moves time itself; time moves only
// through Clock::advance (due timers then fire at the loop's next pass; a loop
// waiting on another thread notices within 50 ms) or jumpToNextTimer. fd sources
// and blocks posted from other threads still wake a waiting loop at once.
// A run call with a deadline returns when virtual time reaches it or, at the
// latest, when the same span has passed in real time: runMode(mode,
// Date::sinceNow(0.5)) waits at most 0.5 real seconds for real events and then
// returns; timers whose virtual time has not come stay unfired. Deadlines in
// the past or of zero length give one pass without sleeping. Nothing waits
// longer than the span it was given; run() and distantFuture deadlines wait for
// real events only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/Date.h"
#include "foundation/Object.h"

namespace ns {

class Timer;

using RunLoopMode = std::string;
inline constexpr const char* DefaultRunLoopMode = "kCFRunLoopDefaultMode";
// Adding to the common modes adds to every mode marked common (default and tracking).
inline constexpr const char* RunLoopCommonModes = "kCFRunLoopCommonModes";
inline constexpr const char* TrackingRunLoopMode = "UITrackingRunLoopMode";
// Every mode, common or not (the main dispatch queue is drained in all of them).
inline constexpr const char* EveryRunLoopMode = "trovane.EveryMode";

class RunLoop {
public:
    // Observer activities (bit mask).
    enum Activity : std::uint32_t {
        Entry = 1,
        BeforeTimers = 2,
        BeforeSources = 4,
        BeforeWaiting = 32,
        AfterWaiting = 64,
        Exit = 128,
        AllActivities = 0x0FFFFFFF,
        // After every timer, block or fd callback; for internal observers only.
        AfterCallout = 0x10000000,
    };
    // File-descriptor events (the epoll bits).
    enum FdEvent : std::uint32_t { Readable = 0x001, Writable = 0x004, Error = 0x008, HangUp = 0x010 };
    // Why a runInMode call returned.
    enum RunResult { Finished = 1, Stopped = 2, TimedOut = 3, HandledSource = 4 };
    using SourceId = std::uint64_t;

    static RunLoop& main();
    // The run loop of the calling thread, created on first use (the main thread's is main()).
    static RunLoop& current();

    // Runs in the default mode until stop() or until the mode has nothing that
    // could wake it (no fd sources, timers or blocks; the main loop always has
    // its dispatch queue, so there run() ends only by stop()).
    void run();
    // Runs in mode: returns after the first pass that handled a source (fd
    // source, posted block, main-queue work or a timer), at the deadline, or on
    // stop(). Returns false only when the mode has no sources, timers or blocks
    // at all (never on the main loop), true otherwise.
    bool runMode(const RunLoopMode& mode, Date beforeDate);
    // The detailed form: runs for at most seconds (0: one pass); with
    // returnAfterSourceHandled it returns after the first pass that handled a
    // source. Finished: the mode is empty; Stopped: stop(); TimedOut: the
    // deadline passed; HandledSource: a source was handled and it was asked to
    // return after one. `while (runInMode(m, 0, true) == HandledSource) {}`
    // handles everything that is ready.
    RunResult runInMode(const RunLoopMode& mode, double seconds, bool returnAfterSourceHandled);
    // Runs in the default mode until the date, until stop(), or until the mode is empty.
    void runUntilDate(Date date);
    // Makes the innermost running call (run, runUntilDate, runMode, runInMode)
    // return. Thread-safe. Does nothing when the loop is not running.
    void stop();
    void wakeUp();
    // The mode of the innermost running pass; empty when not running.
    RunLoopMode currentMode() const;
    // True while the loop sleeps in epoll.
    bool isWaiting() const;
    // Nesting depth of running calls (0 when not running).
    int runDepth() const;
    // Timers scheduled on the loop and not yet invalidated (benchmarks, tests).
    std::size_t timerCount() const;
    // Marks mode as common: items added to RunLoopCommonModes apply to it.
    void addCommonMode(const RunLoopMode& mode);
    // True when an item added in itemMode runs in mode (the same mode, the
    // common modes for a common mode, or EveryRunLoopMode).
    bool modeMatches(const RunLoopMode& itemMode, const RunLoopMode& mode) const;

    // Schedules timer in mode (may be called again for more modes). A timer
    // belongs to one run loop; adding an invalid timer does nothing.
    void addTimer(const Ref<Timer>& timer, const RunLoopMode& mode = RunLoopCommonModes);

    // Watches fd for events; the callback runs on this run loop's thread in the
    // given modes with the events that occurred (Error and HangUp are always
    // reported). Several sources may watch one fd. Returns 0 when epoll refuses
    // the fd (a regular file, a closed fd); the failure is logged.
    SourceId addFd(int fd, std::uint32_t events, std::function<void(std::uint32_t revents)> callback,
                   const RunLoopMode& mode = RunLoopCommonModes);
    // Changes the watched events; 0 pauses the source.
    void modifyFd(SourceId id, std::uint32_t events);
    // Call before closing the fd.
    void removeFd(SourceId id);

    // Runs block on the next pass in a matching mode (thread-safe; wakes the loop).
    void performBlock(std::function<void()> block, const RunLoopMode& mode = RunLoopCommonModes);

    SourceId addObserver(std::uint32_t activities, std::function<void(Activity)> callback,
                         const RunLoopMode& mode = RunLoopCommonModes, bool repeats = true);
    void removeObserver(SourceId id);
    // An observer in every mode that reset() keeps (the notification queue's
    // hook); it may ask for AfterCallout. Remove it with removeObserver.
    SourceId addInternalObserver(std::uint32_t activities, std::function<void(Activity)> callback);

    // Tests: with the virtual clock on, moves time to the next timer due in mode
    // (if any) and runs one pass in that mode, which fires it (and every other
    // timer due then). Returns false when no timer is scheduled in mode or the
    // clock is real.
    bool jumpToNextTimer(const RunLoopMode& mode = DefaultRunLoopMode);
    // The fire date of the earliest valid timer in mode, or distantFuture.
    Date nextTimerDate(const RunLoopMode& mode = DefaultRunLoopMode) const;
    // Seconds of Clock::monotonic() time until that timer is due (<= 0 when it
    // is due now), or infinity when there is none.
    double timeUntilNextTimer(const RunLoopMode& mode = DefaultRunLoopMode) const;

    // Drops every source, timer (invalidated), block and observer except the
    // internal ones (tests reset between cases). Not while running.
    void reset();

    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    struct Impl;

private:
    friend class Timer;
    RunLoop();
    // A timer's schedule changed (setFireDate) or it was invalidated.
    static void timerRescheduled(Impl* loop, Timer* timer);
    static void timerInvalidated(Impl* loop, Timer* timer);
    Impl* impl_;
};

} // namespace ns
