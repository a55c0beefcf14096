#include "URLConnectionSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/RunLoopHelpers.h"

namespace urltest {

int Recorder::status() const {
    auto http = ns::cast<ns::HTTPURLResponse>(response);
    return http ? http->statusCode() : 0;
}

Ref<ns::URLRequest> Recorder::willSendRequest(const Ref<ns::URLConnection>&, const Ref<ns::URLRequest>& request,
                                              const Ref<ns::URLResponse>& redirectResponse) {
    auto http = ns::cast<ns::HTTPURLResponse>(redirectResponse);
    calls.push_back("willSend " + request->URL()->path() + (http ? " " + std::to_string(http->statusCode()) : ""));
    if (onWillSend) return onWillSend(request, redirectResponse);
    return request;
}

void Recorder::didReceiveResponse(const Ref<ns::URLConnection>& connection, const Ref<ns::URLResponse>& r) {
    response = r;
    calls.push_back("response " + std::to_string(status()));
    if (onResponse) onResponse(connection);
}

void Recorder::didReceiveData(const Ref<ns::URLConnection>& connection, const ns::Bytes& data) {
    if (calls.empty() || calls.back() != "data") calls.push_back("data");
    bytes += std::int64_t(data.size());
    largestChunk = std::max(largestChunk, data.size());
    digest.update(data);
    if (keepBody) body.append(data.begin(), data.end());
    if (onData) onData(connection, data);
}

void Recorder::connectionDidFinishLoading(const Ref<ns::URLConnection>&) {
    calls.push_back("finish");
    finished = true;
}

void Recorder::didFailWithError(const Ref<ns::URLConnection>&, const ns::Error& e) {
    calls.push_back("fail " + std::to_string(e.code()));
    error = e;
}

Ref<ns::CachedURLResponse> Recorder::willCacheResponse(const Ref<ns::URLConnection>&,
                                                       const Ref<ns::CachedURLResponse>& cached) {
    calls.push_back("cache");
    return onCache ? onCache(cached) : cached;
}

void Recorder::didReceiveAuthenticationChallenge(const Ref<ns::URLConnection>& connection,
                                                 const Ref<ns::URLAuthenticationChallenge>& challenge) {
    calls.push_back("challenge " + std::to_string(challenge->previousFailureCount()));
    challenges.push_back(challenge);
    if (onChallenge)
        onChallenge(challenge);
    else
        URLConnectionDelegate::didReceiveAuthenticationChallenge(connection, challenge);
}

Ref<ns::URLRequest> requestFor(const std::string& url, double timeout) {
    return ns::URLRequest::requestWithURL(ns::URL::URLWithString(url), ns::URLRequestReloadIgnoringLocalCacheData,
                                          timeout);
}

bool runUntilDone(const Recorder& r, double seconds) {
    return support::runUntil([&] { return r.done(); }, seconds);
}

int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

} // namespace urltest
