#pragma once
// The sound server's devices as the audio session's route: a PulseAudio
// context follows the server's sinks and their ports, and turns a device going
// away (the sink the application plays on removed, headphones unplugged from
// it) into a route change whose reason is "old device unavailable", and a device
// coming into "new device available". The route button lists the sinks and
// moves the application's streams to the chosen one (and keeps later streams
// there). The context runs on the client library's own thread; what it learns
// reaches the audio session on the main queue.
#include <string>
#include <vector>

namespace av {

struct SoundDevice {
    std::string name;        // the server's sink name
    std::string description; // what a person reads
    bool headphones = false; // its active port is headphones or a headset
};

class SoundDevices {
public:
    // Connects to the server ($PULSE_SERVER or the user's); false, with the reason,
    // when none answers. The route then stays as it is.
    static bool start(std::string* why = nullptr);
    static void stop();
    static bool isRunning();

    // The sinks as last reported (main thread), and the one the application's
    // sound goes to (empty when unknown).
    static std::vector<SoundDevice> devices();
    static std::string currentDevice();
    // Moves every stream of this process to the sink, and later ones too.
    static bool moveOutputTo(const std::string& sinkName);

    // Waits (running the main loop) until the server has reported the state of
    // a change made before the call: tests and the route picker after a move.
    static bool waitForUpdate(double seconds);
};

} // namespace av
