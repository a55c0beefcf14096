#pragma once
// The desktop session's lock: while the screen locker holds the session (the
// screen saver's ActiveChanged on the session bus, logind's LockedHint of this
// session on the system bus) the application is in the background, and the
// unlock is its return. Either bus may be missing; each says so once in the log.
#include <string>

namespace sys {

class SessionLock {
public:
    // Watches both buses; false (with the reason) when neither can be watched.
    static bool start(std::string* why = nullptr);
    static void stop();
    // The session is locked as the buses last said.
    static bool isLocked();
};

} // namespace sys
