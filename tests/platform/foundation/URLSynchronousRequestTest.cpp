#include <gtest/gtest.h>

#include <thread>

#include "URLConnectionSupport.h"
#include "foundation/HTTPCookieStorage.h"
#include "foundation/RunLoop.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"
#include "support/TestHTTPServer.h"

using namespace urltest;
using ns::URLConnection;
using support::TestHTTPServer;
using Response = support::TestHTTPResponse;

namespace {

struct Result {
    std::optional<ns::Bytes> data;
    Ref<ns::URLResponse> response;
    ns::Error error;
    std::string text() const { return data ? std::string(data->begin(), data->end()) : "(nil)"; }
    int status() const {
        auto http = ns::cast<ns::HTTPURLResponse>(response);
        return http ? http->statusCode() : 0;
    }
};

Result onWorker(const Ref<ns::URLRequest>& request) {
    Result r;
    std::thread worker([&] { r.data = URLConnection::sendSynchronousRequest(request, &r.response, &r.error); });
    worker.join();
    return r;
}

} // namespace

TEST(URLSynchronousRequest, LoadsOnTheCallingThread) {
    support::useRealClock();
    TestHTTPServer server;
    server.serveBody("/a", "body of a");
    server.redirect("/old", "/a", 301);
    server.route("/missing", [](const support::TestHTTPRequest&) { return Response::error(404); });
    server.route("/stall", [](const support::TestHTTPRequest&) {
        Response r = Response::text("late");
        r.stallSeconds = 10;
        return r;
    });
    support::TempDir dir;
    std::string file = dir.write("doc.pdf", "%PDF-1.4");
    struct Case {
        Ref<ns::URLRequest> request;
        std::string text;
        int status;
        std::int64_t error;
    } cases[] = {
        {requestFor(server.url("/a")), "body of a", 200, 0},
        {requestFor(server.url("/old")), "body of a", 200, 0},
        {requestFor(server.url("/missing")), "404 Not Found\n", 404, 0},
        {requestFor(server.url("/stall"), 0.5), "(nil)", 0, ns::URLErrorTimedOut},
        {requestFor("http://127.0.0.1:" + std::to_string(closedPort()) + "/"), "(nil)", 0,
         ns::URLErrorCannotConnectToHost},
        {requestFor("gopher://127.0.0.1/"), "(nil)", 0, ns::URLErrorUnsupportedURL},
        {ns::URLRequest::requestWithURL(ns::URL::fileURLWithPath(file)), "%PDF-1.4", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request->URL()->absoluteString());
        Result r = onWorker(c.request);
        EXPECT_EQ(r.text(), c.text);
        EXPECT_EQ(r.status(), c.status);
        if (c.error) {
            EXPECT_TRUE(r.error.isURLError(c.error)) << r.error.description();
            EXPECT_FALSE(r.response);
        } else {
            ASSERT_TRUE(r.response);
        }
    }
    EXPECT_EQ(onWorker(ns::URLRequest::requestWithURL(ns::URL::fileURLWithPath(file))).response->MIMEType(),
              "application/pdf");
    EXPECT_EQ(onWorker(requestFor(server.url("/old"))).response->URL()->absoluteString(), server.url("/a"));
}

TEST(URLSynchronousRequest, HandlesCookiesAndSendsTheUserAgentItIsGiven) {
    TestHTTPServer server;
    server.route("/set", [](const support::TestHTTPRequest&) {
        return Response::text("ok").header("Set-Cookie", "k=v");
    });
    server.route("/get", [](const support::TestHTTPRequest& req) {
        return Response::text(req.header("Cookie") + "|" + req.header("User-Agent"));
    });
    onWorker(requestFor(server.url("/set")));
    auto request = requestFor(server.url("/get"))->mutableCopy();
    request->setValue("Mozilla/5.0", "User-Agent");
    EXPECT_EQ(onWorker(request).text(), "k=v|Mozilla/5.0");
    EXPECT_EQ(ns::HTTPCookieStorage::sharedHTTPCookieStorage()->cookies().size(), 1u);
}

TEST(URLSynchronousRequest, OnTheMainThreadBlocksWithoutRunningTheMainLoop) {
    TestHTTPServer server;
    server.serveBody("/a", "direct");
    bool blockRan = false;
    ns::RunLoop::main().performBlock([&] { blockRan = true; });
    ns::Error error;
    auto data = URLConnection::sendSynchronousRequest(requestFor(server.url("/a")), nullptr, &error);
    ASSERT_TRUE(data);
    EXPECT_EQ(std::string(data->begin(), data->end()), "direct");
    EXPECT_FALSE(blockRan);
    support::spin();
    EXPECT_TRUE(blockRan);
}
