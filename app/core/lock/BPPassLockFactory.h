#pragma once
// Makes the lock screen for a lock kind (0 PIN, 1 dot pattern), the device and
// the system version.
#include "core/lock/BPPassLockViewController.h"

class BPPassLockFactory {
public:
    enum Kind : int { KindPinCode = 0, KindPattern = 1 };
    // A new lock screen, or null for an unknown kind.
    static ns::Ref<BPPassLockViewController> createPassLockViewController(int kind);
    // A phone whose main screen is 568 points high.
    static bool isIphone5();
};
