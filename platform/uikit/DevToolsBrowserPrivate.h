#pragma once
// The protocol side of the application's headless browser (DevToolsBrowser):
// the process, the pipe and the JSON messages both ways. Only the web view
// engines of this library speak it; what the rest of the program needs of the
// browser is in DevToolsBrowser.h.
#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "foundation/Object.h"
#include "foundation/RunLoop.h"
#include "uikit/DevToolsBrowser.h"

namespace ui {

class Image;

class DevToolsConnection : public ns::Object {
public:
    using Json = nlohmann::json;
    // result is null and error set when the command failed or the browser went.
    using Reply = std::function<void(const Json& result, const std::string& error)>;

    // Who hears the events of one attached page session.
    class SessionClient {
    public:
        virtual ~SessionClient() = default;
        // picture: a screencast frame's picture, decoded on the reader thread (else null).
        virtual void devToolsEvent(const std::string& method, const Json& params, const ns::Ref<Image>& picture) = 0;
        // The process went; the session is gone.
        virtual void devToolsBrowserDied() = 0;
    };

    DevToolsConnection();
    ~DevToolsConnection() override;

    // Starts the process when it is not running and waits for its first answer.
    // False when it cannot be started.
    bool ensureRunning();
    // Starts the process when it is not running without waiting for it: then
    // runs from the run loop once it answered (true) or could not start (false).
    // The main thread goes on meanwhile (the first screen is not held up).
    void startInBackground(std::function<void(bool running)> then);
    bool isRunning() const { return pid_ > 0; }
    // Running and its first answer in.
    bool isReady() const { return pid_ > 0 && ready_; }
    pid_t processId() const { return pid_; }
    // Counts the processes started; a session belongs to one of them.
    int generation() const { return generation_; }

    // Sends a command; reply (if any) runs from the run loop when the answer comes.
    std::uint64_t send(const std::string& method, Json params = Json::object(), const std::string& sessionId = "",
                       Reply reply = nullptr);
    // Sends and reads the pipe until the answer comes or timeout (real) seconds
    // passed, without running the run loop: replies and events that arrive
    // meanwhile are handed out in order on the next run-loop turn, never inside
    // this call. None on failure (error says why).
    std::optional<Json> call(const std::string& method, Json params = Json::object(), const std::string& sessionId = "",
                             double timeout = 10, std::string* error = nullptr);

    // The error text of a call that timed out.
    static constexpr const char* kNoAnswerInTime = "no answer in time";

    // targetId: the session's page also hears the browser's events about its target.
    void addSession(const std::string& sessionId, SessionClient* client, const std::string& targetId = "");
    void removeSession(const std::string& sessionId);

    // The browser's own agent text with the headless mark taken out.
    std::string defaultUserAgent();

    // Reads the browser's cookies into the shared jar (in the background).
    void pullCookies();
    // Kills the process (tests: a browser death).
    void killForTesting();
    // Ends the process and removes its profile (the HTTP cache, cookies): at quit.
    void shutdown();
    // Commands sent of a method so far (tests count the work the pages cost).
    std::uint64_t commandsSent(const std::string& method) const;
    // As DevToolsBrowser::receiveForTesting.
    void receiveForTesting(const std::string& message);

    // A message as the reader thread hands it over, with the picture it carried.
    struct Incoming {
        Json message;
        ns::Ref<Image> picture;
    };
    static bool wellFormed(const Json& message);

private:
    // The pipe from the browser is read, split, parsed and its pictures decoded on a
    // thread of its own (one per process), which hands each message to the main
    // thread in order and wakes its run loop.
    struct Reader;
    void readable();
    // Takes what the reader handed over (waiting up to timeoutMs for something).
    // False when the pipe closed and nothing is left.
    bool takeIncoming(int timeoutMs);
    void stopReader();
    void scheduleDrain();
    void drain();
    void dispatch(const Incoming& message);
    void dispatchGuarded(const Incoming& message);
    void died(bool asked);
    // Starts the process; its first answer is asked for by the caller.
    bool spawn();
    // Takes the first answer: the agent text, then the discovery and the cookies.
    void adopt(const Json& version);
    void answered(int generation, const Json& version, const std::string& error);
    // A start that got no first answer: counted, and the process ended.
    void startFailed(const std::string& why);
    void finishStart(bool running);
    void watchStart(int generation);
    void stopWatch();
    bool writeAll(const std::string& text);
    void pushCookies();
    void scheduleCookiePush();
    void stop();

    pid_t pid_ = -1;
    int toBrowser_ = -1;
    int fromBrowser_ = -1;
    ns::RunLoop::SourceId source_ = 0;
    std::string userDataDir_;
    std::shared_ptr<Reader> reader_;
    std::deque<Incoming> inbox_;
    bool draining_ = false;
    bool drainScheduled_ = false;
    std::uint64_t nextId_ = 1;
    int generation_ = 0;
    std::map<std::uint64_t, Reply> replies_;
    std::map<std::string, SessionClient*> sessions_;
    std::map<std::string, std::string> targetSessions_;
    std::map<std::string, std::uint64_t> sentCounts_;
    std::string userAgent_;
    bool pushScheduled_ = false;
    bool pulling_ = false;
    bool pullAfterPush_ = false;
    std::uint64_t jarChanges_ = 0;
    ns::Ref<ns::Object> cookieObserver_;
    int failedStarts_ = 0;
    bool ready_ = false;
    double spawnedAt_ = 0;
    std::vector<std::function<void(bool)>> starting_;
    int watchFd_ = -1;
    ns::RunLoop::SourceId watchSource_ = 0;
};

} // namespace ui
