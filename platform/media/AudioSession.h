#pragma once
// The application's audio session: category, preferred sample rate, the
// mix-with-others override, activation and the current route. The system side
// (interruptions, route changes) is raised through the simulate calls, which
// post the platform's notifications from the calling thread; the sound server's
// device events come through them as well, and so do its cork requests: a
// stream of the application corked for another program's call or alert is an
// interruption that begins, and the last one uncorked ends it.
#include <mutex>
#include <string>
#include <vector>

#include "foundation/Error.h"
#include "foundation/Object.h"

namespace av {

inline constexpr const char* AudioSessionCategoryPlayback = "AVAudioSessionCategoryPlayback";
inline constexpr const char* AudioSessionCategoryAmbient = "AVAudioSessionCategoryAmbient";
inline constexpr const char* AudioSessionCategorySoloAmbient = "AVAudioSessionCategorySoloAmbient";

inline constexpr const char* AudioSessionInterruptionNotification = "AVAudioSessionInterruptionNotification";
inline constexpr const char* AudioSessionInterruptionTypeKey = "AVAudioSessionInterruptionTypeKey";
inline constexpr const char* AudioSessionRouteChangeNotification = "AVAudioSessionRouteChangeNotification";
inline constexpr const char* AudioSessionRouteChangeReasonKey = "AVAudioSessionRouteChangeReasonKey";

enum AudioSessionInterruptionType : int { AudioSessionInterruptionTypeEnded = 0, AudioSessionInterruptionTypeBegan = 1 };
enum AudioSessionRouteChangeReason : int {
    AudioSessionRouteChangeReasonUnknown = 0,
    AudioSessionRouteChangeReasonNewDeviceAvailable = 1,
    AudioSessionRouteChangeReasonOldDeviceUnavailable = 2,
    AudioSessionRouteChangeReasonCategoryChange = 3,
};

inline constexpr const char* AudioSessionPortBuiltInSpeaker = "Speaker";
inline constexpr const char* AudioSessionPortHeadphones = "Headphones";

class AudioSession : public ns::Object {
public:
    static ns::Ref<AudioSession> sharedInstance();

    bool setCategory(const std::string& category, ns::Error* error = nullptr);
    std::string category() const;
    bool setPreferredHardwareSampleRate(double rate, ns::Error* error = nullptr);
    double preferredHardwareSampleRate() const;
    // The override that lets other audio mix with ours (off by default).
    void setMixWithOthers(bool on);
    bool mixWithOthers() const;
    // Refused (false with an error) while an interruption lasts.
    bool setActive(bool active, ns::Error* error = nullptr);
    bool isActive() const;
    // The port types of the current route's outputs, in order.
    std::vector<std::string> currentRouteOutputs() const;

    // --- the system side ---
    // The sound server's devices (media/SoundDevices.h) report through these too.
    // Replaces the route's outputs without a change notification (the first reading).
    void setRouteOutputs(const std::vector<std::string>& outputs);
    void simulateInterruptionBegan();
    void simulateInterruptionEnded();
    // Replaces the route's outputs and posts a route change with the reason.
    void simulateRouteChange(const std::vector<std::string>& outputs, int reason);
    bool isInterrupted() const;
    // From any thread: the server asked one of the application's streams to cork
    // (true) or took that back (false). Reaches the session on the main queue.
    static void soundServerInterruption(bool began);

private:
    mutable std::mutex mutex_;
    std::string category_ = AudioSessionCategorySoloAmbient;
    double sampleRate_ = 0;
    bool mix_ = false;
    bool active_ = false;
    bool interrupted_ = false;
    int serverCorks_ = 0; // main thread: the application's streams the server holds corked
    std::vector<std::string> outputs_{AudioSessionPortBuiltInSpeaker};
};

} // namespace av
