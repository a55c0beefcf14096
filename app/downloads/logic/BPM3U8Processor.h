#pragma once
// Fetches an HLS playlist, follows a master playlist down to its first variant
// (at most 10 playlist fetches in all), and rewrites the media playlist so that
// every segment, key and initialisation section names a local file:
// segments become 0.ts, 1.ts, ... (each keeping a media extension), keys
// key0.key, ..., sections init0.mp4, .... References resolve against the URL the
// playlist was finally fetched from (after redirects), as RFC 3986 says.
// Byte-range segments become whole local files of their slice, so their
// "#EXT-X-BYTERANGE" lines go; every other tag stays as it was.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "downloads/logic/BPRedirectLinkResolver.h"
#include "foundation/Error.h"
#include "foundation/Object.h"
#include "foundation/URLConnection.h"
#include "foundation/Value.h"

class BPM3U8Processor;

class BPM3U8ProcessorDelegate {
public:
    virtual ~BPM3U8ProcessorDelegate() = default;
    // userInfo {"links": [{"URL", "fileName"[, "byteRangeOffset", "byteRangeLength"]}], "m3u8": text}
    virtual void m3u8ProcessorReady(BPM3U8Processor&, const ns::Value& userInfo) { (void)userInfo; }
    virtual void m3u8ProcessorError(BPM3U8Processor&, const std::optional<ns::Error>& error) { (void)error; }
};

class BPM3U8Processor : public ns::Object, public ns::URLConnectionDelegate, public BPRedirectLinkResolverDelegate {
public:
    explicit BPM3U8Processor(std::string url) : currentURL_(std::move(url)) {}
    ~BPM3U8Processor() override;

    // What one playlist text says.
    struct Parsed {
        bool ok = false;
        std::string error;
        bool isMaster = false;
        std::string variantURL; // master: the first variant, absolute
        ns::Value::Array links; // media: the files to fetch, in order
        std::string m3u8;       // media: the rewritten text
    };
    static Parsed parse(const std::string& text, const std::string& baseURL);
    // The path extension of a URL text; nullopt when it is no URL.
    static std::optional<std::string> pathExtensionForURL(const std::string& url);

    void process();
    void processURL();
    void processContent();
    void stop();

    // Not retained: the download detaches itself before it drops the processor.
    void setDelegate(BPM3U8ProcessorDelegate* d) { delegate_ = d; }
    BPM3U8ProcessorDelegate* delegate() const { return delegate_; }
    std::int32_t repeatCount() const { return repeatCount_; }
    const std::string& currentURL() const { return currentURL_; }
    const std::string& currentContent() const { return currentContent_; }

    static constexpr int kMaxPlaylistFetches = 10;

    void redirectResolverReady(BPRedirectLinkResolver& resolver) override;
    void redirectResolverError(BPRedirectLinkResolver& resolver) override;

    void didReceiveResponse(const ns::Ref<ns::URLConnection>& connection, const ns::Ref<ns::URLResponse>& response) override;
    void didReceiveData(const ns::Ref<ns::URLConnection>& connection, const ns::Bytes& data) override;
    void connectionDidFinishLoading(const ns::Ref<ns::URLConnection>& connection) override;
    void didFailWithError(const ns::Ref<ns::URLConnection>& connection, const ns::Error& error) override;
    ns::Ref<ns::URLRequest> willSendRequest(const ns::Ref<ns::URLConnection>& connection,
                                            const ns::Ref<ns::URLRequest>& request,
                                            const ns::Ref<ns::URLResponse>& redirectResponse) override;
    ns::Ref<ns::CachedURLResponse> willCacheResponse(const ns::Ref<ns::URLConnection>&,
                                                     const ns::Ref<ns::CachedURLResponse>&) override {
        return nullptr;
    }

private:
    void tellDelegateAboutM3U8Done(const ns::Value& userInfo);
    void reportAboutError(const std::string& reason);

    BPM3U8ProcessorDelegate* delegate_ = nullptr;
    std::int32_t repeatCount_ = 0;
    std::string currentURL_;
    std::string currentContent_;
    ns::Bytes currentData_;
    int currentStatus_ = 200;
    ns::Ref<ns::URLConnection> currentConnection_;
    ns::Ref<BPRedirectLinkResolver> currentResolver_;
};
