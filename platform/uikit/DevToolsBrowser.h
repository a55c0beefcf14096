#pragma once
// The one headless browser process of the application, driven over the
// DevTools protocol through a pipe: commands are written to its fd 3, replies
// and events read from its fd 4, each message a JSON text ended by a NUL. The
// process is started on first use and again on the next use after it died; a
// death that we did not ask for is reported to the death handler (the
// application keeps a crash mark). The messages themselves are spoken by the
// web view engines of this library (DevToolsBrowserPrivate.h).
//
// Cookies: the platform's shared cookie jar is the one jar. Its changes are
// pushed into the browser on the next run-loop turn; what pages set is pulled
// back after every finished page load (pullCookies).
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/Object.h"

namespace ui {

class DevToolsConnection;

class DevToolsBrowser : public ns::Object {
public:
    static ns::Ref<DevToolsBrowser> shared();
    // Called on the main thread when the process dies without being asked to.
    static void setDeathHandler(std::function<void()> handler);
    // The browser binary: the headless shell, else the full browser; "" when none.
    static std::string executablePath();

    DevToolsBrowser();
    ~DevToolsBrowser() override;

    // Starts the process when it is not running and waits for its first answer.
    // False when it cannot be started.
    bool ensureRunning();
    // Starts the process when it is not running without waiting for it: then
    // runs from the run loop once it answered (true) or could not start (false).
    // The main thread goes on meanwhile (the first screen is not held up).
    void startInBackground(std::function<void(bool running)> then);
    bool isRunning() const;
    // Running and its first answer in.
    bool isReady() const;
    pid_t processId() const;
    // Counts the processes started; a session belongs to one of them.
    int generation() const;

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
    // Takes a message text as if the browser had sent it (tests: what a real
    // browser never sends), handed out on the next run-loop turn.
    void receiveForTesting(const std::string& message);

    // The protocol side, for the engines of this library.
    const ns::Ref<DevToolsConnection>& connection() const { return connection_; }

private:
    ns::Ref<DevToolsConnection> connection_;
};

} // namespace ui
