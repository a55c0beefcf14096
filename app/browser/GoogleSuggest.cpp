#include "browser/GoogleSuggest.h"

#include "core/ZQServiceHosts.h"
#include "foundation/Dispatch.h"
#include "foundation/PercentEscapes.h"
#include "foundation/Singletons.h"
#include "foundation/Thread.h"
#include "foundation/URL.h"
#include "foundation/URLConnection.h"
#include "foundation/URLResponse.h"

namespace {

struct Current : ns::Object {
    ns::Ref<GoogleSuggest> request;
};

ns::Ref<Current> slot() { return ns::Singleton<Current>::get(); }

bool isLoopback(const std::string& host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host == "::1"; }

} // namespace

void GoogleSuggest::googleSuggestForString(const std::optional<std::string>& text, const ns::Weak<ns::Object>& target,
                                           Method method) {
    auto s = slot();
    if (s->request) s->request->setIsNeed(false);
    s->request.reset();
    if (!text || text->empty() || target.expired() || !method) return;
    auto sendable = sendableText(*text);
    if (!sendable) return;
    auto request = ns::make<GoogleSuggest>(*sendable, target, std::move(method));
    s->request = request;
    ns::Thread::detachNewThreadWithBlock([request] { request->reloadDataWithUrl(); });
}

void GoogleSuggest::cancelPreviousSuggest() { googleSuggestForString(std::nullopt, {}, nullptr); }

ns::Ref<GoogleSuggest> GoogleSuggest::current() { return slot()->request; }

GoogleSuggest::GoogleSuggest(std::string text, ns::Weak<ns::Object> target, Method method)
    : searchText_(std::move(text)), delegate_(std::move(target)), method_(std::move(method)) {}

std::string GoogleSuggest::secureServiceURL(const std::string& configured) {
    auto url = ns::URL::URLWithString(configured);
    if (!url) return configured;
    if (url->scheme() == "http" && !isLoopback(url->host())) return "https" + configured.substr(4);
    return configured;
}

std::optional<std::string> GoogleSuggest::sendableText(const std::string& text) {
    // Words with spaces are searches; everything else may be an address.
    if (text.find_first_of(" \t") != std::string::npos) return text;
    std::string rest = text;
    auto scheme = rest.find("://");
    if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
    const auto authorityEnd = rest.find_first_of("/?#");
    const std::string authority = rest.substr(0, authorityEnd);
    // A login typed into an address never leaves the device.
    if (authority.find('@') != std::string::npos) return std::nullopt;
    const bool looksLikeAddress = scheme != std::string::npos || authority.find('.') != std::string::npos;
    if (!looksLikeAddress) return text;
    // Nor does the query or fragment of an address.
    auto cut = text.find_first_of("?#", scheme == std::string::npos ? 0 : scheme + 3);
    return cut == std::string::npos ? text : text.substr(0, cut);
}

std::string GoogleSuggest::suggestURLString(const std::string& text) {
    const std::string base = secureServiceURL(ZQServiceHosts::hostURL(BPSearchSuggestURLKey, "https://suggest.trovane.example"));
    return base + "/complete/search?output=toolbar&q=" + ns::strings::percentEncode(text) + "&ie=utf8&oe=utf8";
}

std::string GoogleSuggest::webSearchURLString(const std::string& text) {
    const std::string base = secureServiceURL(ZQServiceHosts::hostURL(BPWebSearchURLKey, "https://search.trovane.example"));
    return base + "/search?q=" + ns::strings::percentEncode(text);
}

void GoogleSuggest::reloadDataWithUrl() {
    auto url = ns::URL::URLWithString(suggestURLString(searchText_));
    if (url && !ZQServiceHosts::isPlaceholder(url->absoluteString())) {
        ns::Ref<ns::URLResponse> response;
        ns::Error error;
        if (auto body = ns::URLConnection::sendSynchronousRequest(ns::URLRequest::requestWithURL(url), &response, &error)) {
            auto parser = ns::make<ns::XMLParser>(*body);
            parser->setDelegate(ns::Weak<ns::XMLParserDelegate>(std::static_pointer_cast<ns::XMLParserDelegate>(self<GoogleSuggest>())));
            parser->parse();
        }
    }
    auto self = this->self<GoogleSuggest>();
    // The answer goes to the main thread; there it is dropped when a newer request
    // came or the receiver is gone.
    ns::dispatch::async(ns::dispatch::mainQueue(), [self] {
        if (!self->isNeed() || slot()->request != self) return;
        auto target = self->delegate_.lock();
        if (!target) return;
        slot()->request.reset();
        self->method_(self->googleData_);
    });
}

void GoogleSuggest::didStartElement(ns::XMLParser&, const std::string& elementName, const std::string&,
                                    const std::string&, const Attributes& attributes) {
    if (elementName != "suggestion") return;
    if (auto it = attributes.find("data"); it != attributes.end()) googleData_.push_back(it->second);
}
