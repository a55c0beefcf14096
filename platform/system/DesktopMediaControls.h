#pragma once
// The desktop's media controls for the player: an MPRIS 2 service on the
// session bus ("org.mpris.MediaPlayer2.trovane"). Its Play, Pause, PlayPause,
// Stop, Next and Previous become the application's remote-control events; Seek
// and SetPosition go to the player; PlaybackStatus, Position and the Can*
// flags follow the player, Metadata the now-playing information, Volume the
// output volume both ways. The bus connection is a source of the main run loop,
// never dispatched from within its own dispatch: a handler whose work runs a
// nested loop leaves later messages waiting until it returns. Only a lost
// connection ends the service. Without a session bus the application runs as
// before and says so once in the log.
#include <functional>
#include <string>
#include <vector>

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

    enum class PlaybackState { Stopped, Playing, Paused };
    // What the player itself says; the player installs it. Each empty reader
    // falls back to the now-playing information (and seeking is not offered
    // without moveTo).
    struct Player {
        std::function<PlaybackState()> state;
        // Seconds into the item, right now.
        std::function<double()> position;
        // Moves the playing item to a time in seconds (MPRIS Seek and SetPosition).
        std::function<void(double seconds)> moveTo;
        // From the queue: whether Next and Previous change the item, whether Play has one.
        std::function<bool()> canGoNext, canGoPrevious, canPlay;
        // Notifications after which these are read again and changes are signalled.
        std::vector<std::string> changeNotifications;
    };
    static void setPlayer(Player player);

    // The connection's descriptor (-1 while stopped), for tests that look at
    // what waits on it.
    static int connectionFd();
};

} // namespace sys
