#pragma once
// The time source of the run loop and of Date::now(). In virtual mode time stands
// still until a test advances it (or the run loop jumps to its next timer).
namespace ns {

class Clock {
public:
    // Wall time, seconds since 1970-01-01 UTC.
    static double now();
    // Monotonic seconds, for deadlines and timers.
    static double monotonic();

    static bool isVirtual();
    // Turns virtual time on (frozen at the current real time) or off.
    static void setVirtual(bool on);
    // Virtual mode only: moves both clocks forward.
    static void advance(double seconds);
    // Virtual mode only: sets the wall clock (monotonic time is unaffected).
    static void setWallTime(double unixSeconds);
};

} // namespace ns
