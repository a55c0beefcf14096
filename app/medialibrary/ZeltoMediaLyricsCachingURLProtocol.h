#pragma once
// Keeps a disk copy of every lyrics page that is loaded and answers from it when
// the page's host cannot be reached, so that lyrics seen once stay readable
// offline. Register it with ns::URLProtocol::registerClass and add a mask that
// matches the pages' addresses.
#include <mutex>
#include <set>
#include <string>

#include "foundation/Coding.h"
#include "foundation/URLConnection.h"
#include "foundation/URLProtocol.h"

// What one cache file holds: the page's body and its response.
class ZeltoMediaWbCachedData : public ns::Object, public ns::Coding {
public:
    static constexpr const char* kClassName = "ZeltoMediaWbCachedData";
    static void registerClass();

    const ns::Bytes& data() const { return data_; }
    void setData(ns::Bytes d) { data_ = std::move(d); }
    const ns::Ref<ns::HTTPURLResponse>& response() const { return response_; }
    void setResponse(ns::Ref<ns::HTTPURLResponse> r) { response_ = std::move(r); }

    void encodeWithCoder(ns::KeyedArchiver& coder) const override;
    void initWithCoder(ns::KeyedUnarchiver& coder) override;

private:
    ns::Bytes data_;
    ns::Ref<ns::HTTPURLResponse> response_;
};

// The header the protocol puts on its own requests, so that it never takes them again.
inline constexpr const char* ZeltoMediaLyricsCacheMarkHeader = "X-ZMLCache";

class ZeltoMediaLyricsCachingURLProtocol : public ns::URLProtocol, public ns::URLConnectionDelegate {
public:
    // Pages above this size are passed on but not kept.
    static constexpr std::size_t kMaxCachedSize = 8 << 20;

    ZeltoMediaLyricsCachingURLProtocol(const ns::Ref<ns::URLRequest>& request,
                                       const ns::Ref<ns::CachedURLResponse>& cachedResponse,
                                       const ns::Ref<ns::URLProtocolClient>& client);

    // Regular-expression texts, matched case-insensitively anywhere in the URL.
    static void addURLRegularExpressionMask(const std::string& mask);
    static void removeAllURLRegularExpressionMasks();
    // The mask of every page on the configured lyrics wiki's host.
    static std::string lyricsWikiMask();
    static bool canInitWithRequest(const ns::Ref<ns::URLRequest>& request);
    static ns::Ref<ns::URLRequest> canonicalRequestForRequest(const ns::Ref<ns::URLRequest>& request) {
        return request;
    }
    // "MediaLyrics_" and the MD5 of the address, in the Caches folder: no part of
    // the address itself reaches the file system.
    static std::string cachePathForURL(const ns::Ref<ns::URL>& url);
    static std::string cachePathForRequest(const ns::Ref<ns::URLRequest>& request);
    static void removeCacheForURL(const ns::Ref<ns::URL>& url);

    // The request as sent: a copy carrying the mark.
    const ns::Ref<ns::URLRequest>& markedRequest() const { return request_; }

    void startLoading() override;
    void stopLoading() override;

    void didReceiveResponse(const ns::Ref<ns::URLConnection>& connection,
                            const ns::Ref<ns::URLResponse>& response) override;
    void didReceiveData(const ns::Ref<ns::URLConnection>& connection, const ns::Bytes& data) override;
    void connectionDidFinishLoading(const ns::Ref<ns::URLConnection>& connection) override;
    void didFailWithError(const ns::Ref<ns::URLConnection>& connection, const ns::Error& error) override;

private:
    bool serveFromCache();

    ns::Ref<ns::URLRequest> request_;
    ns::Ref<ns::URLConnection> connection_;
    ns::Bytes data_;
    ns::Ref<ns::URLResponse> response_;
    bool tooLarge_ = false;
};
