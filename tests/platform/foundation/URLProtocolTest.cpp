#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "URLConnectionSupport.h"
#include "foundation/Digest.h"
#include "foundation/URLProtocol.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"
#include "support/TestHTTPServer.h"

using namespace urltest;
using ns::Bytes;
using ns::URLConnection;
using ns::URLProtocol;
using ns::URLRequest;
using support::TestHTTPServer;

namespace {

constexpr const char* kMark = "X-Test-Cache";

// Keeps a copy of every page it loads under /lyrics/ and answers from that copy
// when the network fails. Its own requests carry kMark so that it never takes them.
class DiskCacheProtocol : public URLProtocol, public ns::URLConnectionDelegate {
public:
    static std::string folder;

    using URLProtocol::URLProtocol;

    static bool canInitWithRequest(const Ref<URLRequest>& request) {
        if (request->hasHTTPHeaderField(kMark)) return false;
        return request->URL()->path().rfind("/lyrics/", 0) == 0;
    }
    static Ref<URLRequest> canonicalRequestForRequest(const Ref<URLRequest>& request) { return request; }
    static std::string cachePath(const Ref<ns::URL>& url) {
        return folder + "/MediaLyrics_" + ns::Digest::md5Hex(url->absoluteString());
    }

    void startLoading() override {
        auto marked = request()->mutableCopy();
        marked->setValue("", kMark);
        connection_ = URLConnection::connectionWithRequest(marked, self<DiskCacheProtocol>());
    }
    void stopLoading() override {
        if (connection_) connection_->cancel();
        connection_.reset();
    }

    void didReceiveResponse(const Ref<URLConnection>&, const Ref<ns::URLResponse>& response) override {
        client()->didReceiveResponse(*this, response, ns::URLCacheStorageNotAllowed);
    }
    void didReceiveData(const Ref<URLConnection>&, const Bytes& data) override {
        data_.insert(data_.end(), data.begin(), data.end());
        client()->didLoadData(*this, data);
    }
    void connectionDidFinishLoading(const Ref<URLConnection>&) override {
        connection_.reset();
        client()->URLProtocolDidFinishLoading(*this);
        std::ofstream(cachePath(request()->URL()), std::ios::binary)
            .write(reinterpret_cast<const char*>(data_.data()), std::streamsize(data_.size()));
    }
    void didFailWithError(const Ref<URLConnection>&, const ns::Error& error) override {
        connection_.reset();
        std::ifstream in(cachePath(request()->URL()), std::ios::binary);
        if (!in) {
            client()->didFailWithError(*this, error);
            return;
        }
        std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ns::HTTPHeaderFields fields{{"Content-Type", "text/html"}, {"Content-Length", std::to_string(body.size())}};
        client()->didReceiveResponse(*this,
                                     ns::make<ns::HTTPURLResponse>(request()->URL(), 200, "HTTP/1.1", fields),
                                     ns::URLCacheStorageNotAllowed);
        client()->didLoadData(*this, Bytes(body.begin(), body.end()));
        client()->URLProtocolDidFinishLoading(*this);
    }

private:
    Ref<URLConnection> connection_;
    Bytes data_;
};
std::string DiskCacheProtocol::folder;

// Sends every request for /moved to /target.
class MovingProtocol : public URLProtocol {
public:
    static std::string target;
    using URLProtocol::URLProtocol;
    static bool canInitWithRequest(const Ref<URLRequest>& request) { return request->URL()->path() == "/moved"; }
    static Ref<URLRequest> canonicalRequestForRequest(const Ref<URLRequest>& request) { return request; }
    void startLoading() override {
        auto next = URLRequest::requestWithURL(ns::URL::URLWithString(target));
        ns::HTTPHeaderFields fields{{"Location", target}};
        client()->wasRedirectedToRequest(
            *this, next, ns::make<ns::HTTPURLResponse>(request()->URL(), 301, "HTTP/1.1", fields));
    }
    void stopLoading() override { stopped = true; }
    static bool stopped;
};
std::string MovingProtocol::target;
bool MovingProtocol::stopped = false;

class URLProtocolTest : public ::testing::Test {
protected:
    void SetUp() override { DiskCacheProtocol::folder = dir.path(); }
    support::TempDir dir;
};

} // namespace

TEST_F(URLProtocolTest, AnswersFromDiskWhenTheNetworkIsUnreachable) {
    ASSERT_TRUE(URLProtocol::registerClass<DiskCacheProtocol>());
    auto url = ns::URL::URLWithString("http://127.0.0.1:" + std::to_string(closedPort()) + "/lyrics/song");
    std::ofstream(DiskCacheProtocol::cachePath(url)) << "<p>stored lyrics</p>";

    auto r = ns::make<Recorder>();
    URLConnection::connectionWithRequest(URLRequest::requestWithURL(url), r);
    ASSERT_TRUE(runUntilDone(*r));
    EXPECT_EQ(r->calls, (std::vector<std::string>{"willSend /lyrics/song", "response 200", "data", "finish"}));
    EXPECT_EQ(r->body, "<p>stored lyrics</p>");
    EXPECT_EQ(r->response->MIMEType(), "text/html");
}

TEST_F(URLProtocolTest, MarkedRequestsOfTheProtocolGoToTheNetworkAndFillTheCache) {
    ASSERT_TRUE(URLProtocol::registerClass<DiskCacheProtocol>());
    Ref<ns::URL> url;
    {
        TestHTTPServer server;
        server.serveBody("/lyrics/song", "<p>live lyrics</p>", "text/html");
        url = ns::URL::URLWithString(server.url("/lyrics/song"));
        auto r = ns::make<Recorder>();
        URLConnection::connectionWithRequest(URLRequest::requestWithURL(url), r);
        ASSERT_TRUE(runUntilDone(*r));
        EXPECT_EQ(r->body, "<p>live lyrics</p>");
        // One request only, and it was the protocol's own (marked) one.
        ASSERT_EQ(server.requestCount(), 1u);
        EXPECT_TRUE(server.requests()[0].hasHeader(kMark));
    }
    // The server is gone: the same page comes from the copy the protocol kept.
    auto offline = ns::make<Recorder>();
    URLConnection::connectionWithRequest(URLRequest::requestWithURL(url), offline);
    ASSERT_TRUE(runUntilDone(*offline));
    EXPECT_EQ(offline->body, "<p>live lyrics</p>");

    // Other paths are not the protocol's.
    auto other = ns::make<Recorder>();
    URLConnection::connectionWithRequest(URLRequest::requestWithURL(ns::URL::URLWithString(
                                             "http://127.0.0.1:" + std::to_string(closedPort()) + "/other")),
                                         other);
    ASSERT_TRUE(runUntilDone(*other));
    ASSERT_TRUE(other->error);
    EXPECT_TRUE(other->error->isURLError(ns::URLErrorCannotConnectToHost));
}

TEST_F(URLProtocolTest, SynchronousRequestsOnAWorkerThreadGoThroughTheProtocol) {
    ASSERT_TRUE(URLProtocol::registerClass<DiskCacheProtocol>());
    auto url = ns::URL::URLWithString("http://127.0.0.1:" + std::to_string(closedPort()) + "/lyrics/offline");
    std::ofstream(DiskCacheProtocol::cachePath(url)) << "from disk";
    std::optional<Bytes> data;
    Ref<ns::URLResponse> response;
    ns::Error error;
    std::thread worker([&] { data = URLConnection::sendSynchronousRequest(URLRequest::requestWithURL(url), &response, &error); });
    worker.join();
    ASSERT_TRUE(data) << error.description();
    EXPECT_EQ(std::string(data->begin(), data->end()), "from disk");
    EXPECT_EQ(ns::cast<ns::HTTPURLResponse>(response)->statusCode(), 200);
}

TEST_F(URLProtocolTest, ARedirectReportedByAProtocolGoesThroughWillSendRequest) {
    TestHTTPServer server;
    server.serveBody("/target", "landed");
    MovingProtocol::target = server.url("/target");
    MovingProtocol::stopped = false;
    ASSERT_TRUE(URLProtocol::registerClass<MovingProtocol>());
    auto r = ns::make<Recorder>();
    URLConnection::connectionWithRequest(requestFor(server.url("/moved")), r);
    ASSERT_TRUE(runUntilDone(*r));
    EXPECT_EQ(r->calls, (std::vector<std::string>{"willSend /moved", "willSend /target 301", "response 200", "data",
                                                  "cache", "finish"}));
    EXPECT_EQ(r->body, "landed");
    EXPECT_TRUE(MovingProtocol::stopped);
    EXPECT_EQ(server.requestsFor("/moved").size(), 0u);
}

TEST_F(URLProtocolTest, RegistryOrderAndMarks) {
    EXPECT_TRUE(URLProtocol::registerClass<DiskCacheProtocol>());
    EXPECT_FALSE(URLProtocol::registerClass<DiskCacheProtocol>());
    EXPECT_TRUE(URLProtocol::registerClass<MovingProtocol>());
    auto classes = URLProtocol::registeredClasses();
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_EQ(classes[0]->type(), std::type_index(typeid(MovingProtocol)));

    auto request = requestFor("http://h/lyrics/x");
    EXPECT_TRUE(URLProtocol::classForRequest(request));
    auto marked = request->mutableCopy();
    marked->setValue("", kMark);
    EXPECT_FALSE(URLProtocol::classForRequest(marked));

    URLProtocol::setProperty(ns::Value(true), "handled", *marked);
    EXPECT_TRUE(URLProtocol::propertyForKey("handled", *marked).asBool());
    EXPECT_TRUE(URLProtocol::propertyForKey("handled", *marked->copy()).asBool());
    URLProtocol::removePropertyForKey("handled", *marked);
    EXPECT_TRUE(URLProtocol::propertyForKey("handled", *marked).isNull());

    URLProtocol::unregisterClass<DiskCacheProtocol>();
    EXPECT_FALSE(URLProtocol::classForRequest(request));
    EXPECT_EQ(URLProtocol::registeredClasses().size(), 1u);
}
