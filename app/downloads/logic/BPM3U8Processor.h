#pragma once
// Fetches an HLS playlist, follows a master playlist down to its first variant
// (at most 10 playlist fetches in all), and rewrites the media playlist so that
// every segment, key and initialisation section names a local file:
// segments become 0.ts, 1.ts, ... (each keeping a media extension), keys
// key0.key, ..., sections init0.mp4, .... References resolve against the URL the
// playlist was finally fetched from (after redirects), as RFC 3986 says.
// Byte-range segments become whole local files of their slice, so their
// "#EXT-X-BYTERANGE" lines go; every other tag stays as it was.
//
// A master whose first variant names audio, video or subtitle groups with
// playlists of their own ("#EXT-X-MEDIA" with a URI) makes a local master: the
// variant becomes "variant.m3u" and each rendition "audio0.m3u", ..., written
// beside the segments ("files" of the result: {"fileName", "text", "URL"}); the
// copy fails when one of them cannot be had, so that none lacks its sound.
#include <cstdint>
#include <map>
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
    // userInfo {"links": [{"URL", "fileName"[, "byteRangeOffset", "byteRangeLength"]}], "m3u8": text
    //           [, "files": [{"fileName", "text", "URL"}]]}
    virtual void m3u8ProcessorReady(BPM3U8Processor&, const ns::Value& userInfo) { (void)userInfo; }
    virtual void m3u8ProcessorError(BPM3U8Processor&, const std::optional<ns::Error>& error) { (void)error; }
};

class BPM3U8Processor : public ns::Object, public ns::URLConnectionDelegate, public BPRedirectLinkResolverDelegate {
public:
    explicit BPM3U8Processor(std::string url) : currentURL_(std::move(url)) {}
    ~BPM3U8Processor() override;

    // An alternate rendition of the chosen variant that has a playlist of its own.
    struct Rendition {
        std::string URL;           // its media playlist, absolute
        std::string type, name;    // "AUDIO", "SUBTITLES" or "VIDEO"; its NAME
        std::string playlistName;  // local: "audio0.m3u", ...
        std::string segmentPrefix; // local segment names: "audio0-0.aac", ...
    };
    // What one playlist text says.
    struct Parsed {
        bool ok = false;
        std::string error;
        bool isMaster = false;
        std::string variantURL;             // master: the first variant, absolute
        std::vector<Rendition> renditions;  // master: those of the first variant's groups
        std::string master;                 // master: the local master text (with renditions only)
        ns::Value::Array links;             // media: the files to fetch, in order
        std::string m3u8;                   // media: the rewritten text
    };
    // Local names shared by the playlists of one copy (keys and sections once).
    struct Naming {
        std::string segmentPrefix;
        std::map<std::string, std::string> keyNames, mapNames;
        int keys = 0, maps = 0;
    };
    static Parsed parse(const std::string& text, const std::string& baseURL, Naming* naming = nullptr);
    // The local name of the chosen variant's playlist beside its renditions'.
    static constexpr const char* kLocalVariantName = "variant.m3u";
    // At most this many files make one copy; at most this many renditions.
    static constexpr int kMaxFiles = 50000;
    static constexpr int kMaxRenditions = 32;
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
    // True when the lines make a master (r says what it holds or why it fails).
    static bool parseMaster(const std::vector<std::string>& lines, const ns::Ref<ns::URL>& base, Parsed& r);
    static void parseMedia(const std::vector<std::string>& lines, const ns::Ref<ns::URL>& base, Naming& naming,
                           Parsed& r);
    void tellDelegateAboutM3U8Done(const ns::Value& userInfo);
    void reportAboutError(const std::string& reason);
    // After the variant: the next rendition's playlist, or the result when all are in.
    void fetchNextRendition();
    void processRenditionContent();
    void finish();

    // The master whose variant is followed, when it has renditions to fetch.
    std::vector<Rendition> renditions_;
    std::string localMaster_;
    // The chosen variant, once its playlist is in.
    std::optional<Parsed> variant_;
    std::string variantURL_;
    std::size_t renditionIndex_ = 0;
    Naming naming_;
    ns::Value::Array files_;
    ns::Value::Array links_;

    BPM3U8ProcessorDelegate* delegate_ = nullptr;
    std::int32_t repeatCount_ = 0;
    std::string currentURL_;
    std::string currentContent_;
    ns::Bytes currentData_;
    int currentStatus_ = 200;
    ns::Ref<ns::URLConnection> currentConnection_;
    ns::Ref<BPRedirectLinkResolver> currentResolver_;
};
