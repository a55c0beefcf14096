#pragma once
// A scriptable HTTP/1.1 server for tests, on 127.0.0.1 at an ephemeral port.
// It runs on its own threads with plain sockets, so a test's main thread can run
// the run loop while the server answers. Handlers run on connection threads.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace support {

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// Request headers by name, case-insensitive; repeated headers are joined with ", ".
using TestHTTPHeaders = std::map<std::string, std::string, CaseInsensitiveLess>;

struct TestHTTPRequest {
    std::string method;
    std::string target;  // as sent: "/a/b?x=1"
    std::string path;    // "/a/b" (not decoded)
    std::string query;   // "x=1" (no '?'), empty when none
    std::string version; // "HTTP/1.1"
    TestHTTPHeaders headers;
    std::string body;
    int connection = 0; // 1-based index of the connection that carried it

    // The header's value, or "" when absent.
    std::string header(const std::string& name) const;
    bool hasHeader(const std::string& name) const { return headers.count(name) != 0; }
    // The percent-decoded value of a query parameter, if present.
    std::optional<std::string> queryValue(const std::string& name) const;
};

struct TestHTTPResponse {
    int status = 200;
    // In order; duplicates allowed (several Set-Cookie lines).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // When set, the body is this file, streamed (never read whole).
    std::string filePath;
    // true: "Range: bytes=..." gives 206 with Content-Range, 416 when unsatisfiable.
    bool honourRange = false;
    // No Content-Length: the body ends when the server closes the connection.
    bool omitContentLength = false;
    bool chunked = false;
    // Close the socket after this many body bytes (-1: send all).
    std::int64_t dropAfterBytes = -1;
    // Stop sending for stallSeconds once stallAfterBytes body bytes went out;
    // -1 stalls before the status line (nothing at all is sent first).
    double stallSeconds = 0;
    std::int64_t stallAfterBytes = -1;
    // Throttles the body (0: as fast as possible).
    std::int64_t bytesPerSecond = 0;
    // Close the connection after this response even if the client wants keep-alive.
    bool closeConnection = false;

    TestHTTPResponse& header(const std::string& name, const std::string& value) {
        headers.emplace_back(name, value);
        return *this;
    }
    // The value of a header set above, or "".
    std::string headerValue(const std::string& name) const;

    static TestHTTPResponse text(std::string body, std::string contentType = "text/plain", int status = 200);
    static TestHTTPResponse file(std::string filePath, std::string contentType = "");
    static TestHTTPResponse error(int status);
};

class TestHTTPServer {
public:
    using Request = TestHTTPRequest;
    using Response = TestHTTPResponse;
    using Headers = TestHTTPHeaders;
    using Handler = std::function<Response(const Request&)>;

    // Starts listening on 127.0.0.1 at an ephemeral port.
    TestHTTPServer();
    // Stops: closes every connection (also stalled ones) and joins the threads.
    ~TestHTTPServer();
    TestHTTPServer(const TestHTTPServer&) = delete;
    TestHTTPServer& operator=(const TestHTTPServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT/path"
    std::string url(const std::string& path = "/") const;

    // Routes match the request path exactly (query ignored); the latest wins.
    void serveFile(const std::string& path, const std::string& filePath, const std::string& contentType = "");
    void serveBody(const std::string& path, const std::string& body, const std::string& contentType = "text/plain");
    void redirect(const std::string& path, const std::string& location, int status = 302);
    void route(const std::string& path, Handler handler);
    // Every path starting with prefix that no exact route matches (longest prefix wins).
    void routePrefix(const std::string& prefix, Handler handler);
    // Serves the files under dir at prefix + relative path, with Range; ".." is refused.
    void serveDirectory(const std::string& prefix, const std::string& dir);
    // Answers what no route matches (default: 404).
    void setFallback(Handler handler);

    // What the server saw, in order of arrival.
    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    // Requests for one path.
    std::vector<Request> requestsFor(const std::string& path) const;
    void clearRequests();
    // Connections accepted so far.
    int connectionCount() const { return connectionsAccepted_.load(); }
    // Blocks until at least n requests arrived or the timeout passed; true when they did.
    bool waitForRequests(std::size_t n, double timeoutSeconds = 10) const;

    // Content type by extension ("video/mp4" for .mp4, ...).
    static std::string contentTypeForPath(const std::string& path);

private:
    struct Connection {
        int fd = -1;
        int index = 0;
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void acceptLoop();
    void serveConnection(Connection* c);
    Handler handlerFor(const std::string& path) const;
    bool sleepInterruptibly(double seconds);
    bool sendResponse(Connection* c, const Request& req, Response resp, bool& keepAlive);
    void closeConnection(Connection* c);
    void reapFinished();

    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    int port_ = 0;
    std::thread acceptThread_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connectionsAccepted_{0};

    mutable std::mutex mutex_; // routes, requests, connections
    mutable std::condition_variable requestArrived_;
    std::condition_variable stopSignal_;
    std::map<std::string, Handler> routes_;
    std::map<std::string, Handler> prefixRoutes_;
    Handler fallback_;
    std::vector<Request> requests_;
    std::list<std::unique_ptr<Connection>> connections_;
};

} // namespace support
