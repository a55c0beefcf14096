#pragma once
// URL protocol classes (the platform's NSURLProtocol): loaders that every URL
// connection and synchronous request consults before the network. A class side
// (URLProtocolClass: canInitWithRequest, canonicalRequestForRequest and the
// factory, the platform's class methods) is registered; the connection makes one
// protocol object per load, calls startLoading and stopLoading on the thread of
// its run loop, and hears back through the client.
//
//   class MyCache : public ns::URLProtocol {
//   public:
//       using URLProtocol::URLProtocol;
//       static bool canInitWithRequest(const Ref<URLRequest>& r);
//       static Ref<URLRequest> canonicalRequestForRequest(const Ref<URLRequest>& r) { return r; }
//       void startLoading() override;
//       void stopLoading() override;
//   };
//   ns::URLProtocol::registerClass<MyCache>();
//
// A protocol that issues requests of its own marks them (setProperty, or a header)
// so that its canInitWithRequest declines them.
#include <functional>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

#include "foundation/CachedURLResponse.h"
#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/URLAuthenticationChallenge.h"
#include "foundation/URLRequest.h"
#include "foundation/URLResponse.h"

namespace ns {

class URLProtocol;

// What a protocol object reports to (the connection's side). Callable from any
// thread; the connection takes each report on its own run loop, in order.
class URLProtocolClient {
public:
    virtual ~URLProtocolClient() = default;
    virtual void wasRedirectedToRequest(URLProtocol& protocol, const Ref<URLRequest>& request,
                                        const Ref<URLResponse>& redirectResponse) = 0;
    virtual void cachedResponseIsValid(URLProtocol& protocol, const Ref<CachedURLResponse>& cachedResponse) = 0;
    virtual void didReceiveResponse(URLProtocol& protocol, const Ref<URLResponse>& response,
                                    URLCacheStoragePolicy policy) = 0;
    virtual void didLoadData(URLProtocol& protocol, const Bytes& data) = 0;
    virtual void URLProtocolDidFinishLoading(URLProtocol& protocol) = 0;
    virtual void didFailWithError(URLProtocol& protocol, const Error& error) = 0;
    virtual void didReceiveAuthenticationChallenge(URLProtocol& protocol,
                                                   const Ref<URLAuthenticationChallenge>& challenge) = 0;
    virtual void didCancelAuthenticationChallenge(URLProtocol& protocol,
                                                  const Ref<URLAuthenticationChallenge>& challenge) = 0;
};

// The class side of a protocol.
class URLProtocolClass {
public:
    virtual ~URLProtocolClass() = default;
    virtual bool canInitWithRequest(const Ref<URLRequest>& request) = 0;
    virtual Ref<URLRequest> canonicalRequestForRequest(const Ref<URLRequest>& request) { return request; }
    // The platform's initWithRequest:cachedResponse:client:.
    virtual Ref<URLProtocol> protocolWithRequest(const Ref<URLRequest>& request,
                                                 const Ref<CachedURLResponse>& cachedResponse,
                                                 const Ref<URLProtocolClient>& client) = 0;
    // Which C++ class it stands for (unregisterClass<T> finds it by this).
    virtual std::type_index type() const = 0;
};

class URLProtocol : public Object {
public:
    URLProtocol(Ref<URLRequest> request, Ref<CachedURLResponse> cachedResponse, Ref<URLProtocolClient> client);

    const Ref<URLRequest>& request() const { return request_; }
    const Ref<CachedURLResponse>& cachedResponse() const { return cachedResponse_; }
    const Ref<URLProtocolClient>& client() const { return client_; }

    virtual void startLoading() = 0;
    virtual void stopLoading() = 0;

    // The platform's requestIsCacheEquivalent:toRequest: (same URL).
    static bool requestIsCacheEquivalent(const Ref<URLRequest>& a, const Ref<URLRequest>& b);

    // Registration: the class registered last is asked first. False when it was
    // registered already.
    static bool registerClass(const Ref<URLProtocolClass>& protocolClass);
    static void unregisterClass(const Ref<URLProtocolClass>& protocolClass);
    template <class P> static bool registerClass();
    template <class P> static void unregisterClass() { unregisterType(typeid(P)); }
    static std::vector<Ref<URLProtocolClass>> registeredClasses();
    // The first registered class that takes request, or null.
    static Ref<URLProtocolClass> classForRequest(const Ref<URLRequest>& request);
    // Drops every registration (tests).
    static void unregisterAll();

    // Marks on requests.
    static Value propertyForKey(const std::string& key, const URLRequest& request);
    static void setProperty(const Value& value, const std::string& key, MutableURLRequest& request);
    static void removePropertyForKey(const std::string& key, MutableURLRequest& request);

private:
    static void unregisterType(std::type_index type);

    Ref<URLRequest> request_;
    Ref<CachedURLResponse> cachedResponse_;
    Ref<URLProtocolClient> client_;
};

// The class side of a URLProtocol subclass P that has the static members
// canInitWithRequest and (optionally) canonicalRequestForRequest.
template <class P> class URLProtocolClassOf : public URLProtocolClass {
public:
    bool canInitWithRequest(const Ref<URLRequest>& request) override { return P::canInitWithRequest(request); }
    Ref<URLRequest> canonicalRequestForRequest(const Ref<URLRequest>& request) override {
        return P::canonicalRequestForRequest(request);
    }
    Ref<URLProtocol> protocolWithRequest(const Ref<URLRequest>& request, const Ref<CachedURLResponse>& cachedResponse,
                                         const Ref<URLProtocolClient>& client) override {
        return make<P>(request, cachedResponse, client);
    }
    std::type_index type() const override { return typeid(P); }
};

template <class P> bool URLProtocol::registerClass() { return registerClass(make<URLProtocolClassOf<P>>()); }

} // namespace ns
