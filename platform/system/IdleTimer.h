#pragma once
// The idle timer on the desktop: while the application's idle timer is
// disabled (downloads, a playing video, a library scan ask for it) the screen
// saver is inhibited on the session bus (org.freedesktop.ScreenSaver) and,
// where a system bus exists, logind's idle action too (an "idle" block
// inhibitor); both are released when the application enables it again.
// Without either service the application says so once in the log and goes on.
namespace sys {

class IdleTimer {
public:
    // From now on the application's idle-timer switch holds and releases the inhibitors.
    static void install();
    // Releases what is held and leaves the switch to itself.
    static void uninstall();
    // Whether the inhibitors are wanted now (held, or asked for).
    static bool isInhibiting();
};

} // namespace sys
