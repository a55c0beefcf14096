#pragma once
// Helpers of the URL connection tests: a delegate that records what it hears.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Digest.h"
#include "foundation/URLConnection.h"

namespace urltest {

using ns::Ref;

class Recorder : public ns::URLConnectionDelegate {
public:
    // "response 200", "data", "finish", "fail -1005", "redirect /b 302", ...
    std::vector<std::string> calls;
    Ref<ns::URLResponse> response;
    std::string body;
    bool keepBody = true;
    ns::Digest digest{ns::Digest::Algorithm::SHA1};
    std::int64_t bytes = 0;
    std::size_t largestChunk = 0;
    std::optional<ns::Error> error;
    bool finished = false;
    std::vector<Ref<ns::URLAuthenticationChallenge>> challenges;

    std::function<Ref<ns::URLRequest>(const Ref<ns::URLRequest>&, const Ref<ns::URLResponse>&)> onWillSend;
    std::function<void(const Ref<ns::URLConnection>&, const ns::Bytes&)> onData;
    std::function<void(const Ref<ns::URLConnection>&)> onResponse;
    std::function<void(const Ref<ns::URLAuthenticationChallenge>&)> onChallenge;
    std::function<Ref<ns::CachedURLResponse>(const Ref<ns::CachedURLResponse>&)> onCache;

    bool done() const { return finished || error.has_value(); }
    int status() const;

    Ref<ns::URLRequest> willSendRequest(const Ref<ns::URLConnection>& connection, const Ref<ns::URLRequest>& request,
                                        const Ref<ns::URLResponse>& redirectResponse) override;
    void didReceiveResponse(const Ref<ns::URLConnection>& connection, const Ref<ns::URLResponse>& response) override;
    void didReceiveData(const Ref<ns::URLConnection>& connection, const ns::Bytes& data) override;
    void connectionDidFinishLoading(const Ref<ns::URLConnection>& connection) override;
    void didFailWithError(const Ref<ns::URLConnection>& connection, const ns::Error& error) override;
    Ref<ns::CachedURLResponse> willCacheResponse(const Ref<ns::URLConnection>& connection,
                                                 const Ref<ns::CachedURLResponse>& cached) override;
    void didReceiveAuthenticationChallenge(const Ref<ns::URLConnection>& connection,
                                           const Ref<ns::URLAuthenticationChallenge>& challenge) override;
};

Ref<ns::URLRequest> requestFor(const std::string& url, double timeout = 20);
// Runs the main loop until the recorder is done.
bool runUntilDone(const Recorder& r, double seconds = 30);
// A port on 127.0.0.1 that nothing listens on.
int closedPort();

// Bytes of the big-download cases: TROVANE_BIG_TEST_MB when set, else 200 MB
// (32 MB under the address sanitizer, where every byte costs many times more).
std::int64_t bigTestBytes();

// A TLS peer on 127.0.0.1: a self-signed certificate for the given subject
// alternative name (an "IP:..." or "DNS:..." entry) made with openssl in dir, and
// openssl s_server answering with dir's files (HTTP/1.0, no length, close).
// available() is false when openssl is missing or will not start.
class TLSPeer {
public:
    TLSPeer(const std::string& dir, const std::string& altName = "IP:127.0.0.1");
    ~TLSPeer();
    TLSPeer(const TLSPeer&) = delete;
    TLSPeer& operator=(const TLSPeer&) = delete;

    bool available() const { return port_ > 0; }
    int port() const { return port_; }
    // The certificate, which is its own authority.
    const std::string& certificateFile() const { return cert_; }
    std::string url(const std::string& path) const;

private:
    std::string cert_;
    int pid_ = -1;
    int port_ = 0;
};

} // namespace urltest
