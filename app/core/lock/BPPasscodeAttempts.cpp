/*
 * Keeps a count of wrong codes in a row and the time of the next allowed try in the user defaults.
 * The wait is worked out from the count alone, and the stored time only says how much of it is
 * left. Recording a failure writes both values, and reset removes both.
 */
#include "core/lock/BPPasscodeAttempts.h"

#include <algorithm>
#include <cmath>

#include "foundation/Date.h"
#include "foundation/Localized.h"
#include "foundation/UserDefaults.h"

namespace {

constexpr const char* kFailuresKey = "PasscodeFailedAttempts";
constexpr const char* kNextAttemptKey = "PasscodeNextAttemptTime";

auto defaults() { return ns::UserDefaults::standardUserDefaults(); }
double now() { return ns::Date::now().timeIntervalSince1970(); }
std::string text(const std::string& key) { return ns::localized(key, "Trovane"); }

std::string replaced(std::string s, const std::string& number) {
    // Only the first %d is filled; a text without one comes back unchanged.
    if (auto at = s.find("%d"); at != std::string::npos) s.replace(at, 2, number);
    return s;
}

} // namespace

double BPPasscodeAttempts::waitAfterFailures(int failures) {
    if (failures < kFreeAttempts) return 0;
    // Four failures cost nothing, 5 give 30 s, 6 give 60 s, 11 give 1920 s, and from 12 on the
    // hour's cap holds. Limiting the doublings keeps the power small for any count.
    const int doublings = std::min(failures - kFreeAttempts, 16);
    return std::min(kLongestWaitSeconds, kFirstWaitSeconds * std::pow(2.0, doublings));
}

int BPPasscodeAttempts::failedAttempts() {
    return static_cast<int>(std::max<std::int64_t>(0, defaults()->integerForKey(kFailuresKey)));
}

double BPPasscodeAttempts::secondsUntilNextAttempt() {
    const double wait = waitAfterFailures(failedAttempts());
    if (wait <= 0) return 0;
    // A clock set back never makes the wait longer than the count earns.
    const double left = defaults()->doubleForKey(kNextAttemptKey) - now();
    // A time already past gives a negative remainder, which becomes 0.
    return std::clamp(left, 0.0, wait);
}

void BPPasscodeAttempts::recordFailure() {
    const int failures = failedAttempts() + 1;
    auto d = defaults();
    d->setInteger(failures, kFailuresKey);
    d->setDouble(now() + waitAfterFailures(failures), kNextAttemptKey);
    d->synchronize();
}

void BPPasscodeAttempts::reset() {
    auto d = defaults();
    if (d->objectForKey(kFailuresKey).isNull() && d->objectForKey(kNextAttemptKey).isNull()) return;
    d->removeObjectForKey(kFailuresKey);
    d->removeObjectForKey(kNextAttemptKey);
    d->synchronize();
}

std::string BPPasscodeAttempts::waitMessage(double seconds) {
    const int whole = static_cast<int>(std::ceil(seconds));
    // Minutes are rounded up: 121 s gives (121 + 59) / 60 = 3, so the message does not promise too
    // short a wait.
    if (whole >= 120) return replaced(text("Too many wrong passcodes. Try again in %d minutes."), std::to_string((whole + 59) / 60));
    return replaced(text("Too many wrong passcodes. Try again in %d seconds."), std::to_string(std::max(whole, 1)));
}
