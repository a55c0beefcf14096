#include "net/HTTPConnection.h"

#include <strings.h>
#include <sys/stat.h>

#include "net/HTTPFileResponse.h"
#include "net/HTTPServer.h"
#include "net/HTTPServerImpl.h"
#include "net/MultipartFileWriter.h"
#include "net/URLPath.h"

namespace net {

bool CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    return ::strcasecmp(a.c_str(), b.c_str()) < 0;
}

HTTPConnection::HTTPConnection() = default;
HTTPConnection::~HTTPConnection() = default;

std::string HTTPConnection::path() const { return uri_.substr(0, uri_.find('?')); }

std::string HTTPConnection::header(const std::string& name) const {
    auto it = headers_.find(name);
    return it == headers_.end() ? std::string() : it->second;
}

void HTTPConnection::resetRequest() {
    method_.clear();
    uri_.clear();
    version_.clear();
    headers_.clear();
    query_.clear();
    contentLength_ = 0;
    bodyReceived_ = 0;
    formWriter_.reset();
}

bool HTTPConnection::supportsMethod(const std::string& method, const std::string&) {
    return method == "GET" || method == "HEAD";
}

bool HTTPConnection::expectsRequestBody(const std::string& method, const std::string&) {
    return method == "POST" || method == "PUT" || method == "PATCH";
}

bool HTTPConnection::prepareForBodyWithSize(std::int64_t) { return true; }

void HTTPConnection::processBodyData(std::string_view) {}

bool HTTPConnection::parsesFormBody(const std::string&, const std::string&) { return false; }

void HTTPConnection::formPartBegan(const FormPart& part) {
    if (!formWriter_) {
        std::string dir = uploadDirectory();
        if (dir.empty()) return;
        formWriter_ = std::make_unique<MultipartFileWriter>(dir);
    }
    if (!formWriter_->began(part)) abort(*formWriter_->error());
}

void HTTPConnection::formPartData(const FormPart&, std::string_view data) {
    if (formWriter_ && !formWriter_->data(data)) abort(*formWriter_->error());
}

void HTTPConnection::formPartEnded(const FormPart&) {
    if (formWriter_ && !formWriter_->ended()) abort(*formWriter_->error());
}

void HTTPConnection::finishBody() {}

ns::Ref<HTTPResponse> HTTPConnection::httpResponseForMethod(const std::string& method, const std::string& uri) {
    if (method != "GET" && method != "HEAD") return nullptr;
    std::string file = filePathForURI(uri);
    struct stat st {};
    if (file.empty() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    return ns::make<HTTPFileResponse>(file);
}

void HTTPConnection::willDisconnectWithError(const ns::Error&) {
    if (formWriter_) formWriter_->discard();
}

void HTTPConnection::abort(const ns::Error& error) {
    if (abortError_) return;
    abortError_ = error;
    if (server_) server_->impl_->abort(*this);
}

std::string HTTPConnection::filePathForURI(const std::string& uri) const {
    if (!server_ || server_->documentRoot().empty()) return "";
    std::string p = uri.substr(0, uri.find_first_of("?#"));
    if (p.empty() || p.back() == '/') p += "index.html";
    auto resolved = resolvePathUnderRoot(server_->documentRoot(), p);
    return resolved ? *resolved : "";
}

} // namespace net
