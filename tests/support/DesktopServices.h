#pragma once
// The desktop's own services, started privately for one test: a session bus and
// a sound server with two silent outputs. Each points this process's
// environment at itself while it lives and puts the old values back after.
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

struct pa_simple;

namespace support {

class TempDir;

// Runs a program (no shell) while the main run loop keeps turning, so that a
// peer the program talks to in this process can answer; its exit status and
// what it printed. exitStatus is -1 when it could not start or ran past seconds.
struct ProgramResult {
    int exitStatus = -1;
    std::string output;
};
ProgramResult runPumping(const std::vector<std::string>& args, double seconds = 10);
bool toolExists(const char* tool);

class SessionBus {
public:
    SessionBus();
    ~SessionBus();
    // Empty when dbus-daemon is missing or did not start.
    const std::string& address() const { return address_; }
    explicit operator bool() const { return !address_.empty(); }

private:
    pid_t pid_ = -1;
    std::string address_, saved_;
    bool hadSaved_ = false;
};

// A playback stream of this process on a sink of the server (null: the default
// one), as the player's own sound would be; null s when it cannot be made.
struct PlaybackStream {
    explicit PlaybackStream(const char* sink);
    ~PlaybackStream();
    PlaybackStream(const PlaybackStream&) = delete;
    PlaybackStream& operator=(const PlaybackStream&) = delete;
    ::pa_simple* s = nullptr;
};

class SoundServer {
public:
    // Sinks "one" and "two" (described as "Output One" and "Output Two").
    SoundServer();
    ~SoundServer();
    explicit operator bool() const { return ready_; }
    // pactl against this server.
    ProgramResult pactl(const std::vector<std::string>& args);
    // The index of the module that made the sink ("" when none).
    std::string moduleOf(const std::string& sinkName);
    // The sink each sink input of this process plays on, by sink name.
    std::vector<std::string> sinksOfOurStreams();
    const std::string& why() const { return why_; }

private:
    pid_t pid_ = -1;
    std::unique_ptr<TempDir> dir_;
    std::string server_, saved_, why_;
    bool hadSaved_ = false, ready_ = false;
};

} // namespace support
