#include "net/HTTPResponse.h"

#include <strings.h>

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

const char* HTTPResponse::reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return status < 400 ? "OK" : "Error";
    }
}

} // namespace net
