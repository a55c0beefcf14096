#include "extras/releasenotes/ZeltoReleaseNotesDownloadOperation.h"

#include "core/ZQServiceHosts.h"
#include "foundation/Dispatch.h"
#include "foundation/JSON.h"
#include "foundation/Locale.h"
#include "foundation/Log.h"
#include "foundation/PercentEscapes.h"
#include "foundation/URL.h"
#include "foundation/URLRequest.h"
#include "uikit/Application.h"

class ZeltoReleaseNotesDownloadOperation::Loader : public ns::Object, public ns::URLConnectionDelegate {
public:
    explicit Loader(ns::Weak<ZeltoReleaseNotesDownloadOperation> op) : op_(std::move(op)) {}
    void didReceiveResponse(const ns::Ref<ns::URLConnection>&, const ns::Ref<ns::URLResponse>&) override {
        if (auto o = op_.lock()) {
            std::lock_guard l(o->mutex_);
            o->bufferData_.clear();
        }
    }
    void didReceiveData(const ns::Ref<ns::URLConnection>& c, const ns::Bytes& data) override {
        auto o = op_.lock();
        if (!o) return;
        std::unique_lock l(o->mutex_);
        if (o->bufferData_.size() + data.size() > kMaxAnswerSize) {
            o->error_ = ns::Error(ZeltoReleaseNotesDownloadOperationErrorDomain, 0, "Answer too large");
            l.unlock();
            ns::log("Release notes: the lookup answer is larger than {} bytes; dropped", kMaxAnswerSize);
            c->cancel();
            o->finish();
            return;
        }
        o->bufferData_.insert(o->bufferData_.end(), data.begin(), data.end());
    }
    void connectionDidFinishLoading(const ns::Ref<ns::URLConnection>&) override {
        auto o = op_.lock();
        if (!o) return;
        ns::Bytes body;
        {
            std::lock_guard l(o->mutex_);
            o->appMetadata_ = o->bufferData_;
            body = o->appMetadata_;
        }
        o->extractReleaseNotes(body);
        o->finish();
    }
    void didFailWithError(const ns::Ref<ns::URLConnection>&, const ns::Error& e) override {
        auto o = op_.lock();
        if (!o) return;
        ns::log("Release notes: lookup failed: {}", e.description());
        {
            std::lock_guard l(o->mutex_);
            o->error_ = e;
        }
        o->finish();
    }
    ns::Ref<ns::CachedURLResponse> willCacheResponse(const ns::Ref<ns::URLConnection>&,
                                                     const ns::Ref<ns::CachedURLResponse>& r) override {
        return r;
    }

private:
    ns::Weak<ZeltoReleaseNotesDownloadOperation> op_;
};

std::string ZeltoReleaseNotesDownloadOperation::lookupServiceURL() {
    return ZQServiceHosts::setting(ZeltoReleaseNotesLookupURLKey, kDefaultLookupURL);
}

ZeltoReleaseNotesDownloadOperation::ZeltoReleaseNotesDownloadOperation(const std::string& appIdentifier) {
    auto escape = [](const std::string& s) { return ns::strings::percentEncode(s); };
    requestURL_ = lookupServiceURL() + "?id=" + escape(appIdentifier) +
                  "&country=" + escape(ns::Locale::currentLocale().countryCode());
}

ZeltoReleaseNotesDownloadOperation::~ZeltoReleaseNotesDownloadOperation() {
    if (urlConnection_) urlConnection_->cancel();
}

std::string ZeltoReleaseNotesDownloadOperation::requestURL() const { return requestURL_; }

std::optional<std::string> ZeltoReleaseNotesDownloadOperation::releaseNotesText() const {
    std::lock_guard l(mutex_);
    return releaseNotesText_;
}
std::optional<std::string> ZeltoReleaseNotesDownloadOperation::releaseVersion() const {
    std::lock_guard l(mutex_);
    return releaseVersion_;
}
std::optional<ns::Error> ZeltoReleaseNotesDownloadOperation::error() const {
    std::lock_guard l(mutex_);
    return error_;
}

void ZeltoReleaseNotesDownloadOperation::main() {
    auto self = std::static_pointer_cast<ZeltoReleaseNotesDownloadOperation>(shared_from_this());
    ns::dispatch::async(ns::dispatch::mainQueue(), [self] { self->startConnection(); });
    std::unique_lock l(mutex_);
    done_.wait(l, [this] { return finished_ || isCancelled(); });
}

void ZeltoReleaseNotesDownloadOperation::startConnection() {
    if (isCancelled()) return;
    ui::Application::sharedApplication()->setNetworkActivityIndicatorVisible(true);
    auto url = ns::URL::URLWithString(requestURL_);
    auto request = url ? ns::URLRequest::requestWithURL(url, ns::URLRequestUseProtocolCachePolicy, kTimeout) : nullptr;
    if (ZQServiceHosts::isPlaceholder(requestURL_)) {
        // No lookup service is configured: nothing to ask, and nothing went wrong.
        std::lock_guard l(mutex_);
        error_ = ns::Error(ZeltoReleaseNotesDownloadOperationErrorDomain, 1, "No lookup service is configured");
    } else if (!request) {
        std::lock_guard l(mutex_);
        error_ = ns::Error(ZeltoReleaseNotesDownloadOperationErrorDomain, 0, "Invalid lookup URL");
    } else {
        auto loader = ns::make<Loader>(std::static_pointer_cast<ZeltoReleaseNotesDownloadOperation>(shared_from_this()));
        urlConnection_ = ns::URLConnection::connectionWithRequest(request, loader);
        if (urlConnection_) return;
    }
    finish();
}

void ZeltoReleaseNotesDownloadOperation::finish() {
    ui::Application::sharedApplication()->setNetworkActivityIndicatorVisible(false);
    std::lock_guard l(mutex_);
    urlConnection_ = nullptr;
    finished_ = true;
    done_.notify_all();
}

void ZeltoReleaseNotesDownloadOperation::cancelLookup() {
    cancel();
    ns::Ref<ns::URLConnection> c;
    {
        std::lock_guard l(mutex_);
        c = std::move(urlConnection_);
        done_.notify_all();
    }
    if (c) c->cancel();
}

void ZeltoReleaseNotesDownloadOperation::extractReleaseNotes(const ns::Bytes& metadata) {
    ns::Value json = ns::JSON::parse(metadata, nullptr, ns::JSON::ReadingAllowFragments);
    const ns::Value& results = json["results"];
    std::lock_guard l(mutex_);
    if (results.isArray() && !results.asArray().empty() && results.asArray().front().isDict()) {
        const ns::Value& first = results.asArray().front();
        if (first["version"].isString()) releaseVersion_ = first["version"].asString();
        if (first["releaseNotes"].isString()) releaseNotesText_ = first["releaseNotes"].asString();
        return;
    }
    ns::log("Release notes: the lookup answer ({} bytes) has no usable results", metadata.size());
    error_ = ns::Error(ZeltoReleaseNotesDownloadOperationErrorDomain, 0, "No release notes in the lookup answer");
}
