#include "net/HTTPResponse.h"

#include <strings.h>

#include "foundation/HTTPSyntax.h"

namespace net {

void HTTPResponse::setHeader(const std::string& name, const std::string& value) {
    for (auto it = headers_.begin(); it != headers_.end();) {
        if (::strcasecmp(it->first.c_str(), name.c_str()) == 0)
            it = headers_.erase(it);
        else
            ++it;
    }
    headers_.emplace_back(name, value);
}

void HTTPResponse::addHeader(const std::string& name, const std::string& value) { headers_.emplace_back(name, value); }

std::string HTTPResponse::header(const std::string& name) const {
    for (const auto& [k, v] : headers_)
        if (::strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return "";
}

const char* HTTPResponse::reasonPhrase(int status) { return ns::http::reasonPhrase(status); }

} // namespace net
