#include "foundation/Error.h"

#include <cerrno>
#include <cstring>

namespace ns {
namespace {
const char* urlDescription(std::int64_t code) {
    switch (code) {
    case URLErrorCancelled: return "cancelled";
    case URLErrorBadURL: return "bad URL";
    case URLErrorTimedOut: return "The request timed out.";
    case URLErrorUnsupportedURL: return "unsupported URL";
    case URLErrorCannotFindHost: return "A server with the specified hostname could not be found.";
    case URLErrorCannotConnectToHost: return "Could not connect to the server.";
    case URLErrorNetworkConnectionLost: return "The network connection was lost.";
    case URLErrorDNSLookupFailed: return "The DNS lookup failed.";
    case URLErrorHTTPTooManyRedirects: return "too many HTTP redirects";
    case URLErrorNotConnectedToInternet: return "The Internet connection appears to be offline.";
    case URLErrorBadServerResponse: return "The server returned a bad response.";
    case URLErrorUserCancelledAuthentication: return "The user cancelled authentication.";
    case URLErrorUserAuthenticationRequired: return "Authentication is required.";
    case URLErrorZeroByteResource: return "zero byte resource";
    case URLErrorCannotDecodeContentData: return "cannot decode content data";
    case URLErrorCannotParseResponse: return "cannot parse response";
    case URLErrorFileDoesNotExist: return "The requested URL was not found on this server.";
    case URLErrorFileIsDirectory: return "file is directory";
    case URLErrorSecureConnectionFailed: return "An SSL error has occurred and a secure connection to the server cannot be made.";
    case URLErrorServerCertificateUntrusted: return "The certificate for this server is invalid.";
    default: return nullptr;
    }
}
} // namespace

Error::Error(std::string domain, std::int64_t code, Value userInfo)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

Error::Error(std::string domain, std::int64_t code, const std::string& description)
    : domain_(std::move(domain)), code_(code) {
    userInfo_[LocalizedDescriptionKey] = description;
}

Error Error::posix(int err, const std::string& path) {
    Value info;
    info[LocalizedDescriptionKey] = path.empty() ? std::string(std::strerror(err))
                                                 : std::string(std::strerror(err)) + ": " + path;
    if (!path.empty()) info[FilePathErrorKey] = path;
    return Error(POSIXErrorDomain, err, info);
}

std::string Error::localizedDescription() const {
    const Value& d = userInfo_[LocalizedDescriptionKey];
    if (d.isString()) return d.asString();
    if (domain_ == URLErrorDomain) {
        if (const char* s = urlDescription(code_)) return s;
    }
    return "The operation couldn\u2019t be completed. (" + domain_ + " error " + std::to_string(code_) + ".)";
}

std::string Error::description() const {
    return "Error Domain=" + domain_ + " Code=" + std::to_string(code_) + " \"" + localizedDescription() + "\"";
}

} // namespace ns
