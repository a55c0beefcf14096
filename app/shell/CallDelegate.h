#pragma once
// Watches for phone calls: any call event sets the after-call flag, and the next
// activation shows the login lock again when the passcode lock is on.
#include <atomic>

class CallDelegate {
public:
    // Makes the process's call centre once; later calls do nothing.
    static void load();
    // Sent by the engine at every activation; always clears the flag.
    static void applicationDidBecomeActive();
    static bool isAfterCall(bool value, bool needReplace);
    static bool isAfterCall();
    static void setAfterCall(bool value);
};
