#pragma once
// The run loop of a thread, over epoll: modes, timers, file-descriptor sources,
// blocks and observers. All of the user interface, timers, URL connections and
// local servers run on the main run loop.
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
    };
    // File-descriptor events (the epoll bits).
    enum FdEvent : std::uint32_t { Readable = 0x001, Writable = 0x004, Error = 0x008, HangUp = 0x010 };
    using SourceId = std::uint64_t;

    static RunLoop& main();
    // The run loop of the calling thread, created on first use.
    static RunLoop& current();

    // Runs until stop() or until nothing can ever wake it (no sources, no timers).
    void run();
    // Runs one pass in mode: returns after the first handled source (fd source,
    // posted block, dispatched main-queue work or a timer) or at the deadline.
    // Returns false when the mode has no sources or timers at all.
    bool runMode(const RunLoopMode& mode, Date beforeDate);
    // Runs in the default mode until the date (or stop()).
    void runUntilDate(Date date);
    // Makes the outermost run() (or the current runMode) return.
    void stop();
    void wakeUp();
    // The mode of the innermost running pass; empty when not running.
    RunLoopMode currentMode() const;
    bool isWaiting() const;

    void addTimer(const Ref<Timer>& timer, const RunLoopMode& mode = RunLoopCommonModes);

    // Watches fd for events; the callback runs on this run loop's thread in the
    // given modes with the events that occurred.
    SourceId addFd(int fd, std::uint32_t events, std::function<void(std::uint32_t revents)> callback,
                   const RunLoopMode& mode = RunLoopCommonModes);
    void modifyFd(SourceId id, std::uint32_t events);
    void removeFd(SourceId id);

    // Runs block on the next pass in a matching mode (thread-safe; wakes the loop).
    void performBlock(std::function<void()> block, const RunLoopMode& mode = RunLoopCommonModes);

    SourceId addObserver(std::uint32_t activities, std::function<void(Activity)> callback,
                         const RunLoopMode& mode = RunLoopCommonModes, bool repeats = true);
    void removeObserver(SourceId id);

    // Tests: with the virtual clock on, moves time to the next timer due in mode
    // (if any) and fires it. Returns false when no timer is scheduled.
    bool jumpToNextTimer(const RunLoopMode& mode = DefaultRunLoopMode);
    // The fire date of the earliest valid timer in mode, or distantFuture.
    Date nextTimerDate(const RunLoopMode& mode = DefaultRunLoopMode) const;

    // Drops every source, timer, block and observer (tests reset between cases).
    void reset();

    ~RunLoop();

    struct Impl;

private:
    RunLoop();
    Impl* impl_;
};

} // namespace ns
