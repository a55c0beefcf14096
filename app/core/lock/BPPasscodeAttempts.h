#pragma once
// Wrong passcodes in a row: after kFreeAttempts of them each further try must
// wait, twice as long each time, so that the 10,000 four-digit codes cannot be
// run through at the lock. The count and the time of the next allowed try are
// kept in the user defaults, so a relaunch does not start over; the right code
// resets both. Main thread only.
#include <string>

class BPPasscodeAttempts {
public:
    static constexpr int kFreeAttempts = 5;
    static constexpr double kFirstWaitSeconds = 30;
    static constexpr double kLongestWaitSeconds = 3600;

    // The wait that follows the given number of wrong codes in a row.
    static double waitAfterFailures(int failures);
    static int failedAttempts();
    // 0 when a code may be tried now.
    static double secondsUntilNextAttempt();
    // A wrong code: counts it and starts the wait it earns.
    static void recordFailure();
    // The right code.
    static void reset();
    // What the lock says while it waits ("Try again in 2 minutes.").
    static std::string waitMessage(double seconds);
};
