#pragma once
// A URL load request (the platform's NSURLRequest) and its mutable form. Header
// names compare case-insensitively. Per-request properties carry the marks that
// URL protocol classes put on requests (URLProtocol::setProperty).
#include <map>
#include <string>

#include "foundation/Object.h"
#include "foundation/URL.h"
#include "foundation/Value.h"

namespace ns {

struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

// HTTP header fields by name, compared case-insensitively; the first spelling set is kept.
using HTTPHeaderFields = std::map<std::string, std::string, CaseInsensitiveLess>;

enum URLRequestCachePolicy : int {
    URLRequestUseProtocolCachePolicy = 0,
    URLRequestReloadIgnoringLocalCacheData = 1,
    URLRequestReturnCacheDataElseLoad = 2,
    URLRequestReturnCacheDataDontLoad = 3,
    URLRequestReloadIgnoringLocalAndRemoteCacheData = 4,
    URLRequestReloadRevalidatingCacheData = 5,
};
inline constexpr URLRequestCachePolicy URLRequestReloadIgnoringCacheData = URLRequestReloadIgnoringLocalCacheData;

inline constexpr double URLRequestDefaultTimeoutInterval = 60.0;

class MutableURLRequest;

class URLRequest : public Object {
public:
    static Ref<URLRequest> requestWithURL(const Ref<ns::URL>& url);
    static Ref<URLRequest> requestWithURL(const Ref<ns::URL>& url, URLRequestCachePolicy cachePolicy,
                                          double timeoutInterval);

    URLRequest(Ref<ns::URL> url, URLRequestCachePolicy cachePolicy = URLRequestUseProtocolCachePolicy,
               double timeoutInterval = URLRequestDefaultTimeoutInterval);
    URLRequest(const URLRequest& other);

    const Ref<ns::URL>& URL() const { return url_; }
    URLRequestCachePolicy cachePolicy() const { return cachePolicy_; }
    // Seconds without any byte received before the load fails with a timeout.
    double timeoutInterval() const { return timeoutInterval_; }
    const Ref<ns::URL>& mainDocumentURL() const { return mainDocumentURL_; }
    // "GET" unless set.
    const std::string& HTTPMethod() const { return method_; }
    const HTTPHeaderFields& allHTTPHeaderFields() const { return headers_; }
    // "" when absent.
    std::string valueForHTTPHeaderField(const std::string& field) const;
    bool hasHTTPHeaderField(const std::string& field) const { return headers_.count(field) != 0; }
    const Bytes& HTTPBody() const { return body_; }
    bool HTTPShouldHandleCookies() const { return shouldHandleCookies_; }
    bool HTTPShouldUsePipelining() const { return shouldUsePipelining_; }
    bool allowsCellularAccess() const { return allowsCellularAccess_; }

    // Copies (the platform's copy and mutableCopy).
    Ref<URLRequest> copy() const;
    Ref<MutableURLRequest> mutableCopy() const;

    // Marks set through URLProtocol::setProperty; null when absent.
    const Value& propertyForKey(const std::string& key) const;
    const std::map<std::string, Value>& properties() const { return properties_; }

    std::string description() const override;

protected:
    friend class URLProtocol;
    Ref<ns::URL> url_;
    URLRequestCachePolicy cachePolicy_;
    double timeoutInterval_;
    Ref<ns::URL> mainDocumentURL_;
    std::string method_ = "GET";
    HTTPHeaderFields headers_;
    Bytes body_;
    bool shouldHandleCookies_ = true;
    bool shouldUsePipelining_ = false;
    bool allowsCellularAccess_ = true;
    std::map<std::string, Value> properties_;
};

class MutableURLRequest : public URLRequest {
public:
    static Ref<MutableURLRequest> requestWithURL(const Ref<ns::URL>& url);
    static Ref<MutableURLRequest> requestWithURL(const Ref<ns::URL>& url, URLRequestCachePolicy cachePolicy,
                                                 double timeoutInterval);
    using URLRequest::URLRequest;
    explicit MutableURLRequest(const URLRequest& other) : URLRequest(other) {}

    void setURL(Ref<ns::URL> url) { url_ = std::move(url); }
    void setCachePolicy(URLRequestCachePolicy policy) { cachePolicy_ = policy; }
    void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
    void setMainDocumentURL(Ref<ns::URL> url) { mainDocumentURL_ = std::move(url); }
    void setHTTPMethod(const std::string& method) { method_ = method.empty() ? "GET" : method; }
    void setAllHTTPHeaderFields(const HTTPHeaderFields& fields) { headers_ = fields; }
    // An empty value is sent as an empty field; nullptr removes the field.
    void setValue(const std::string& value, const std::string& field);
    void setValue(std::nullptr_t, const std::string& field) { headers_.erase(field); }
    // Appends to an existing value with ",".
    void addValue(const std::string& value, const std::string& field);
    void setHTTPBody(Bytes body) { body_ = std::move(body); }
    void setHTTPBody(const std::string& body) { body_.assign(body.begin(), body.end()); }
    void setHTTPShouldHandleCookies(bool on) { shouldHandleCookies_ = on; }
    void setHTTPShouldUsePipelining(bool on) { shouldUsePipelining_ = on; }
    void setAllowsCellularAccess(bool on) { allowsCellularAccess_ = on; }
};

} // namespace ns
