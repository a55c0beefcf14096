#pragma once
// Finds where a URL finally leads: a GET that follows every redirect and is
// cancelled at the first answer, whose URL (and suggested file name) it keeps.
#include <string>

#include "foundation/Object.h"
#include "foundation/URLConnection.h"

class BPRedirectLinkResolver;

class BPRedirectLinkResolverDelegate {
public:
    virtual ~BPRedirectLinkResolverDelegate() = default;
    virtual void redirectResolverReady(BPRedirectLinkResolver& resolver) = 0;
    virtual void redirectResolverError(BPRedirectLinkResolver& resolver) = 0;
};

class BPRedirectLinkResolver : public ns::Object, public ns::URLConnectionDelegate {
public:
    explicit BPRedirectLinkResolver(std::string url) : URL_(std::move(url)) {}
    ~BPRedirectLinkResolver() override;

    void resolve();
    void stop();

    const std::string& URL() const { return URL_; }
    const std::string& fileName() const { return fileName_; }
    const std::string& redirectURL() const { return redirectURL_; }
    void setDelegate(BPRedirectLinkResolverDelegate* d) { delegate_ = d; }

    ns::Ref<ns::URLRequest> willSendRequest(const ns::Ref<ns::URLConnection>& connection,
                                            const ns::Ref<ns::URLRequest>& request,
                                            const ns::Ref<ns::URLResponse>& redirectResponse) override;
    void didReceiveResponse(const ns::Ref<ns::URLConnection>& connection, const ns::Ref<ns::URLResponse>& response) override;
    void didFailWithError(const ns::Ref<ns::URLConnection>& connection, const ns::Error& error) override;
    ns::Ref<ns::CachedURLResponse> willCacheResponse(const ns::Ref<ns::URLConnection>&,
                                                     const ns::Ref<ns::CachedURLResponse>&) override {
        return nullptr;
    }

private:
    // Not retained: the owner detaches the resolver before it drops it.
    BPRedirectLinkResolverDelegate* delegate_ = nullptr;
    std::string URL_;
    std::string fileName_;
    std::string redirectURL_;
    ns::Ref<ns::URLConnection> connection_;
};
