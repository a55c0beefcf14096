#pragma once
// One request to the search-suggestion service. At most one is current in the
// process: a newer request, a nil text or cancelPreviousSuggest makes the
// earlier answer unwanted. The fetch and parse run on a thread of their own;
// the answer is delivered on the main thread, and only while the request is
// still current and its receiver still alive.
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Object.h"
#include "foundation/XMLParser.h"

// The suggestion service's address (scheme and host, no path): a setting.
inline constexpr const char* BPSearchSuggestURLKey = "BPSearchSuggestURL";
// The web search page's address (scheme and host): a setting.
inline constexpr const char* BPWebSearchURLKey = "BPWebSearchURL";

class GoogleSuggest : public ns::Object, public ns::XMLParserDelegate {
public:
    using Method = std::function<void(const std::vector<std::string>&)>;

    // The receiver is held weakly; method runs only while it lives.
    static void googleSuggestForString(const std::optional<std::string>& text, const ns::Weak<ns::Object>& target,
                                       Method method);
    static void cancelPreviousSuggest();
    // The request in flight, if any (tests).
    static ns::Ref<GoogleSuggest> current();

    GoogleSuggest(std::string text, ns::Weak<ns::Object> target, Method method);

    bool isNeed() const { return isNeed_; }
    void setIsNeed(bool on) { isNeed_ = on; }
    const std::string& searchText() const { return searchText_; }

    // Fetches, parses and hands the answer to the main thread.
    void reloadDataWithUrl();
    void didStartElement(ns::XMLParser& parser, const std::string& elementName, const std::string& namespaceURI,
                         const std::string& qualifiedName, const Attributes& attributes) override;

    // What of a typed text may be sent: nothing for an address that carries a
    // login, an address without its query, any other text as it is.
    static std::optional<std::string> sendableText(const std::string& text);
    // The service's address for a text (the text escaped as a query value).
    static std::string suggestURLString(const std::string& text);
    // The web search page for a text.
    static std::string webSearchURLString(const std::string& text);
    // A configured address on another host than this one's loopback is upgraded to https.
    static std::string secureServiceURL(const std::string& configured);

private:
    std::atomic<bool> isNeed_{true};
    std::string searchText_;
    ns::Weak<ns::Object> delegate_;
    Method method_;
    std::vector<std::string> googleData_;
};
