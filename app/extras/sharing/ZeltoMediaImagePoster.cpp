#include "extras/sharing/ZeltoMediaImagePoster.h"

#include <fmt/format.h>

#include "core/ZQServiceHosts.h"
#include "foundation/Log.h"
#include "foundation/Strings.h"
#include "foundation/URL.h"

namespace {

// The position of needle in hay from `from` on, ignoring ASCII case.
std::size_t findNoCase(const std::string& hay, const std::string& needle, std::size_t from = 0) {
    if (needle.empty() || from > hay.size()) return std::string::npos;
    auto lower = [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    for (std::size_t i = from; i + needle.size() <= hay.size(); ++i) {
        std::size_t k = 0;
        while (k < needle.size() && lower(hay[i + k]) == lower(needle[k])) ++k;
        if (k == needle.size()) return i;
    }
    return std::string::npos;
}

void append(ns::Bytes& body, const std::string& s) { body.insert(body.end(), s.begin(), s.end()); }

} // namespace

std::string ZeltoMediaImagePoster::hostOrigin() {
    return ZQServiceHosts::hostURL(ZQImageHostURLKey, "http://images.host.example");
}

std::uint32_t ZeltoMediaImagePoster::hashOfData(const ns::Bytes& data) {
    // FNV-1a: the name only has to vary with the image.
    std::uint32_t h = 2166136261u;
    for (auto b : data) {
        h ^= b;
        h *= 16777619u;
    }
    return h;
}

std::string ZeltoMediaImagePoster::fileNameForHash(std::uint32_t hash) {
    if (hash > 9999) return fmt::format("{}.jpg", std::int32_t(hash));
    return "image.jpg";
}

std::string ZeltoMediaImagePoster::hashFromData(const ns::Bytes& data) { return fileNameForHash(hashOfData(data)); }

ns::Ref<ns::MutableURLRequest> ZeltoMediaImagePoster::requestWithImageData(const ns::Bytes& jpeg) {
    std::string origin = hostOrigin();
    auto url = ns::URL::URLWithString(origin + "/upload.php");
    if (!url) return nullptr;
    auto request = ns::MutableURLRequest::requestWithURL(url, ns::URLRequestReloadIgnoringLocalCacheData, kTimeout);
    request->setHTTPMethod("POST");
    request->setMainDocumentURL(url);
    const std::string boundary = fmt::format("--{}", kBoundary);
    request->setValue("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8", "Accept");
    request->setValue(fmt::format("multipart/form-data; boundary={}", boundary), "Content-Type");
    request->setValue(origin, "Origin");
    request->setValue(origin + "/host.php", "Referer");
    request->setValue(kUserAgent, "User-Agent");
    ns::Bytes body;
    auto field = [&](const char* name, const char* value) {
        append(body, fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n{}\r\n", boundary, name, value));
    };
    field("imgcontent", "safe");
    field("MAX_FILE_SIZE", " ");
    field("action", "1");
    field("img_resize", "");
    append(body, fmt::format("--{}\r\nContent-Disposition: form-data; name=\"userfile[]\"; filename=\"{}\"\r\n"
                             "Content-Type: image/jpeg\r\n\r\n",
                             boundary, hashFromData(jpeg)));
    body.insert(body.end(), jpeg.begin(), jpeg.end());
    append(body, "\r\n");
    append(body, fmt::format("--{}--\r\n", boundary));
    request->setValue(fmt::format("{}", body.size()), "Content-Length");
    request->setHTTPBody(std::move(body));
    return request;
}

std::optional<std::string> ZeltoMediaImagePoster::getImagePageLink(const std::string& answer) {
    std::size_t at = answer.find("<a href=\"http://");
    if (at == std::string::npos) return std::nullopt;
    std::size_t start = at + 9;
    std::size_t end = findNoCase(answer, "\"", start);
    if (end == std::string::npos) return std::nullopt;
    return answer.substr(start, end - start);
}

std::optional<std::string> ZeltoMediaImagePoster::getImageLink(const std::string& page) {
    std::size_t tag = page.find("<img id");
    if (tag == std::string::npos) return std::nullopt;
    std::size_t src = findNoCase(page, "src", tag);
    if (src == std::string::npos) return std::nullopt;
    std::size_t open = page.find('"', src);
    if (open == std::string::npos) return std::nullopt;
    std::size_t close = page.find('"', open + 1);
    if (close == std::string::npos) return std::nullopt;
    return page.substr(open + 1, close - open - 1);
}

ZeltoMediaImagePoster::~ZeltoMediaImagePoster() {
    if (connection_) connection_->cancel();
}

bool ZeltoMediaImagePoster::postImage(const ns::Bytes& jpeg, const ns::Weak<ZeltoMediaImagePosterDelegate>& delegate) {
    auto request = requestWithImageData(jpeg);
    ns::Ref<ns::URLConnection> c;
    if (request) c = ns::URLConnection::connectionWithRequest(request, self<ZeltoMediaImagePoster>());
    if (!c) {
        ns::log("Image poster: the upload to the image host cannot start");
        safeDelegateMessage(std::nullopt);
        return false;
    }
    connection_ = c;
    receivedData_ = ns::Bytes();
    delegate_ = delegate;
    return true;
}

void ZeltoMediaImagePoster::cancel() {
    if (connection_) connection_->cancel();
    release();
}

void ZeltoMediaImagePoster::release() {
    receivedData_.reset();
    connection_ = nullptr;
}

void ZeltoMediaImagePoster::safeDelegateMessage(const std::optional<std::string>& link) {
    if (auto d = delegate_.lock()) d->imageLinkDidReceive(link);
}

void ZeltoMediaImagePoster::didFailWithError(const ns::Ref<ns::URLConnection>& c, const ns::Error& error) {
    if (c != connection_) return;
    ns::log("Image poster: upload failed: {}", error.description());
    auto keep = self<ZeltoMediaImagePoster>();
    release();
    safeDelegateMessage(std::nullopt);
}

void ZeltoMediaImagePoster::didReceiveResponse(const ns::Ref<ns::URLConnection>& c, const ns::Ref<ns::URLResponse>&) {
    if (c == connection_) receivedData_ = ns::Bytes();
}

void ZeltoMediaImagePoster::didReceiveData(const ns::Ref<ns::URLConnection>& c, const ns::Bytes& data) {
    if (c != connection_ || !receivedData_) return;
    if (receivedData_->size() + data.size() > kMaxAnswerSize) {
        ns::log("Image poster: the host's answer is larger than {} bytes", kMaxAnswerSize);
        auto keep = self<ZeltoMediaImagePoster>();
        connection_->cancel();
        release();
        safeDelegateMessage(std::nullopt);
        return;
    }
    receivedData_->insert(receivedData_->end(), data.begin(), data.end());
}

std::optional<std::string> ZeltoMediaImagePoster::linkFromAnswer(const std::string& answer) {
    // The patterns are ASCII: the bytes are searched as they came, in whatever
    // ASCII-compatible encoding the pages use.
    auto pageLink = getImagePageLink(answer);
    if (!pageLink) {
        ns::log("Image poster: the host's answer holds no page address");
        return std::nullopt;
    }
    auto pageURL = ns::URL::URLWithString(*pageLink);
    if (!pageURL || pageURL->host().empty()) return std::nullopt;
    auto request = ns::URLRequest::requestWithURL(pageURL);
    ns::Ref<ns::URLResponse> response;
    ns::Error error;
    auto page = ns::URLConnection::sendSynchronousRequest(request, &response, &error);
    if (!page) {
        ns::log("Image poster: the image's page cannot be fetched: {}", error.description());
        return std::nullopt;
    }
    auto image = getImageLink(std::string(page->begin(), page->end()));
    if (!image) {
        ns::log("Image poster: the image's page names no image");
        return std::nullopt;
    }
    std::string host = pageURL->host();
    // A page on another port keeps it, so the link reaches the same server.
    if (pageURL->port()) host += fmt::format(":{}", *pageURL->port());
    std::string path = *image;
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    return fmt::format("{}://{}/{}", pageURL->scheme(), host, path);
}

void ZeltoMediaImagePoster::connectionDidFinishLoading(const ns::Ref<ns::URLConnection>& c) {
    if (c != connection_) return;
    auto keep = self<ZeltoMediaImagePoster>();
    std::string answer = receivedData_ ? std::string(receivedData_->begin(), receivedData_->end()) : std::string();
    std::optional<std::string> link;
    try {
        link = linkFromAnswer(answer);
    } catch (const std::exception& e) {
        ns::log("Image poster: reading the answer failed: {}", e.what());
        link.reset();
    }
    connection_ = nullptr;
    safeDelegateMessage(link);
    release();
}
