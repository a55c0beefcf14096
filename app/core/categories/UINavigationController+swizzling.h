#pragma once
// Keeps navigation controllers from starting a second present, push or
// pop-to-root while one is still animating (double taps). All navigation
// controllers share two stamps: a present (or animated appearance) less than
// 0.25 s after the last accepted one is dropped with its completion, and so is an
// animated push or pop-to-root less than 0.25 s after the last accepted one.
// A lock screen is never dropped: the lock appears whenever it is due.
#include "uikit/NavigationController.h"

class UINavigationControllerSwizzling {
public:
    static constexpr double kGuardInterval = 0.25;
    // Installs the guard on every navigation controller (once at start-up).
    static void load();
};

// The guard's tests and stamps (the category's class-wide values).
class UINavigationControllerGuard {
public:
    // The present-stamp test: accepts when the stamp is unset or 0.25 s old, and
    // then moves the stamp to now.
    static bool disablePresentThroughoutAnimation();
    // The push-stamp test, the same rule.
    static bool canAnimate();
    // Seconds since 1970; 0 = never.
    static double presentStamp();
    static double pushStamp();
    // Whether vc is a lock screen (or a navigation controller showing one).
    static bool isLockScreen(const ui::ViewController& vc);
};
