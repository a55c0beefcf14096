#pragma once
// One HTTP(S) exchange on a libcurl easy handle, private to the URL loading
// classes. Built from a request, it collects the response head and the body bytes
// as curl hands them over; its owner takes them out after each curl call. Curl
// callbacks only fill buffers, so they never re-enter the owner (which may then
// freely cancel, start other loads or run a nested run loop).
#include <curl/curl.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Error.h"
#include "foundation/URLCredential.h"
#include "foundation/URLRequest.h"
#include "foundation/Value.h"

namespace ns {

class CurlTransfer {
public:
    struct Head {
        int status = 0;
        std::string version; // "HTTP/1.1"
        std::vector<std::pair<std::string, std::string>> lines;
        // The first value of a field, "" when absent (case-insensitive).
        std::string value(const std::string& name) const;
        std::vector<std::string> values(const std::string& name) const;
    };
    struct Options {
        // Sent as the Cookie field unless the request has one.
        std::string cookieHeader;
        // Answers a challenge of this method (a URLAuthenticationMethod... constant).
        Ref<URLCredential> credential;
        std::string authenticationMethod;
        // For perform(): the request's idle timeout is enforced here, and connections
        // are shared with other blocking transfers of the process.
        bool blocking = false;
    };

    CurlTransfer(const URLRequest& request, Options options);
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    CURL* easy() const { return easy_; }
    // False when curl refused the request (bad URL, no handle); error() says why.
    bool isValid() const { return valid_; }

    // Runs the whole exchange on the calling thread (options.blocking).
    void perform();

    // Something to take: a head, body bytes or the end.
    bool hasNews() const { return headReady_ || !body_.empty() || (done_ && !doneTaken_); }
    // The final response head, once (interim 1xx heads and heads curl answers
    // itself during authentication are skipped).
    std::optional<Head> takeHead();
    Bytes takeBody();
    // Hands a delivered body buffer back, so that its memory takes the next bytes
    // (fresh buffers for every chunk would cost a page fault per page).
    void recycle(Bytes&& buffer);
    // The end, once.
    bool takeDone();
    bool isDone() const { return done_; }
    CURLcode result() const { return result_; }
    bool timedOut() const { return timedOut_; }

    // Set by the multi driver.
    void markDone(CURLcode result);
    // While the handle is in a multi handle (it is then not kept for another transfer).
    void setAttached(bool attached) { attached_ = attached; }
    void markTimedOut();
    // Reading stops (the transfer pauses) once this much body waits to be taken, so
    // that a fast server does not pile up megabytes between two deliveries.
    static constexpr std::size_t kPauseAt = 4 * 1024 * 1024;
    bool isPaused() const { return paused_; }
    bool hasPendingBody() const { return !body_.empty(); }
    // Lets curl go on reading (outside curl callbacks only).
    void resume();

    // Makes curl drop the rest of the body (the transfer then ends with a write error).
    void abortBody() { abortBody_ = true; }
    bool bodyAborted() const { return abortBody_; }

    // Clock::monotonic() seconds (activityNow) of the last byte in or out.
    double lastActivity() const { return lastActivity_; }
    double idleTimeout() const { return idleTimeout_; }
    std::int64_t bodyBytesReceived() const { return bodyBytes_; }

    // The failure of a finished transfer as a URL error (code 0 when it succeeded).
    Error error(const Ref<URL>& url) const;

    static Error errorForCode(CURLcode code, const std::string& detail, const Ref<URL>& url);
    // A URL-domain error naming the failing URL.
    static Error urlError(std::int64_t code, const Ref<URL>& url, const std::string& reason = "");
    // Real monotonic seconds, for curl's own deadlines.
    static double steadyNow();
    // The clock of idle timeouts: Clock::monotonic(), virtual in tests that ask for it.
    static double activityNow();
    // curl_global_init, once.
    static void globalInit();

private:
    static size_t headerCallback(char* data, size_t size, size_t count, void* self);
    static size_t writeCallback(char* data, size_t size, size_t count, void* self);
    static int progressCallback(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal,
                                curl_off_t ulnow);
    void headerLine(std::string line);
    void finalizeHead();

    CURL* easy_ = nullptr;
    bool attached_ = false;
    curl_slist* headers_ = nullptr;
    bool valid_ = false;
    std::string setupError_;
    Options options_;
    Bytes requestBody_;
    std::string urlString_;
    char errorBuffer_[CURL_ERROR_SIZE] = {0};

    Head building_;
    bool inHead_ = false;
    bool headComplete_ = false;
    bool headReady_ = false;
    bool headTaken_ = false;
    Head ready_;
    Bytes body_;
    Bytes spare_;
    std::int64_t bodyBytes_ = 0;
    bool abortBody_ = false;
    bool paused_ = false;

    bool done_ = false;
    bool doneTaken_ = false;
    bool timedOut_ = false;
    CURLcode result_ = CURLE_OK;
    double idleTimeout_ = 60;
    double lastActivity_ = 0;
    curl_off_t lastUp_ = 0;
    curl_off_t lastDown_ = 0;
};

} // namespace ns
