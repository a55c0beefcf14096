#include "medialibrary/ZeltoMediaLyricsCachingURLProtocol.h"

#include <mutex>
#include <vector>

#include "foundation/Container.h"
#include "foundation/Digest.h"
#include "foundation/FileManager.h"
#include "foundation/KeyedArchiver.h"
#include "foundation/KeyedUnarchiver.h"
#include "foundation/PathUtilities.h"
#include "foundation/RegularExpression.h"
#include "medialibrary/ZeltoMediaServiceHosts.h"
#include "net/Reachability.h"

namespace {

std::mutex& masksMutex() {
    static std::mutex m;
    return m;
}

// Each mask with its expression, compiled once; null for a mask that is no valid expression.
struct Mask {
    std::string pattern;
    ns::Ref<ns::RegularExpression> expression;
};

std::vector<Mask>& masks() {
    static std::vector<Mask> m;
    return m;
}

} // namespace

// --- the cached record ---

void ZeltoMediaWbCachedData::registerClass() {
    static std::once_flag once;
    std::call_once(once, [] { ns::Coding::registerClass<ZeltoMediaWbCachedData>(kClassName); });
}

void ZeltoMediaWbCachedData::encodeWithCoder(ns::KeyedArchiver& coder) const {
    coder.encodeBytes(data_, "data");
    ns::Value::Dictionary response;
    if (response_) {
        ns::Value::Dictionary headers;
        for (auto& [name, value] : response_->allHeaderFields()) headers[name] = value;
        response = {{"URL", response_->URL() ? response_->URL()->absoluteString() : std::string()},
                    {"statusCode", response_->statusCode()},
                    {"HTTPVersion", response_->HTTPVersion()},
                    {"headers", ns::Value(std::move(headers))}};
    }
    coder.encodeObject(ns::Value(std::move(response)), "response");
}

void ZeltoMediaWbCachedData::initWithCoder(ns::KeyedUnarchiver& coder) {
    data_ = coder.decodeBytes("data");
    ns::Value response = coder.decodeObject("response");
    auto url = ns::URL::URLWithString(response["URL"].asString());
    if (!response.isDict() || !url || !response["headers"].isDict()) {
        coder.failWithError(ns::Error("ZeltoMediaWbCachedData", -1, "no response"));
        return;
    }
    ns::HTTPHeaderFields headers;
    for (auto& [name, value] : response["headers"].asDict()) headers[name] = value.asString();
    response_ = ns::make<ns::HTTPURLResponse>(url, static_cast<int>(response["statusCode"].asInt(200)),
                                              response["HTTPVersion"].asString("HTTP/1.1"), headers);
}

// --- the protocol ---

ZeltoMediaLyricsCachingURLProtocol::ZeltoMediaLyricsCachingURLProtocol(
    const ns::Ref<ns::URLRequest>& request, const ns::Ref<ns::CachedURLResponse>& cachedResponse,
    const ns::Ref<ns::URLProtocolClient>& client)
    : URLProtocol(request, cachedResponse, client) {
    auto marked = request->mutableCopy();
    marked->setValue("", ZeltoMediaLyricsCacheMarkHeader);
    request_ = marked;
}

void ZeltoMediaLyricsCachingURLProtocol::addURLRegularExpressionMask(const std::string& mask) {
    std::lock_guard l(masksMutex());
    for (auto& m : masks())
        if (m.pattern == mask) return;
    auto expression = ns::RegularExpression::regularExpressionWithPattern(mask, ns::RegularExpressionCaseInsensitive);
    masks().push_back({mask, std::move(expression)});
}

void ZeltoMediaLyricsCachingURLProtocol::removeAllURLRegularExpressionMasks() {
    std::lock_guard l(masksMutex());
    masks().clear();
}

std::string ZeltoMediaLyricsCachingURLProtocol::lyricsWikiMask() {
    auto url = ns::URL::URLWithString(ZeltoMediaServiceHosts::lyricsWikiURL());
    std::string host = url ? url->host() : std::string();
    if (host.empty()) host = "lyrics.wikia.com";
    return "^https?://" + ns::RegularExpression::escapedPatternForString(host) + "(:[0-9]+)?(/|$)";
}

bool ZeltoMediaLyricsCachingURLProtocol::canInitWithRequest(const ns::Ref<ns::URLRequest>& request) {
    if (!request || request->hasHTTPHeaderField(ZeltoMediaLyricsCacheMarkHeader)) return false;
    if (!request->URL() || request->URL()->absoluteString().empty()) return false;
    const std::string& text = request->URL()->absoluteString();
    std::lock_guard l(masksMutex());
    for (auto& mask : masks()) {
        // A mask that is no valid expression matches nothing.
        if (mask.expression && mask.expression->firstMatchInString(text)) return true;
    }
    return false;
}

std::string ZeltoMediaLyricsCachingURLProtocol::cachePathForURL(const ns::Ref<ns::URL>& url) {
    std::string name = "MediaLyrics_" + ns::Digest::md5Hex(url ? url->absoluteString() : std::string());
    return ns::strings::appendingPathComponent(ns::Container::cachesDirectory(), name);
}

std::string ZeltoMediaLyricsCachingURLProtocol::cachePathForRequest(const ns::Ref<ns::URLRequest>& request) {
    return cachePathForURL(request ? request->URL() : nullptr);
}

void ZeltoMediaLyricsCachingURLProtocol::removeCacheForURL(const ns::Ref<ns::URL>& url) {
    if (!url) return;
    auto& fm = ns::FileManager::defaultManager();
    std::string path = cachePathForURL(url);
    if (fm.fileExistsAtPath(path)) fm.removeItemAtPath(path);
}

bool ZeltoMediaLyricsCachingURLProtocol::serveFromCache() {
    auto reachability = net::Reachability::reachabilityWithHostName(request_->URL()->host());
    std::uint32_t flags = 0;
    bool known = reachability && reachability->getFlags(flags);
    if (known && net::Reachability::statusForFlags(flags) != net::NotReachable) return false;
    std::string path = cachePathForRequest(request_);
    if (!ns::FileManager::defaultManager().fileExistsAtPath(path)) return false;
    ZeltoMediaWbCachedData::registerClass();
    // An unreadable copy counts as none.
    auto cached = ns::KeyedUnarchiver::unarchiveObjectWithFile(path).as<ZeltoMediaWbCachedData>();
    if (!cached || !cached->response()) return false;
    auto& c = client();
    c->didReceiveResponse(*this, cached->response(), ns::URLCacheStorageAllowed);
    c->didLoadData(*this, cached->data());
    c->URLProtocolDidFinishLoading(*this);
    return true;
}

void ZeltoMediaLyricsCachingURLProtocol::startLoading() {
    if (serveFromCache()) return;
    data_.clear();
    tooLarge_ = false;
    connection_ = ns::URLConnection::connectionWithRequest(request_, self<ZeltoMediaLyricsCachingURLProtocol>());
    if (!connection_)
        client()->didFailWithError(*this, ns::Error("NSURLErrorDomain", -1002, "unsupported URL"));
}

void ZeltoMediaLyricsCachingURLProtocol::stopLoading() {
    if (connection_) connection_->cancel();
    connection_.reset();
}

void ZeltoMediaLyricsCachingURLProtocol::didReceiveResponse(const ns::Ref<ns::URLConnection>&,
                                                            const ns::Ref<ns::URLResponse>& response) {
    response_ = response;
    data_.clear();
    client()->didReceiveResponse(*this, response, ns::URLCacheStorageNotAllowed);
}

void ZeltoMediaLyricsCachingURLProtocol::didReceiveData(const ns::Ref<ns::URLConnection>&, const ns::Bytes& data) {
    client()->didLoadData(*this, data);
    if (tooLarge_) return;
    if (data_.size() + data.size() > kMaxCachedSize) {
        tooLarge_ = true;
        data_.clear();
        return;
    }
    data_.insert(data_.end(), data.begin(), data.end());
}

void ZeltoMediaLyricsCachingURLProtocol::didFailWithError(const ns::Ref<ns::URLConnection>&, const ns::Error& error) {
    client()->didFailWithError(*this, error);
    connection_.reset();
    data_.clear();
}

void ZeltoMediaLyricsCachingURLProtocol::connectionDidFinishLoading(const ns::Ref<ns::URLConnection>&) {
    client()->URLProtocolDidFinishLoading(*this);
    // Only whole pages are kept: no error page, no cut-off body.
    auto http = ns::cast<ns::HTTPURLResponse>(response_);
    if (http && http->statusCode() >= 200 && http->statusCode() <= 299 && !tooLarge_) {
        auto record = ns::make<ZeltoMediaWbCachedData>();
        record->setData(std::move(data_));
        record->setResponse(http);
        ZeltoMediaWbCachedData::registerClass();
        std::string path = cachePathForRequest(request_);
        auto& fm = ns::FileManager::defaultManager();
        // Failing to keep a copy costs only the offline reading.
        (void)fm.createDirectoryAtPath(ns::strings::deletingLastPathComponent(path), true);
        (void)ns::KeyedArchiver::archiveRootObject(ns::Value(record), path);
    }
    connection_.reset();
    data_.clear();
}
