#pragma once
// One lyrics query against the lyrics wiki: the XML interface gives the page
// address, the page id and the excerpt; in pirate mode the page itself is fetched
// and the lyrics are cut out of it. Main thread only; the result goes to the
// target's callback on a later run-loop pass.
#include <cstdint>
#include <functional>
#include <string>

#include "foundation/Object.h"
#include "foundation/URLConnection.h"
#include "foundation/Value.h"
#include "foundation/XMLParser.h"

class ZeltoMediaLyricsLoaderOperation;

// Keys of a query's result dictionary.
inline constexpr const char* ZeltoMediaLyricsLoaderTitleKey = "ZeltoMediaLyricsLoaderTitleKey";
inline constexpr const char* ZeltoMediaLyricsLoaderArtistKey = "ZeltoMediaLyricsLoaderArtistKey";
inline constexpr const char* ZeltoMediaLyricsLoaderLyricsPageURLKey = "ZeltoMediaLyricsLoaderLyricsPageURLKey";
inline constexpr const char* ZeltoMediaLyricsLoaderLegalLyricsKey = "ZeltoMediaLyricsLoaderLegalLyricsKey";
inline constexpr const char* ZeltoMediaLyricsLoaderLyricsKey = "ZeltoMediaLyricsLoaderLyricsKey";
inline constexpr const char* ZeltoMediaLyricsLoaderWebPageArchivePathKey =
    "ZeltoMediaLyricsLoaderWebPageArchivePathKey";

class ZeltoMediaLyricsLoaderOperationDelegate {
public:
    virtual ~ZeltoMediaLyricsLoaderOperationDelegate() = default;
    virtual void lyricsOperationDidCompleted(const ns::Ref<ZeltoMediaLyricsLoaderOperation>& operation) = 0;
};

class ZeltoMediaLyricsLoaderOperation : public ns::Object,
                                        public ns::URLConnectionDelegate,
                                        public ns::XMLParserDelegate {
public:
    enum State : std::int32_t { kDefault = 0, kLoadingXML = 1, kLoadingPage = 2 };
    using Selector = std::function<void(const ns::Value& result)>;

    // Answers above these sizes are dropped as broken.
    static constexpr std::size_t kMaxXMLSize = 1 << 20;
    static constexpr std::size_t kMaxPageSize = 8 << 20;
    static constexpr double kTimeout = 3.0;

    ZeltoMediaLyricsLoaderOperation(std::string title, std::string artist);
    static ns::Ref<ZeltoMediaLyricsLoaderOperation> initWithTitle(const std::string& title, const std::string& artist);

    void start();
    void cancel();
    bool isCancelled() const;

    bool pirateMode() const { return pirateMode_; }
    void setPirateMode(bool on) { pirateMode_ = on; }
    ns::Weak<ZeltoMediaLyricsLoaderOperationDelegate> delegate() const { return delegate_; }
    void setDelegate(ns::Weak<ZeltoMediaLyricsLoaderOperationDelegate> d) { delegate_ = std::move(d); }
    const ns::Ref<ns::URLConnection>& connection() const { return connection_; }
    // A new connection (or none) cancels the one under way.
    void setConnection(ns::Ref<ns::URLConnection> c);
    std::int32_t state() const { return state_; }
    ns::Ref<ns::Object> target() const { return target_.lock(); }
    const Selector& selector() const { return selector_; }
    void setTarget(const ns::Ref<ns::Object>& target, Selector selector);
    const std::string& title() const { return title_; }
    const std::string& artist() const { return artist_; }
    const std::string& pageUrl() const { return pageUrl_; }
    const std::string& lyrics() const { return lyrics_; }
    const std::string& legalLyrics() const { return legalLyrics_; }

    // Kept for callers of the old page archiving; it archives nothing.
    static bool archiveWebView(const ns::Ref<ns::Object>& webView, const std::string& path);

    // The cut-out lyrics of a page ("" when the page lacks them).
    static std::string lyricsInPage(const std::string& page);

    // --- URL connection ---
    void didReceiveResponse(const ns::Ref<ns::URLConnection>& connection,
                            const ns::Ref<ns::URLResponse>& response) override;
    void didReceiveData(const ns::Ref<ns::URLConnection>& connection, const ns::Bytes& data) override;
    void connectionDidFinishLoading(const ns::Ref<ns::URLConnection>& connection) override;
    void didFailWithError(const ns::Ref<ns::URLConnection>& connection, const ns::Error& error) override;

    // --- XML parser ---
    void didStartElement(ns::XMLParser&, const std::string& elementName, const std::string&, const std::string&,
                         const Attributes&) override;
    void didEndElement(ns::XMLParser&, const std::string&, const std::string&, const std::string&) override;
    void foundCharacters(ns::XMLParser&, const std::string& string) override;

private:
    bool load(const std::string& url, State state);
    void finishXML();
    void finishPage();
    void fail();
    void _notify();

    ns::Bytes data_;
    bool readyForURL_ = false, pageIdIsValid_ = false, readyForPageId_ = false, readyForLegalLyrics_ = false;
    bool pirateMode_ = false;
    ns::Weak<ZeltoMediaLyricsLoaderOperationDelegate> delegate_;
    ns::Ref<ns::URLConnection> connection_;
    std::int32_t state_ = kDefault;
    ns::Weak<ns::Object> target_;
    Selector selector_;
    std::string title_, artist_, pageUrl_, lyrics_, legalLyrics_;
    bool havePageUrl_ = false;
    // The text node being read for the url or page_id element (one node may come in pieces).
    enum class Field { None, URL, PageId } field_ = Field::None;
    std::string pageIdText_;
    void endField();
    // The answer of the current request was not a 2xx, or grew too large.
    bool badAnswer_ = false;
    bool delivered_ = false;
};
