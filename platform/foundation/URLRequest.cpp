#include "foundation/URLRequest.h"

#include <strings.h>

namespace ns {

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return ::strcasecmp(a.c_str(), b.c_str()) < 0;
}

URLRequest::URLRequest(Ref<ns::URL> url, URLRequestCachePolicy cachePolicy, double timeoutInterval)
    : url_(std::move(url)), cachePolicy_(cachePolicy), timeoutInterval_(timeoutInterval) {}

URLRequest::URLRequest(const URLRequest& other)
    : Object(), url_(other.url_), cachePolicy_(other.cachePolicy_), timeoutInterval_(other.timeoutInterval_),
      mainDocumentURL_(other.mainDocumentURL_), method_(other.method_), headers_(other.headers_),
      body_(other.body_), shouldHandleCookies_(other.shouldHandleCookies_),
      shouldUsePipelining_(other.shouldUsePipelining_), allowsCellularAccess_(other.allowsCellularAccess_),
      properties_(other.properties_) {}

Ref<URLRequest> URLRequest::requestWithURL(const Ref<ns::URL>& url) { return make<URLRequest>(url); }

Ref<URLRequest> URLRequest::requestWithURL(const Ref<ns::URL>& url, URLRequestCachePolicy cachePolicy,
                                           double timeoutInterval) {
    return make<URLRequest>(url, cachePolicy, timeoutInterval);
}

std::string URLRequest::valueForHTTPHeaderField(const std::string& field) const {
    auto it = headers_.find(field);
    return it == headers_.end() ? "" : it->second;
}

Ref<URLRequest> URLRequest::copy() const { return make<URLRequest>(*this); }

Ref<MutableURLRequest> URLRequest::mutableCopy() const { return make<MutableURLRequest>(*this); }

const Value& URLRequest::propertyForKey(const std::string& key) const {
    static const Value null;
    auto it = properties_.find(key);
    return it == properties_.end() ? null : it->second;
}

std::string URLRequest::description() const {
    return "<" + className() + " " + (url_ ? url_->absoluteString() : std::string("(null)")) + ">";
}

Ref<MutableURLRequest> MutableURLRequest::requestWithURL(const Ref<ns::URL>& url) {
    return make<MutableURLRequest>(url);
}

Ref<MutableURLRequest> MutableURLRequest::requestWithURL(const Ref<ns::URL>& url, URLRequestCachePolicy cachePolicy,
                                                         double timeoutInterval) {
    return make<MutableURLRequest>(url, cachePolicy, timeoutInterval);
}

void MutableURLRequest::setValue(const std::string& value, const std::string& field) {
    auto it = headers_.find(field);
    if (it != headers_.end())
        it->second = value;
    else
        headers_.emplace(field, value);
}

void MutableURLRequest::addValue(const std::string& value, const std::string& field) {
    auto it = headers_.find(field);
    if (it == headers_.end())
        headers_.emplace(field, value);
    else
        it->second += "," + value;
}

} // namespace ns
