#include "medialibrary/ZeltoMediaLyricsLoaderOperation.h"

#include "core/BPUtils.h"
#include "foundation/ASCII.h"
#include "foundation/Assert.h"
#include "foundation/Dispatch.h"
#include "foundation/Perform.h"
#include "foundation/PercentEscapes.h"
#include "foundation/RegularExpression.h"
#include "foundation/Strings.h"
#include "foundation/URLRequest.h"
#include "foundation/URLResponse.h"
#include "medialibrary/ZeltoMediaServiceHosts.h"

namespace {

int effectivePort(const ns::URL& url) {
    if (url.port()) return *url.port();
    return ns::ascii::equalsIgnoringCase(url.scheme(), "https") ? 443 : 80;
}

// The page address comes from the answer; only pages of the lyrics service itself
// are fetched and kept, so an answer cannot send the player's web view elsewhere.
bool isOnLyricsService(const std::string& address) {
    auto url = ns::URL::URLWithString(address);
    auto service = ns::URL::URLWithString(ZeltoMediaServiceHosts::lyricsWikiURL());
    if (!BPUtils::isWebURL(url) || !service || url->host().empty()) return false;
    if (!ns::ascii::equalsIgnoringCase(url->host(), service->host())) return false;
    // A service given with its own port keeps to it; otherwise either web port will do.
    return !service->port() || effectivePort(*url) == effectivePort(*service);
}

} // namespace

ZeltoMediaLyricsLoaderOperation::ZeltoMediaLyricsLoaderOperation(std::string title, std::string artist)
    : title_(std::move(title)), artist_(std::move(artist)) {}

ns::Ref<ZeltoMediaLyricsLoaderOperation> ZeltoMediaLyricsLoaderOperation::initWithTitle(const std::string& title,
                                                                                       const std::string& artist) {
    return ns::make<ZeltoMediaLyricsLoaderOperation>(title, artist);
}

void ZeltoMediaLyricsLoaderOperation::setConnection(ns::Ref<ns::URLConnection> c) {
    if (connection_ && connection_ != c) connection_->cancel();
    connection_ = std::move(c);
}

void ZeltoMediaLyricsLoaderOperation::setTarget(const ns::Ref<ns::Object>& target, Selector selector) {
    target_ = target;
    selector_ = std::move(selector);
}

void ZeltoMediaLyricsLoaderOperation::cancel() {
    target_.reset();
    selector_ = nullptr;
}

bool ZeltoMediaLyricsLoaderOperation::isCancelled() const { return target_.expired() || !selector_; }

bool ZeltoMediaLyricsLoaderOperation::archiveWebView(const ns::Ref<ns::Object>&, const std::string&) { return false; }

bool ZeltoMediaLyricsLoaderOperation::load(const std::string& address, State state) {
    auto url = ns::URL::URLWithString(address);
    if (!BPUtils::isWebURL(url)) return false;
    auto request = ns::URLRequest::requestWithURL(url, ns::URLRequestUseProtocolCachePolicy, kTimeout);
    auto connection = ns::URLConnection::connectionWithRequest(request, self<ZeltoMediaLyricsLoaderOperation>(), false);
    if (!connection) return false;
    data_.clear();
    badAnswer_ = false;
    connection->scheduleInRunLoop(ns::RunLoop::main(), ns::DefaultRunLoopMode);
    setConnection(connection);
    connection->start();
    state_ = state;
    return true;
}

void ZeltoMediaLyricsLoaderOperation::start() {
    NS_ASSERT(state_ == kDefault);
    std::string address = ZeltoMediaServiceHosts::lyricsWikiURL() + "/api.php?artist=" +
                          ns::strings::addingPercentEscapes(artist_) +
                          "&song=" + ns::strings::addingPercentEscapes(title_) + "&fmt=xml";
    if (!load(address, kLoadingXML)) _notify();
}

void ZeltoMediaLyricsLoaderOperation::didReceiveResponse(const ns::Ref<ns::URLConnection>&,
                                                         const ns::Ref<ns::URLResponse>& response) {
    // A redirect's body or an error page is no answer.
    auto http = ns::cast<ns::HTTPURLResponse>(response);
    if (http && (http->statusCode() < 200 || http->statusCode() > 299)) badAnswer_ = true;
    data_.clear();
}

void ZeltoMediaLyricsLoaderOperation::didReceiveData(const ns::Ref<ns::URLConnection>&, const ns::Bytes& data) {
    if (isCancelled()) {
        setConnection(nullptr);
        _notify();
        return;
    }
    std::size_t limit = state_ == kLoadingPage ? kMaxPageSize : kMaxXMLSize;
    if (badAnswer_ || data_.size() + data.size() > limit) {
        fail();
        return;
    }
    data_.insert(data_.end(), data.begin(), data.end());
}

void ZeltoMediaLyricsLoaderOperation::didFailWithError(const ns::Ref<ns::URLConnection>&, const ns::Error&) { fail(); }

void ZeltoMediaLyricsLoaderOperation::fail() {
    setConnection(nullptr);
    data_.clear();
    _notify();
}

void ZeltoMediaLyricsLoaderOperation::connectionDidFinishLoading(const ns::Ref<ns::URLConnection>&) {
    if (badAnswer_) {
        fail();
        return;
    }
    if (state_ == kLoadingXML) finishXML();
    else if (state_ == kLoadingPage) finishPage();
}

void ZeltoMediaLyricsLoaderOperation::finishXML() {
    setConnection(nullptr);
    auto parser = ns::make<ns::XMLParser>(std::move(data_));
    data_.clear();
    parser->setDelegate(ns::Weak<ns::XMLParserDelegate>(self<ZeltoMediaLyricsLoaderOperation>()));
    if (!parser->parse()) {
        // A broken answer yields nothing, not the pieces read before the break.
        pageUrl_.clear();
        havePageUrl_ = pageIdIsValid_ = false;
        legalLyrics_.clear();
    }
    endField();
    if (havePageUrl_ && !isOnLyricsService(pageUrl_)) {
        pageUrl_.clear();
        havePageUrl_ = false;
    }
    if (havePageUrl_ && pageIdIsValid_ && !isCancelled() && pirateMode_ && load(pageUrl_, kLoadingPage)) return;
    _notify();
}

void ZeltoMediaLyricsLoaderOperation::finishPage() {
    setConnection(nullptr);
    std::string page(data_.begin(), data_.end());
    data_.clear();
    if (!ns::strings::isValidUTF8(page)) {
        state_ = kDefault;
        _notify();
        return;
    }
    auto keep = self<ZeltoMediaLyricsLoaderOperation>();
    ns::dispatch::async(ns::dispatch::globalQueue(ns::dispatch::Priority::Default), [keep, page = std::move(page)] {
        std::string found = lyricsInPage(page);
        ns::dispatch::async(ns::dispatch::mainQueue(), [keep, found] {
            keep->lyrics_ = found.empty() ? std::string() : "<html>" + found + "</html>";
            keep->state_ = kDefault;
            keep->_notify();
        });
    });
}

std::string ZeltoMediaLyricsLoaderOperation::lyricsInPage(const std::string& page) {
    static const auto expression = ns::RegularExpression::regularExpressionWithPattern(
        R"(<div\s+class=.rtMatcher.>.+</div>(.+)<div\s+class=.rtMatcher.>)",
        ns::RegularExpressionCaseInsensitive | ns::RegularExpressionDotMatchesLineSeparators);
    if (!expression) return {};
    ns::Error error;
    auto matches = expression->matchesInString(page, 0, &error);
    if (matches.empty() || matches.front().numberOfRanges() < 2) return {};
    return matches.front().stringAtIndex(1);
}

void ZeltoMediaLyricsLoaderOperation::endField() {
    if (field_ == Field::PageId) pageIdIsValid_ = ns::strings::longLongValue(pageIdText_) != 0;
    field_ = Field::None;
}

void ZeltoMediaLyricsLoaderOperation::didStartElement(ns::XMLParser&, const std::string& elementName,
                                                      const std::string&, const std::string&, const Attributes&) {
    endField();
    readyForLegalLyrics_ = false;
    if (ns::ascii::equalsIgnoringCase(elementName, "url")) readyForURL_ = true;
    else if (ns::ascii::equalsIgnoringCase(elementName, "page_id")) readyForPageId_ = true;
    else if (ns::ascii::equalsIgnoringCase(elementName, "lyrics")) readyForLegalLyrics_ = true;
}

void ZeltoMediaLyricsLoaderOperation::didEndElement(ns::XMLParser&, const std::string&, const std::string&,
                                                    const std::string&) {
    endField();
    readyForLegalLyrics_ = false;
}

void ZeltoMediaLyricsLoaderOperation::foundCharacters(ns::XMLParser&, const std::string& string) {
    if (field_ == Field::URL) {
        pageUrl_ += string;
    } else if (field_ == Field::PageId) {
        pageIdText_ += string;
    } else if (readyForURL_) {
        readyForURL_ = false;
        field_ = Field::URL;
        pageUrl_ = string;
        havePageUrl_ = true;
    } else if (readyForPageId_) {
        readyForPageId_ = false;
        field_ = Field::PageId;
        pageIdText_ = string;
    } else if (readyForLegalLyrics_) {
        legalLyrics_ += string;
    }
}

void ZeltoMediaLyricsLoaderOperation::_notify() {
    ns::assertMainThread();
    if (delivered_) return;
    delivered_ = true;
    auto found = legalLyrics_.find("Not found");
    if (found != std::string::npos && found < 10) legalLyrics_.clear();

    auto keep = self<ZeltoMediaLyricsLoaderOperation>();
    if (auto d = delegate_.lock()) {
        ns::performSelector(this, "lyricsOperationDidCompleted:", 0, [d, keep] { d->lyricsOperationDidCompleted(keep); });
    }
    if (isCancelled()) return;
    ns::Value::Dictionary result{{ZeltoMediaLyricsLoaderTitleKey, title_}, {ZeltoMediaLyricsLoaderArtistKey, artist_}};
    if (!pageUrl_.empty()) result[ZeltoMediaLyricsLoaderLyricsPageURLKey] = pageUrl_;
    if (!legalLyrics_.empty()) result[ZeltoMediaLyricsLoaderLegalLyricsKey] = legalLyrics_;
    if (!lyrics_.empty()) result[ZeltoMediaLyricsLoaderLyricsKey] = lyrics_;
    auto target = target_.lock();
    ns::performSelector(target.get(), "updateLyrics:", 0,
                        [selector = selector_, value = ns::Value(std::move(result))] { selector(value); });
}
