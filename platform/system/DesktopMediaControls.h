#pragma once
// The desktop's media controls for the player: an MPRIS 2 service on the
// session bus ("org.mpris.MediaPlayer2.trovane"). Its Play, Pause, PlayPause,
// Stop, Next and Previous become the application's remote-control events; Seek
// and SetPosition go to the position handler the player installs; its
// PlaybackStatus, Metadata and Position follow the now-playing information.
// The bus connection is a source of the main run loop; without a session bus the
// application runs as before and says so once in the log.
#include <functional>
#include <string>

namespace sys {

class DesktopMediaControls {
public:
    // Connects (DBUS_SESSION_BUS_ADDRESS or the user's bus) and takes the name;
    // false, with the reason in *why, when there is no bus or the name is taken.
    static bool start(std::string* why = nullptr);
    static void stop();
    static bool isRunning();
    // The bus name taken ("org.mpris.MediaPlayer2.trovane"; a second instance
    // adds ".instance<pid>" as the interface asks).
    static std::string busName();

    // Moves the playing item to a time in seconds (MPRIS Seek and SetPosition);
    // the player installs it. Without one the controls do not offer seeking.
    static void setPositionHandler(std::function<void(double seconds)> handler);
};

} // namespace sys
