#include "downloads/logic/BPRedirectLinkResolver.h"

#include "downloads/logic/BPDownload.h"

BPRedirectLinkResolver::~BPRedirectLinkResolver() { stop(); }

void BPRedirectLinkResolver::resolve() {
    auto url = ns::URL::URLWithString(URL_);
    ns::Ref<ns::MutableURLRequest> request;
    if (url && BPDownload::isFetchableURL(URL_)) {
        request = ns::MutableURLRequest::requestWithURL(url, ns::URLRequestUseProtocolCachePolicy, 30);
        request->setValue(BPDownload::userAgent(), "User-Agent");
        connection_ = ns::URLConnection::connectionWithRequest(request, self<BPRedirectLinkResolver>());
    }
    if (!connection_ && delegate_) delegate_->redirectResolverError(*this);
}

void BPRedirectLinkResolver::stop() {
    if (connection_) connection_->cancel();
    connection_ = nullptr;
}

ns::Ref<ns::URLRequest> BPRedirectLinkResolver::willSendRequest(const ns::Ref<ns::URLConnection>&,
                                                                const ns::Ref<ns::URLRequest>& request,
                                                                const ns::Ref<ns::URLResponse>&) {
    // The connection resolves a relative Location against the URL it left, so the
    // request's URL is always absolute.
    if (!request || !request->URL() || !BPDownload::isFetchableURL(request->URL()->absoluteString())) return nullptr;
    redirectURL_ = request->URL()->absoluteString();
    return request;
}

void BPRedirectLinkResolver::didReceiveResponse(const ns::Ref<ns::URLConnection>& connection,
                                                const ns::Ref<ns::URLResponse>& response) {
    if (connection != connection_) return;
    fileName_ = response ? response->suggestedFilename() : "";
    if (response && response->URL()) redirectURL_ = response->URL()->absoluteString();
    auto http = ns::cast<ns::HTTPURLResponse>(response);
    stop();
    auto keep = self<BPRedirectLinkResolver>();
    if (!delegate_) return;
    if (http && (http->statusCode() < 200 || http->statusCode() > 299))
        delegate_->redirectResolverError(*this);
    else
        delegate_->redirectResolverReady(*this);
}

void BPRedirectLinkResolver::didFailWithError(const ns::Ref<ns::URLConnection>& connection, const ns::Error&) {
    if (connection != connection_) return;
    connection_ = nullptr;
    auto keep = self<BPRedirectLinkResolver>();
    if (delegate_) delegate_->redirectResolverError(*this);
}
