#pragma once
// URL connections (the platform's NSURLConnection): asynchronous loads whose
// delegate callbacks arrive on the run loop the connection is scheduled on, in
// its modes; and synchronous loads for worker threads.
//
// Loads go to the first registered URL protocol class that takes the request
// (URLProtocol.h), else to the built-in loaders: http and https over libcurl
// (driven by the run loop, no network thread), file and data URLs. Redirects are
// handled here, one willSendRequest per hop, so that the delegate sees each and a
// relative Location resolves against the current URL. Requests that handle
// cookies send the shared cookie storage's cookies and store what the server sets.
// HTTP authentication goes through the delegate's challenge calls, with the
// shared credential storage's default credential proposed. A server's redirect
// to a file URL fails (unsupported URL) rather than reading this machine's files.
//
// Timeouts: a load fails with URLErrorTimedOut when no byte went in or out for
// the request's timeoutInterval, measured on Clock::monotonic() — so under the
// virtual clock a stalled load times out when the test moves time past it, and
// a long jump of virtual time times out a load that is still receiving.
//
// Lifetime: a running connection keeps itself and its delegate (strongly) until it
// finishes, fails or is cancelled. After cancel no callback comes, even when
// cancel is called from inside one; the delegate may drop its last reference to
// the connection from inside a callback.
#include <functional>
#include <optional>

#include "foundation/CachedURLResponse.h"
#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/RunLoop.h"
#include "foundation/URLAuthenticationChallenge.h"
#include "foundation/URLRequest.h"
#include "foundation/URLResponse.h"

namespace ns {

class URLConnection;

// User-default key: a PEM file of certificate authorities that HTTPS loads trust
// besides the system's (a private server with its own CA; tests trust theirs).
// Absent or empty: the system's authorities only. Certificates are checked
// (chain and host name) either way.
inline constexpr const char* URLTrustedCertificatesFileKey = "TrovaneTrustedCertificatesFile";

// All optional. The connection is passed so that one delegate can tell several apart.
class URLConnectionDelegate {
public:
    virtual ~URLConnectionDelegate() = default;

    // Before the first request (redirectResponse null) and before each redirect is
    // followed. Return the request to send (the given one or another), or null: at
    // a redirect the redirect response itself is then delivered as the response;
    // before the first request the connection ends without further callbacks.
    virtual Ref<URLRequest> willSendRequest(const Ref<URLConnection>& connection, const Ref<URLRequest>& request,
                                            const Ref<URLResponse>& redirectResponse);
    virtual void didReceiveResponse(const Ref<URLConnection>& connection, const Ref<URLResponse>& response);
    // Body bytes in arrival order, in large chunks.
    virtual void didReceiveData(const Ref<URLConnection>& connection, const Bytes& data);
    virtual void connectionDidFinishLoading(const Ref<URLConnection>& connection);
    virtual void didFailWithError(const Ref<URLConnection>& connection, const Error& error);
    // Before connectionDidFinishLoading, for a response the cache may keep: return
    // what to keep (null keeps nothing).
    virtual Ref<CachedURLResponse> willCacheResponse(const Ref<URLConnection>& connection,
                                                     const Ref<CachedURLResponse>& cachedResponse);

    virtual bool connectionShouldUseCredentialStorage(const Ref<URLConnection>& connection);
    // False lets the connection handle the challenge itself (default handling).
    // Default: every method but server trust and client certificates.
    virtual bool canAuthenticateAgainstProtectionSpace(const Ref<URLConnection>& connection,
                                                       const Ref<URLProtectionSpace>& protectionSpace);
    // Answer through challenge->sender(), now or later, from any thread. Default:
    // the proposed credential on a first attempt, else the 401 response goes on.
    virtual void didReceiveAuthenticationChallenge(const Ref<URLConnection>& connection,
                                                   const Ref<URLAuthenticationChallenge>& challenge);
    virtual void didCancelAuthenticationChallenge(const Ref<URLConnection>& connection,
                                                  const Ref<URLAuthenticationChallenge>& challenge);
};

class URLConnection : public Object {
public:
    // Starts at once, on the current thread's run loop in the default mode. Null
    // when request is null.
    static Ref<URLConnection> connectionWithRequest(const Ref<URLRequest>& request,
                                                    const Ref<URLConnectionDelegate>& delegate);
    // The platform's initWithRequest:delegate:startImmediately:. Not started, it
    // may be scheduled (scheduleInRunLoop) before start.
    static Ref<URLConnection> connectionWithRequest(const Ref<URLRequest>& request,
                                                    const Ref<URLConnectionDelegate>& delegate,
                                                    bool startImmediately);
    // A registered protocol class or a built-in loader takes the request.
    static bool canHandleRequest(const Ref<URLRequest>& request);

    // Loads request on the calling thread and returns the body, or nullopt with
    // error set (HTTP statuses such as 404 are responses, not errors). Redirects are
    // followed, stored credentials answer one challenge, cookies are handled. It
    // blocks the calling thread and never runs the main run loop — but when a URL
    // protocol class takes the request, the calling thread's own run loop runs (in
    // its default mode) until the protocol is done. Meant for worker threads;
    // allowed, though blocking, on the main thread.
    static std::optional<Bytes> sendSynchronousRequest(const Ref<URLRequest>& request, Ref<URLResponse>* response,
                                                       Error* error);

    // The platform's sendAsynchronousRequest:queue:completionHandler: on the
    // calling thread's run loop: one call with the response and the body, or with
    // the error (body nullopt). Nothing is cached. False when it could not start
    // (no call follows).
    using AsynchronousCompletion =
        std::function<void(const Ref<URLResponse>& response, std::optional<Bytes> body, const Error& error)>;
    static bool sendAsynchronousRequest(const Ref<URLRequest>& request, AsynchronousCompletion completion);

    // Before start: the loop (one per connection) and the modes whose passes deliver
    // the callbacks. Unscheduled, a started connection uses the current thread's
    // run loop in the default mode.
    void scheduleInRunLoop(RunLoop& runLoop, const RunLoopMode& mode);
    void unscheduleFromRunLoop(RunLoop& runLoop, const RunLoopMode& mode);
    // Starts loading (once; callbacks begin on a later pass). Any thread.
    void start();
    // Stops loading for good; no callback after it. Any thread.
    void cancel();

    const Ref<URLRequest>& originalRequest() const { return original_; }
    // The request now being loaded (after willSendRequest and redirects).
    Ref<URLRequest> currentRequest() const;

    struct Impl;
    struct Token {};
    URLConnection(Token, Ref<URLRequest> request, Ref<URLConnectionDelegate> delegate);
    ~URLConnection() override;

private:
    Ref<URLRequest> original_;
    std::shared_ptr<Impl> impl_;
};

} // namespace ns
