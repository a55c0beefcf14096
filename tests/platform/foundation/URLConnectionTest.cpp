#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "URLConnectionSupport.h"
#include "foundation/Clock.h"
#include "foundation/CurlTransferPrivate.h"
#include "foundation/HTTPCookieStorage.h"
#include "foundation/RunLoop.h"
#include "foundation/URLCache.h"
#include "foundation/UserDefaults.h"
#include "support/Gzip.h"
#include "support/PatternFile.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"
#include "support/TestHTTPServer.h"

using namespace urltest;
using ns::Bytes;
using ns::URLConnection;
using support::TestHTTPServer;
using Response = support::TestHTTPResponse;

namespace {

using support::gzipped;
using support::writePatternFile;

std::string hexOf(ns::Digest& d) { return d.finishHex(); }

} // namespace

TEST(URLConnection, DownloadsALargeFileByteIdentical) {
    support::TempDir dir;
    const std::int64_t size = bigTestBytes() + 12345;
    std::string path = dir.file("big.bin");
    std::string expected = writePatternFile(path, size);
    TestHTTPServer server;
    server.serveFile("/big.bin", path);

    auto r = ns::make<Recorder>();
    r->keepBody = false;
    auto connection = URLConnection::connectionWithRequest(requestFor(server.url("/big.bin")), r);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(runUntilDone(*r, 120));
    EXPECT_EQ(r->calls, (std::vector<std::string>{"willSend /big.bin", "response 200", "data", "finish"}));
    EXPECT_EQ(r->response->expectedContentLength(), size);
    EXPECT_EQ(r->bytes, size);
    EXPECT_EQ(hexOf(r->digest), expected);
    // Data come in big chunks, not in socket-sized pieces.
    EXPECT_GE(r->largestChunk, 64u * 1024);
}

TEST(URLConnection, ResumesWithARangeRequest) {
    support::TempDir dir;
    std::string path = dir.file("file.mp4");
    writePatternFile(path, 300000);
    std::ifstream in(path, std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TestHTTPServer server;
    server.serveFile("/file.mp4", path);
    // A server that ignores Range answers 200 with the whole body; the caller must be able to tell.
    server.route("/ignores.mp4", [&](const support::TestHTTPRequest&) {
        return Response::text(whole, "video/mp4");
    });
    struct Case {
        const char* path;
        int status;
        std::int64_t length;
        std::string body;
        const char* contentRange;
    } cases[] = {
        {"/file.mp4", 206, 300000 - 1000, whole.substr(1000), "bytes 1000-299999/300000"},
        {"/ignores.mp4", 200, 300000, whole, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto request = requestFor(server.url(c.path))->mutableCopy();
        request->setValue("bytes=1000-", "Range");
        auto r = ns::make<Recorder>();
        URLConnection::connectionWithRequest(request, r);
        ASSERT_TRUE(runUntilDone(*r));
        ASSERT_TRUE(r->finished);
        EXPECT_EQ(r->status(), c.status);
        EXPECT_EQ(r->response->expectedContentLength(), c.length);
        EXPECT_EQ(r->response->MIMEType(), "video/mp4");
        EXPECT_EQ(ns::cast<ns::HTTPURLResponse>(r->response)->valueForHTTPHeaderField("Content-Range"),
                  c.contentRange);
        EXPECT_TRUE(r->body == c.body);
        EXPECT_EQ(server.requests().back().header("Range"), "bytes=1000-");
    }
}

TEST(URLConnection, ErrorStatusesArriveAsResponses) {
    TestHTTPServer server;
    for (int status : {404, 500, 403}) {
        SCOPED_TRACE(status);
        std::string path = "/status" + std::to_string(status);
        server.route(path, [status](const support::TestHTTPRequest&) { return Response::error(status); });
        auto r = ns::make<Recorder>();
        URLConnection::connectionWithRequest(requestFor(server.url(path)), r);
        ASSERT_TRUE(runUntilDone(*r));
        EXPECT_TRUE(r->finished);
        EXPECT_EQ(r->status(), status);
        EXPECT_EQ(r->calls.back(), "finish");
        EXPECT_FALSE(r->body.empty());
    }
}

TEST(URLConnection, AnAsynchronousRequestAnswersOnceWithTheBodyOrTheError) {
    TestHTTPServer server;
    server.serveBody("/a", "alpha");
    server.route("/gone", [](const support::TestHTTPRequest&) { return Response::error(410); });
    struct Answer {
        int calls = 0;
        int status = 0;
        std::optional<ns::Bytes> body;
        ns::Error error;
    };
    auto send = [](const std::string& url) {
        auto answer = std::make_shared<Answer>();
        bool started = URLConnection::sendAsynchronousRequest(
            requestFor(url), [answer](const ns::Ref<ns::URLResponse>& r, std::optional<ns::Bytes> body, const ns::Error& e) {
                ++answer->calls;
                if (auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(r)) answer->status = http->statusCode();
                answer->body = std::move(body);
                answer->error = e;
            });
        EXPECT_TRUE(started);
        EXPECT_TRUE(support::runUntil([&] { return answer->calls > 0; }));
        support::spin();
        return answer;
    };
    auto ok = send(server.url("/a"));
    EXPECT_EQ(ok->calls, 1);
    EXPECT_EQ(ok->status, 200);
    ASSERT_TRUE(ok->body);
    EXPECT_EQ(std::string(ok->body->begin(), ok->body->end()), "alpha");
    auto gone = send(server.url("/gone"));
    EXPECT_EQ(gone->status, 410);
    EXPECT_TRUE(gone->body);
    auto refused = send("http://127.0.0.1:" + std::to_string(closedPort()) + "/x");
    EXPECT_EQ(refused->calls, 1);
    EXPECT_FALSE(refused->body);
    EXPECT_TRUE(refused->error.isURLError(ns::URLErrorCannotConnectToHost));
}

TEST(URLConnection, TransportFailuresCarryURLErrorCodes) {
    TestHTTPServer server;
    server.route("/drop", [](const support::TestHTTPRequest&) {
        Response r = Response::text(std::string(100000, 'x'));
        r.dropAfterBytes = 5000;
        return r;
    });
    server.route("/drop-chunked", [](const support::TestHTTPRequest&) {
        Response r = Response::text(std::string(100000, 'x'));
        r.chunked = true;
        r.dropAfterBytes = 70000;
        return r;
    });
    struct Case {
        std::string url;
        std::int64_t code;
        bool responseFirst;
    } cases[] = {
        {server.url("/drop"), ns::URLErrorNetworkConnectionLost, true},
        {server.url("/drop-chunked"), ns::URLErrorNetworkConnectionLost, true},
        {"http://127.0.0.1:" + std::to_string(closedPort()) + "/x", ns::URLErrorCannotConnectToHost, false},
        {"gopher://127.0.0.1/x", ns::URLErrorUnsupportedURL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto r = ns::make<Recorder>();
        URLConnection::connectionWithRequest(requestFor(c.url), r);
        ASSERT_TRUE(runUntilDone(*r));
        ASSERT_TRUE(r->error);
        EXPECT_TRUE(r->error->isURLError(c.code)) << r->error->description();
        EXPECT_EQ(r->error->userInfo()[ns::URLErrorFailingURLStringErrorKey].asString(), c.url);
        EXPECT_EQ(r->response != nullptr, c.responseFirst);
        EXPECT_EQ(r->calls.back(), "fail " + std::to_string(c.code));
    }
}

TEST(URLConnection, AStallPastTheTimeoutFailsByTheVirtualClock) {
    ns::Clock::setVirtual(true);
    TestHTTPServer server;
    // The server's stalls are real time; the destructor cuts them short.
    server.route("/stall-body", [](const support::TestHTTPRequest&) {
        Response r = Response::text(std::string(100000, 'x'));
        r.stallAfterBytes = 1000;
        r.stallSeconds = 60;
        return r;
    });
    server.route("/stall-head", [](const support::TestHTTPRequest&) {
        Response r = Response::text("late");
        r.stallSeconds = 60;
        return r;
    });
    struct Case {
        const char* path;
        std::int64_t bytesFirst;
    } cases[] = {{"/stall-body", 1000}, {"/stall-head", 0}};
    std::size_t seen = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = ns::make<Recorder>();
        URLConnection::connectionWithRequest(requestFor(server.url(c.path), 30), r);
        ++seen;
        ASSERT_TRUE(support::runUntil([&] { return server.requestCount() >= seen && r->bytes >= c.bytesFirst; }));
        // Just short of the interval nothing happens; past it the load fails.
        support::advance(29);
        EXPECT_FALSE(r->done());
        support::advance(2);
        ASSERT_TRUE(runUntilDone(*r, 5));
        ASSERT_TRUE(r->error);
        EXPECT_TRUE(r->error->isURLError(ns::URLErrorTimedOut)) << r->error->description();
        EXPECT_EQ(r->error->userInfo()[ns::URLErrorFailingURLStringErrorKey].asString(), server.url(c.path));
        EXPECT_EQ(r->response != nullptr, c.bytesFirst > 0);
        EXPECT_EQ(r->bytes, c.bytesFirst);
    }
}

TEST(URLConnection, DataKeepTheTimeoutFromExpiring) {
    ns::Clock::setVirtual(true);
    TestHTTPServer server;
    server.route("/trickle", [](const support::TestHTTPRequest&) {
        Response r = Response::text(std::string(40000, 't'));
        r.bytesPerSecond = 100000;
        return r;
    });
    auto r = ns::make<Recorder>();
    URLConnection::connectionWithRequest(requestFor(server.url("/trickle"), 10), r);
    // Nine virtual seconds between deliveries, many times over: never ten without a byte.
    std::int64_t last = 0;
    int advances = 0;
    while (!r->done()) {
        ASSERT_TRUE(support::runUntil([&] { return r->bytes > last || r->done(); }));
        if (r->done()) break;
        last = r->bytes;
        support::advance(9);
        ++advances;
    }
    EXPECT_TRUE(r->finished) << (r->error ? r->error->description() : "");
    EXPECT_GE(advances, 3);
    EXPECT_EQ(r->bytes, 40000);
}

TEST(URLConnection, MapsCurlErrorsToURLErrorCodes) {
    struct Case {
        CURLcode curl;
        const char* detail;
        std::int64_t code;
    } cases[] = {
        {CURLE_COULDNT_RESOLVE_HOST, "", ns::URLErrorCannotFindHost},
        {CURLE_COULDNT_CONNECT, "", ns::URLErrorCannotConnectToHost},
        {CURLE_OPERATION_TIMEDOUT, "", ns::URLErrorTimedOut},
        {CURLE_PARTIAL_FILE, "", ns::URLErrorNetworkConnectionLost},
        {CURLE_RECV_ERROR, "", ns::URLErrorNetworkConnectionLost},
        {CURLE_GOT_NOTHING, "", ns::URLErrorNetworkConnectionLost},
        {CURLE_TOO_MANY_REDIRECTS, "", ns::URLErrorHTTPTooManyRedirects},
        {CURLE_UNSUPPORTED_PROTOCOL, "", ns::URLErrorUnsupportedURL},
        {CURLE_URL_MALFORMAT, "", ns::URLErrorBadURL},
        {CURLE_SSL_CONNECT_ERROR, "", ns::URLErrorSecureConnectionFailed},
        {CURLE_PEER_FAILED_VERIFICATION, "SSL certificate problem: self-signed certificate",
         ns::URLErrorServerCertificateUntrusted},
        {CURLE_PEER_FAILED_VERIFICATION, "SSL certificate problem: certificate has expired",
         ns::URLErrorServerCertificateHasBadDate},
    };
    auto url = ns::URL::URLWithString("https://example.test/x");
    for (const auto& c : cases) {
        SCOPED_TRACE(curl_easy_strerror(c.curl));
        ns::Error e = ns::CurlTransfer::errorForCode(c.curl, c.detail, url);
        EXPECT_TRUE(e.isURLError(c.code)) << e.description();
        EXPECT_EQ(e.userInfo()[ns::URLErrorFailingURLStringErrorKey].asString(), "https://example.test/x");
    }
}

TEST(URLConnection, CancelInsideACallbackStopsEveryLaterCallback) {
    TestHTTPServer server;
    server.route("/slow", [](const support::TestHTTPRequest&) {
        Response r = Response::text(std::string(2 * 1024 * 1024, 'x'));
        r.bytesPerSecond = 4 * 1024 * 1024;
        return r;
    });
    server.redirect("/hop", "/slow", 302);
    server.serveBody("/fence", "f");
    enum Where { FirstRequest, Redirect, Response, Data };
    struct Case {
        Where where;
        const char* path;
        std::vector<std::string> calls;
        std::size_t slowRequests;
    } cases[] = {
        {FirstRequest, "/slow", {"willSend /slow"}, 0},
        {Redirect, "/hop", {"willSend /hop", "willSend /slow 302"}, 0},
        {Response, "/slow", {"willSend /slow", "response 200"}, 1},
        {Data, "/slow", {"willSend /slow", "response 200", "data"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.calls.back());
        server.clearRequests();
        auto r = ns::make<Recorder>();
        Ref<URLConnection> connection;
        int cancels = 0;
        // The delegate cancels and lets go of its connection from inside the callback.
        auto cancel = [&](const Ref<URLConnection>& conn) {
            ++cancels;
            conn->cancel();
            connection.reset();
        };
        r->onWillSend = [&, where = c.where](const Ref<ns::URLRequest>& request, const Ref<ns::URLResponse>& redirect) {
            if ((where == FirstRequest && !redirect) || (where == Redirect && redirect)) cancel(connection);
            return request;
        };
        if (c.where == Response) r->onResponse = cancel;
        if (c.where == Data) r->onData = [&](const Ref<URLConnection>& conn, const Bytes&) { cancel(conn); };
        connection = URLConnection::connectionWithRequest(requestFor(server.url(c.path)), r);
        ASSERT_TRUE(support::runUntil([&] { return cancels > 0; }, 20));
        // Whatever was on its way is handled before another load gets through the loop.
        auto fence = ns::make<Recorder>();
        URLConnection::connectionWithRequest(requestFor(server.url("/fence")), fence);
        ASSERT_TRUE(runUntilDone(*fence));
        support::runFor(0.2);
        EXPECT_EQ(cancels, 1);
        EXPECT_EQ(r->calls, c.calls);
        EXPECT_FALSE(r->done());
        EXPECT_EQ(server.requestsFor("/slow").size(), c.slowRequests);
    }
}

TEST(URLConnection, CancelBeforeAnyCallback) {
    TestHTTPServer server;
    server.serveBody("/a", "hello");
    auto r = ns::make<Recorder>();
    auto connection = URLConnection::connectionWithRequest(requestFor(server.url("/a")), r);
    connection->cancel();
    support::runFor(0.3);
    EXPECT_TRUE(r->calls.empty());
}

TEST(URLConnection, FollowsAbsoluteAndRelativeRedirectsThroughWillSendRequest) {
    TestHTTPServer server;
    server.redirect("/start", server.url("/x/middle"), 302);
    server.redirect("/x/middle", "../end?q=1", 301);
    server.serveBody("/end", "arrived", "text/html; charset=utf-8");
    auto r = ns::make<Recorder>();
    auto connection = URLConnection::connectionWithRequest(requestFor(server.url("/start")), r);
    ASSERT_TRUE(runUntilDone(*r));
    EXPECT_EQ(r->calls, (std::vector<std::string>{"willSend /start", "willSend /x/middle 302",
                                                  "willSend /end 301", "response 200", "data", "cache",
                                                  "finish"}));
    EXPECT_EQ(r->body, "arrived");
    EXPECT_EQ(r->response->URL()->absoluteString(), server.url("/end?q=1"));
    EXPECT_EQ(r->response->textEncodingName(), "utf-8");
    EXPECT_EQ(connection->currentRequest()->URL()->absoluteString(), server.url("/end?q=1"));
    EXPECT_EQ(connection->originalRequest()->URL()->absoluteString(), server.url("/start"));
}

TEST(URLConnection, RedirectNotFollowedDeliversTheRedirectResponse) {
    TestHTTPServer server;
    server.redirect("/start", "/elsewhere", 302);
    auto r = ns::make<Recorder>();
    r->onWillSend = [](const Ref<ns::URLRequest>& request, const Ref<ns::URLResponse>& redirect) {
        return redirect ? nullptr : request;
    };
    URLConnection::connectionWithRequest(requestFor(server.url("/start")), r);
    ASSERT_TRUE(runUntilDone(*r));
    EXPECT_EQ(r->calls, (std::vector<std::string>{"willSend /start", "willSend /elsewhere 302", "response 302",
                                                  "data", "finish"}));
    EXPECT_EQ(ns::cast<ns::HTTPURLResponse>(r->response)->valueForHTTPHeaderField("location"), "/elsewhere");
    EXPECT_EQ(r->body, "Redirecting to /elsewhere\n");
    EXPECT_EQ(server.requestsFor("/elsewhere").size(), 0u);
}

TEST(URLConnection, RedirectLoopsEndWithTooManyRedirects) {
    TestHTTPServer server;
    server.redirect("/loop", "/loop", 302);
    auto r = ns::make<Recorder>();
    URLConnection::connectionWithRequest(requestFor(server.url("/loop")), r);
    ASSERT_TRUE(runUntilDone(*r));
    ASSERT_TRUE(r->error);
    EXPECT_TRUE(r->error->isURLError(ns::URLErrorHTTPTooManyRedirects));
}

TEST(URLConnection, SeeOtherTurnsAPostIntoAGet) {
    TestHTTPServer server;
    server.redirect("/form", "/result", 303);
    server.serveBody("/result", "ok");
    auto request = requestFor(server.url("/form"))->mutableCopy();
    request->setHTTPMethod("POST");
    request->setHTTPBody(std::string("a=1&b=2"));
    auto r = ns::make<Recorder>();
    URLConnection::connectionWithRequest(request, r);
    ASSERT_TRUE(runUntilDone(*r));
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].body, "a=1&b=2");
    EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(seen[1].method, "GET");
    EXPECT_EQ(seen[1].body, "");
}

TEST(URLConnection, SendsMethodHeadersAndBody) {
    TestHTTPServer server;
    server.route("/echo", [](const support::TestHTTPRequest& req) {
        return Response::text(req.method + " " + req.header("X-Custom") + " " + req.body);
    });
    auto request = requestFor(server.url("/echo"))->mutableCopy();
    request->setHTTPMethod("PUT");
    request->setValue("one", "x-custom");
    request->setValue("Mozilla/5.0", "User-Agent");
    // Neither a value nor a name can add a line to the message.
    request->setValue("v\r\nInjected: value", "X-Value");
    request->setValue("v", "X-Name\r\nInjected");
    request->setHTTPBody(std::string("payload"));
    auto r = ns::make<Recorder>();
    URLConnection::connectionWithRequest(request, r);
    ASSERT_TRUE(runUntilDone(*r));
    EXPECT_EQ(r->body, "PUT one payload");
    auto seen = server.requests()[0];
    EXPECT_EQ(seen.header("User-Agent"), "Mozilla/5.0");
    EXPECT_EQ(seen.header("X-Value"), "vInjected: value");
    EXPECT_FALSE(seen.hasHeader("Injected"));
    EXPECT_FALSE(seen.hasHeader("X-Name"));
}

TEST(URLConnection, AServerCannotRedirectToALocalFile) {
    support::TempDir dir;
    std::string secret = dir.write("secret.txt", "local secret");
    TestHTTPServer server;
    server.redirect("/sneaky", ns::URL::fileURLWithPath(secret)->absoluteString(), 302);
    auto r = ns::make<Recorder>();
    URLConnection::connectionWithRequest(requestFor(server.url("/sneaky")), r);
    ASSERT_TRUE(runUntilDone(*r));
    ASSERT_TRUE(r->error);
    EXPECT_TRUE(r->error->isURLError(ns::URLErrorUnsupportedURL)) << r->error->description();
    EXPECT_EQ(r->calls, (std::vector<std::string>{"willSend /sneaky", "fail -1002"}));

    ns::Error error;
    std::optional<Bytes> body;
    std::thread worker([&] { body = URLConnection::sendSynchronousRequest(requestFor(server.url("/sneaky")), nullptr, &error); });
    worker.join();
    EXPECT_FALSE(body);
    EXPECT_TRUE(error.isURLError(ns::URLErrorUnsupportedURL)) << error.description();
}

TEST(URLConnection, DecodesGzipAndReportsUnknownLengths) {
    TestHTTPServer server;
    std::string text(50000, 'z');
    server.route("/gz", [&](const support::TestHTTPRequest& req) {
        Response r = Response::text(gzipped(text));
        r.header("Content-Encoding", "gzip");
        r.chunked = true;
        r.header("X-Accept", req.header("Accept-Encoding"));
        return r;
    });
    auto r = ns::make<Recorder>();
    URLConnection::connectionWithRequest(requestFor(server.url("/gz")), r);
    ASSERT_TRUE(runUntilDone(*r));
    EXPECT_EQ(r->body, text);
    EXPECT_EQ(r->response->expectedContentLength(), -1);
    EXPECT_NE(server.requests()[0].header("Accept-Encoding").find("gzip"), std::string::npos);
}

TEST(URLConnection, ABodyWithoutALengthEndsWhenTheServerCloses) {
    TestHTTPServer server;
    std::string text(300000, 'n');
    server.route("/nolength", [&](const support::TestHTTPRequest&) {
        Response r = Response::text(text);
        r.omitContentLength = true;
        return r;
    });
    auto r = ns::make<Recorder>();
    URLConnection::connectionWithRequest(requestFor(server.url("/nolength")), r);
    ASSERT_TRUE(runUntilDone(*r));
    EXPECT_TRUE(r->finished);
    EXPECT_EQ(r->response->expectedContentLength(), -1);
    EXPECT_TRUE(r->body == text);
}

TEST(URLConnection, ReusesKeptAliveConnections) {
    TestHTTPServer server;
    server.serveBody("/a", "first");
    server.serveBody("/b", "second");
    for (const char* path : {"/a", "/b", "/a"}) {
        auto r = ns::make<Recorder>();
        URLConnection::connectionWithRequest(requestFor(server.url(path)), r);
        ASSERT_TRUE(runUntilDone(*r));
        ASSERT_TRUE(r->finished);
    }
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(server.connectionCount(), 1);
}

TEST(URLConnection, DeliversOnlyInItsRunLoopModes) {
    support::useRealClock();
    TestHTTPServer server;
    server.serveBody("/a", "hello");
    auto r = ns::make<Recorder>();
    auto connection = URLConnection::connectionWithRequest(requestFor(server.url("/a")), r, false);
    connection->scheduleInRunLoop(ns::RunLoop::main(), ns::DefaultRunLoopMode);
    connection->start();
    // The run loop tracks a drag: the load may go on, the delegate hears nothing.
    auto until = ns::Date::sinceNow(0.5);
    while (ns::Date::now() < until) ns::RunLoop::main().runMode(ns::TrackingRunLoopMode, until);
    EXPECT_TRUE(r->calls.empty());
    ASSERT_TRUE(runUntilDone(*r));
    EXPECT_EQ(r->body, "hello");
}

TEST(URLConnection, ReadingPausesWhileItsModeDoesNotRun) {
    support::useRealClock();
    support::TempDir dir;
    const std::int64_t size = 32LL * 1024 * 1024;
    std::string path = dir.file("big.bin");
    std::string expected = writePatternFile(path, size);
    TestHTTPServer server;
    server.serveFile("/big.bin", path);
    auto r = ns::make<Recorder>();
    r->keepBody = false;
    URLConnection::connectionWithRequest(requestFor(server.url("/big.bin")), r);
    ASSERT_TRUE(support::runUntil([&] { return r->bytes > 0; }));
    // While the loop tracks a drag, the transfer reads one batch and then waits
    // instead of piling the whole body up in memory.
    auto until = ns::Date::sinceNow(0.3);
    while (ns::Date::now() < until) ns::RunLoop::main().runMode(ns::TrackingRunLoopMode, until);
    ASSERT_TRUE(runUntilDone(*r, 60));
    EXPECT_TRUE(r->finished);
    EXPECT_EQ(hexOf(r->digest), expected);
    // What the transfer already holds when the pause takes effect comes on top; on a
    // loaded machine that is a few megabytes, still far from the 32 MB body.
    EXPECT_LE(r->largestChunk, ns::CurlTransfer::kPauseAt + 4 * 1024 * 1024);
}

TEST(URLConnection, RunsOnAWorkerThreadsRunLoop) {
    TestHTTPServer server;
    server.serveBody("/a", "from a worker");
    auto r = ns::make<Recorder>();
    std::thread::id callbackThread;
    r->onResponse = [&](const Ref<URLConnection>&) { callbackThread = std::this_thread::get_id(); };
    std::thread::id workerThread;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        workerThread = std::this_thread::get_id();
        auto connection = URLConnection::connectionWithRequest(requestFor(server.url("/a")), r);
        auto& loop = ns::RunLoop::current();
        auto deadline = ns::Date::sinceNow(20);
        while (!r->done() && ns::Date::now() < deadline) loop.runMode(ns::DefaultRunLoopMode, ns::Date::sinceNow(0.1));
        done = true;
    });
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_TRUE(r->finished);
    EXPECT_EQ(r->body, "from a worker");
    EXPECT_EQ(callbackThread, workerThread);
}

TEST(URLConnection, CookiesRoundTripThroughAFileJar) {
    support::TempDir dir;
    std::string jarPath = dir.file("Caches/BrowserCookies/Admin.cookies");
    ns::HTTPCookieStorage::setSharedHTTPCookieStorage(ns::HTTPCookieStorage::storageWithFile(jarPath));
    TestHTTPServer server;
    server.route("/login", [](const support::TestHTTPRequest&) {
        Response r = Response::text("welcome");
        r.header("Set-Cookie", "sid=abc123; Max-Age=3600; Path=/; HttpOnly");
        r.header("Set-Cookie", "tmp=1");
        return r;
    });
    server.route("/page", [](const support::TestHTTPRequest& req) { return Response::text(req.header("Cookie")); });

    auto r1 = ns::make<Recorder>();
    URLConnection::connectionWithRequest(requestFor(server.url("/login")), r1);
    ASSERT_TRUE(runUntilDone(*r1));
    auto r2 = ns::make<Recorder>();
    URLConnection::connectionWithRequest(requestFor(server.url("/page")), r2);
    ASSERT_TRUE(runUntilDone(*r2));
    EXPECT_EQ(r2->body, "sid=abc123; tmp=1");

    auto noCookies = requestFor(server.url("/page"))->mutableCopy();
    noCookies->setHTTPShouldHandleCookies(false);
    auto r3 = ns::make<Recorder>();
    URLConnection::connectionWithRequest(noCookies, r3);
    ASSERT_TRUE(runUntilDone(*r3));
    EXPECT_EQ(r3->body, "");

    // A later run of the program: the persistent cookie is back, the session one is not.
    auto reopened = ns::HTTPCookieStorage::storageWithFile(jarPath);
    auto cookies = reopened->cookiesForURL(ns::URL::URLWithString(server.url("/page")));
    ASSERT_EQ(cookies.size(), 1u);
    EXPECT_EQ(cookies[0]->name(), "sid");
    EXPECT_TRUE(cookies[0]->isHTTPOnly());
}

TEST(URLConnection, LoadsFileAndDataURLs) {
    support::TempDir dir;
    std::string path = dir.write("song.mp3", std::string(700000, 'm'));
    struct Case {
        Ref<ns::URL> url;
        std::string mime;
        std::size_t size;
        std::int64_t code;
    } cases[] = {
        {ns::URL::fileURLWithPath(path), "audio/mpeg", 700000, 0},
        {ns::URL::fileURLWithPath(dir.file("missing.txt")), "", 0, ns::URLErrorFileDoesNotExist},
        {ns::URL::URLWithString("data:text/plain;base64,SGVsbG8sIFdvcmxkIQ=="), "text/plain", 13, 0},
        {ns::URL::URLWithString("data:,A%20brief%20note"), "text/plain", 12, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url->absoluteString());
        auto r = ns::make<Recorder>();
        URLConnection::connectionWithRequest(ns::URLRequest::requestWithURL(c.url), r);
        ASSERT_TRUE(runUntilDone(*r));
        if (c.code) {
            ASSERT_TRUE(r->error);
            EXPECT_TRUE(r->error->isURLError(c.code));
            continue;
        }
        ASSERT_TRUE(r->finished);
        EXPECT_EQ(r->response->MIMEType(), c.mime);
        EXPECT_EQ(r->response->expectedContentLength(), std::int64_t(c.size));
        EXPECT_EQ(r->body.size(), c.size);
    }
}

TEST(URLConnection, CachesWhatTheDelegateLetsThrough) {
    TestHTTPServer server;
    server.serveBody("/cached", "cache me");
    server.route("/nostore", [](const support::TestHTTPRequest&) {
        return Response::text("private").header("Cache-Control", "no-store");
    });
    auto first = ns::make<Recorder>();
    URLConnection::connectionWithRequest(requestFor(server.url("/cached")), first);
    ASSERT_TRUE(runUntilDone(*first));
    EXPECT_EQ(first->calls, (std::vector<std::string>{"willSend /cached", "response 200", "data", "cache", "finish"}));

    auto cachedRequest = requestFor(server.url("/cached"))->mutableCopy();
    cachedRequest->setCachePolicy(ns::URLRequestReturnCacheDataElseLoad);
    auto second = ns::make<Recorder>();
    URLConnection::connectionWithRequest(cachedRequest, second);
    ASSERT_TRUE(runUntilDone(*second));
    EXPECT_EQ(second->body, "cache me");
    EXPECT_EQ(server.requestCount(), 1u);

    // A body that arrives in several pieces is cached whole.
    std::string pieces;
    for (int i = 0; pieces.size() < 100000; ++i) pieces += std::to_string(i) + ",";
    server.route("/pieces", [pieces](const support::TestHTTPRequest&) {
        auto r = Response::text(pieces);
        r.stallAfterBytes = 30000;
        r.stallSeconds = 0.1;
        return r;
    });
    auto split = ns::make<Recorder>();
    int deliveries = 0;
    split->onData = [&](const Ref<ns::URLConnection>&, const ns::Bytes&) { ++deliveries; };
    URLConnection::connectionWithRequest(requestFor(server.url("/pieces")), split);
    ASSERT_TRUE(runUntilDone(*split));
    EXPECT_GE(deliveries, 2);
    auto piecesRequest = requestFor(server.url("/pieces"))->mutableCopy();
    piecesRequest->setCachePolicy(ns::URLRequestReturnCacheDataDontLoad);
    auto fromCache = ns::make<Recorder>();
    URLConnection::connectionWithRequest(piecesRequest, fromCache);
    ASSERT_TRUE(runUntilDone(*fromCache));
    EXPECT_EQ(fromCache->body, pieces);

    auto refuse = ns::make<Recorder>();
    refuse->onCache = [](const Ref<ns::CachedURLResponse>&) { return nullptr; };
    URLConnection::connectionWithRequest(requestFor(server.url("/nostore")), refuse);
    ASSERT_TRUE(runUntilDone(*refuse));
    EXPECT_EQ(refuse->calls.back(), "finish");
    EXPECT_EQ(std::count(refuse->calls.begin(), refuse->calls.end(), "cache"), 0);

    auto offline = requestFor(server.url("/never-loaded"))->mutableCopy();
    offline->setCachePolicy(ns::URLRequestReturnCacheDataDontLoad);
    auto missing = ns::make<Recorder>();
    URLConnection::connectionWithRequest(offline, missing);
    ASSERT_TRUE(runUntilDone(*missing));
    ASSERT_TRUE(missing->error);
    EXPECT_TRUE(missing->error->isURLError(ns::URLErrorResourceUnavailable));
}

TEST(URLConnection, NullRequestsAndUnstartedConnections) {
    EXPECT_FALSE(URLConnection::connectionWithRequest(nullptr, ns::make<Recorder>()));
    EXPECT_TRUE(URLConnection::canHandleRequest(requestFor("https://h/x")));
    EXPECT_FALSE(URLConnection::canHandleRequest(requestFor("gopher://h/x")));
    TestHTTPServer server;
    server.serveBody("/a", "x");
    auto r = ns::make<Recorder>();
    auto connection = URLConnection::connectionWithRequest(requestFor(server.url("/a")), r, false);
    support::runFor(0.2);
    EXPECT_TRUE(r->calls.empty());
    EXPECT_EQ(server.requestCount(), 0u);
    connection->start();
    ASSERT_TRUE(runUntilDone(*r));
}

TEST(URLConnection, HTTPSChecksCertificatesAndTrustsTheSetting) {
    support::TempDir dir;
    dir.write("page.txt", "over tls");
    TLSPeer peer(dir.path());
    if (!peer.available()) GTEST_SKIP() << "openssl s_server is not available";
    support::TempDir otherDir;
    otherDir.write("page.txt", "elsewhere");
    TLSPeer wrongName(otherDir.path(), "DNS:elsewhere.test");
    if (!wrongName.available()) GTEST_SKIP() << "openssl s_server is not available";
    auto defaults = ns::UserDefaults::standardUserDefaults();

    struct Case {
        std::string trusted; // the setting
        std::string url;
        std::int64_t code; // 0: loads
    } cases[] = {
        // A self-signed certificate is refused by default,
        {"", peer.url("/page.txt"), ns::URLErrorServerCertificateUntrusted},
        // accepted once the setting trusts it,
        {peer.certificateFile(), peer.url("/page.txt"), 0},
        // and a trusted certificate for another host name is still refused.
        {wrongName.certificateFile(), wrongName.url("/page.txt"), ns::URLErrorServerCertificateUntrusted},
        // Trusting one authority does not trust others.
        {wrongName.certificateFile(), peer.url("/page.txt"), ns::URLErrorServerCertificateUntrusted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url + " trusting " + c.trusted);
        if (c.trusted.empty())
            defaults->removeObjectForKey(ns::URLTrustedCertificatesFileKey);
        else
            defaults->setObject(ns::Value(c.trusted), ns::URLTrustedCertificatesFileKey);
        auto r = ns::make<Recorder>();
        URLConnection::connectionWithRequest(requestFor(c.url), r);
        ASSERT_TRUE(runUntilDone(*r));
        ns::Error syncError;
        Ref<ns::URLResponse> syncResponse;
        std::optional<Bytes> syncBody;
        std::thread worker([&] { syncBody = URLConnection::sendSynchronousRequest(requestFor(c.url), &syncResponse, &syncError); });
        worker.join();
        if (c.code) {
            ASSERT_TRUE(r->error);
            EXPECT_TRUE(r->error->isURLError(c.code)) << r->error->description();
            EXPECT_FALSE(r->response);
            EXPECT_FALSE(syncBody);
            EXPECT_TRUE(syncError.isURLError(c.code)) << syncError.description();
        } else {
            ASSERT_TRUE(r->finished) << (r->error ? r->error->description() : "");
            EXPECT_EQ(r->status(), 200);
            EXPECT_EQ(r->body, "over tls");
            ASSERT_TRUE(syncBody) << syncError.description();
            EXPECT_EQ(std::string(syncBody->begin(), syncBody->end()), "over tls");
        }
    }
}
