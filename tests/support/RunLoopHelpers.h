#pragma once
// Driving the main run loop from a test (on the main thread, in the default mode).
#include <functional>

namespace support {

// Cases start on the virtual clock. A case that measures real thread timing
// (timers firing on their own, waits bounded by real time) turns it off here;
// the next case starts virtual again.
void useRealClock();

// Spins the main run loop until cond() holds or realTimeoutSeconds of real time
// passed; returns cond(). Virtual time does not move: a wait on real events
// (servers, threads) that no timer may cut short. ui::testing::runUntil is the
// one that also moves virtual time through the timers of its span.
bool runUntil(std::function<bool()> cond, double realTimeoutSeconds = 10);
// Runs the main run loop for seconds of real time (virtual time does not move).
void runFor(double seconds);
// Virtual clock only: moves time forward by seconds, stopping at every timer due
// on the way so that each fires at its own time (a repeating timer fires once per
// interval), then handles what is ready.
void advance(double seconds);
// Handles everything that is ready now without sleeping: due timers, posted
// blocks, main-queue work, ready fds, queued notifications (also idle ones).
void spin();

} // namespace support
