// The scripted test server itself, checked with raw sockets and curl.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/TestHTTPServer.h"

namespace {

using support::TestHTTPServer;
namespace fs = std::filesystem;

// Sends raw bytes and reads the answer until the server closes.
std::string rawExchange(int port, const std::string& request) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return "";
    }
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[8192];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, std::size_t(n));
    ::close(fd);
    return out;
}

struct CommandResult {
    int exitCode = -1;
    std::string output;
};

CommandResult run(const std::string& command) {
    CommandResult r;
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int status = ::pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class TestHTTPServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("ths-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    TestHTTPServer server;
};

TEST_F(TestHTTPServerTest, ServesBodiesAndRecordsRequests) {
    server.serveBody("/hello", "hello world", "text/plain");
    std::string answer = rawExchange(server.port(), "GET /hello?a=1&b=x%20y HTTP/1.1\r\nHost: h\r\nX-Thing: 1\r\n"
                                                    "x-thing: 2\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("Content-Length: 11\r\n"), std::string::npos);
    EXPECT_EQ(answer.substr(answer.size() - 11), "hello world");

    ASSERT_EQ(server.requestCount(), 1u);
    auto req = server.requests()[0];
    EXPECT_EQ(req.method, "GET");
    EXPECT_EQ(req.path, "/hello");
    EXPECT_EQ(req.query, "a=1&b=x%20y");
    EXPECT_EQ(req.queryValue("b").value_or(""), "x y");
    EXPECT_FALSE(req.queryValue("c"));
    EXPECT_EQ(req.header("HOST"), "h");
    EXPECT_EQ(req.header("X-THING"), "1, 2");

    EXPECT_EQ(rawExchange(server.port(), "GET /nothing HTTP/1.0\r\n\r\n").rfind("HTTP/1.1 404", 0), 0u);
    EXPECT_EQ(rawExchange(server.port(), "garbage\r\n\r\n").rfind("HTTP/1.1 400", 0), 0u);
}

TEST_F(TestHTTPServerTest, RangesAsTable) {
    server.serveBody("/r", "0123456789");
    struct Case {
        const char* range;
        const char* status;
        const char* body;
        const char* contentRange;
    } cases[] = {
        {"bytes=0-3", "206", "0123", "bytes 0-3/10"},  {"bytes=7-", "206", "789", "bytes 7-9/10"},
        {"bytes=-2", "206", "89", "bytes 8-9/10"},     {"bytes=5-100", "206", "56789", "bytes 5-9/10"},
        {"bytes=10-", "416", "", "bytes */10"},        {"bytes=-0", "416", "", "bytes */10"},
        {"bytes=x-y", "200", "0123456789", nullptr},   {"bytes=1-2,4-5", "200", "0123456789", nullptr},
    };
    for (const auto& c : cases) {
        std::string a = rawExchange(server.port(), std::string("GET /r HTTP/1.1\r\nRange: ") + c.range +
                                                       "\r\nConnection: close\r\n\r\n");
        SCOPED_TRACE(c.range);
        EXPECT_EQ(a.substr(9, 3), c.status);
        std::string body = a.substr(a.find("\r\n\r\n") + 4);
        EXPECT_EQ(body, c.body);
        if (c.contentRange) {
            EXPECT_NE(a.find(std::string("Content-Range: ") + c.contentRange + "\r\n"), std::string::npos) << a;
        }
    }

    // A canned response that does not honour Range sends the whole body as 200.
    server.route("/ignores", [](const auto&) { return TestHTTPServer::Response::text("0123456789"); });
    std::string a = rawExchange(server.port(), "GET /ignores HTTP/1.1\r\nRange: bytes=2-3\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(a.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << a;
    EXPECT_EQ(a.find("Content-Range"), std::string::npos);
    EXPECT_EQ(a.find("Accept-Ranges"), std::string::npos);
    EXPECT_EQ(a.substr(a.find("\r\n\r\n") + 4), "0123456789");
}

TEST_F(TestHTTPServerTest, HeadKeepAliveAndPipelining) {
    server.serveBody("/a", "aaaa");
    std::string a = rawExchange(server.port(), "HEAD /a HTTP/1.1\r\n\r\nGET /a HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(a, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nAccept-Ranges: bytes\r\nContent-Length: 4\r\n\r\n"
                 "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nAccept-Ranges: bytes\r\nContent-Length: 4\r\n"
                 "Connection: close\r\n\r\naaaa");
    auto reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].connection, reqs[1].connection);

    // curl reuses the connection for two URLs on one command line.
    auto r = run("curl -s -o /dev/null -o /dev/null -w '%{num_connects}\\n' " + server.url("/a") + " " + server.url("/a"));
    EXPECT_EQ(r.output, "1\n0\n");
}

TEST_F(TestHTTPServerTest, RequestBodiesByLengthAndChunked) {
    server.route("/up", [](const TestHTTPServer::Request& r) {
        return TestHTTPServer::Response::text(std::to_string(r.body.size()));
    });
    std::ofstream(dir_ / "up.bin") << std::string(100000, 'u');
    auto r = run("curl -s --data-binary @" + (dir_ / "up.bin").string() + " " + server.url("/up"));
    EXPECT_EQ(r.output, "100000");
    r = run("curl -s -H 'Transfer-Encoding: chunked' --data-binary @" + (dir_ / "up.bin").string() + " " +
            server.url("/up"));
    EXPECT_EQ(r.output, "100000");
    auto reqs = server.requestsFor("/up");
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].body, std::string(100000, 'u'));
}

TEST_F(TestHTTPServerTest, RedirectsAndFiles) {
    std::ofstream(dir_ / "f.mp4") << "movie-bytes";
    server.serveFile("/f.mp4", (dir_ / "f.mp4").string());
    server.redirect("/go", "/f.mp4");
    server.redirect("/abs", server.url("/go"), 301);
    auto r = run("curl -s -L -w ' %{http_code} %{num_redirects} %{content_type}' " + server.url("/abs"));
    EXPECT_EQ(r.output, "movie-bytes 200 2 video/mp4");
    server.serveFile("/missing", (dir_ / "nope").string());
    r = run("curl -s -o /dev/null -w '%{http_code}' " + server.url("/missing"));
    EXPECT_EQ(r.output, "404");

    fs::create_directories(dir_ / "tree" / "sub");
    std::ofstream(dir_ / "tree" / "sub" / "x y.txt") << "xy";
    server.serveDirectory("/static/", (dir_ / "tree").string());
    EXPECT_EQ(run("curl -s " + server.url("/static/sub/x%20y.txt")).output, "xy");
    EXPECT_EQ(run("curl -s --path-as-is -o /dev/null -w '%{http_code}' " + server.url("/static/../f.mp4")).output,
              "403");
}

TEST_F(TestHTTPServerTest, MisbehavingResponses) {
    server.route("/chunked", [](const auto&) {
        auto r = TestHTTPServer::Response::text(std::string(200000, 'c'));
        r.chunked = true;
        return r;
    });
    server.route("/nolength", [](const auto&) {
        auto r = TestHTTPServer::Response::text("until close");
        r.omitContentLength = true;
        return r;
    });
    server.route("/drop", [](const auto&) {
        auto r = TestHTTPServer::Response::text(std::string(100000, 'd'));
        r.dropAfterBytes = 1000;
        return r;
    });
    server.route("/stall", [](const auto&) {
        auto r = TestHTTPServer::Response::text(std::string(1000, 's'));
        r.stallSeconds = 30;
        r.stallAfterBytes = 500;
        return r;
    });
    server.route("/slow", [](const auto&) {
        auto r = TestHTTPServer::Response::text(std::string(4000, 'w'));
        r.bytesPerSecond = 8000;
        return r;
    });
    struct Case {
        const char* path;
        int curlExit;
        const char* written; // bytes curl received
        const char* maxTime; // curl gives up after this
    } cases[] = {
        {"/chunked", 0, "200000", "10"}, {"/nolength", 0, "11", "10"}, {"/drop", 18, "1000", "10"},
        {"/stall", 28, "500", "0.5"},    {"/slow", 0, "4000", "10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = run(std::string("curl -s --max-time ") + c.maxTime + " -o /dev/null -w '%{size_download}' " +
                     server.url(c.path));
        EXPECT_EQ(r.exitCode, c.curlExit);
        EXPECT_EQ(r.output, c.written);
    }
}

TEST_F(TestHTTPServerTest, StopsWhileAClientIsStalled) {
    auto stopped = std::make_unique<TestHTTPServer>();
    stopped->route("/forever", [](const auto&) {
        auto r = TestHTTPServer::Response::text("x");
        r.stallSeconds = 3600;
        return r;
    });
    std::thread client([port = stopped->port()] { rawExchange(port, "GET /forever HTTP/1.1\r\n\r\n"); });
    ASSERT_TRUE(stopped->waitForRequests(1));
    stopped.reset(); // must not wait an hour
    client.join();
}

TEST_F(TestHTTPServerTest, ManyParallelClients) {
    server.serveBody("/p", std::string(50000, 'p'));
    std::vector<std::thread> clients;
    std::atomic<int> good{0};
    for (int i = 0; i < 100; ++i)
        clients.emplace_back([&] {
            std::string a = rawExchange(server.port(), "GET /p HTTP/1.1\r\nConnection: close\r\n\r\n");
            if (a.size() > 50000 && a.compare(a.size() - 50000, 50000, std::string(50000, 'p')) == 0) ++good;
        });
    for (auto& t : clients) t.join();
    EXPECT_EQ(good, 100);
    EXPECT_EQ(server.connectionCount(), 100);
}

} // namespace
