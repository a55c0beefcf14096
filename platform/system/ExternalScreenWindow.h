#pragma once
// The second screen on a desktop: while a second screen is connected
// (sys::ExternalScreen), a second X window of its size shows what is put on it.
// Closing that window takes the screen away, as pulling the cable would.
#include <cstdint>
#include <string>

namespace sys {

class ExternalScreenWindow {
public:
    // Follows the external screen on the display (null: $DISPLAY) until stop.
    static void follow(const char* display = nullptr);
    static void stop();
    // The X window showing the second screen, 0 when none.
    static std::uint32_t windowId();
    // How many pictures it drew (tests).
    static std::uint64_t framesDrawn();
};

} // namespace sys
