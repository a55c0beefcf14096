#include "foundation/HTTPSyntax.h"

#include <algorithm>
#include <string>

#include "foundation/ASCII.h"

namespace ns::http {

const char* reasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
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
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 507: return "Insufficient Storage";
    default: return status < 400 ? "OK" : "Error";
    }
}

std::optional<std::pair<std::int64_t, std::int64_t>> parseByteRange(std::string_view header, std::int64_t size) {
    const std::string_view blanks = " \t";
    std::string h = ascii::trimmed(header, blanks);
    if (h.size() < 6 || !ascii::equalsIgnoringCase(std::string_view(h).substr(0, 6), "bytes=")) return std::nullopt;
    std::string range = ascii::trimmed(std::string_view(h).substr(6), blanks);
    if (range.find(',') != std::string::npos) return std::nullopt;
    std::size_t dash = range.find('-');
    if (dash == std::string::npos) return std::nullopt;
    std::string a = ascii::trimmed(std::string_view(range).substr(0, dash), blanks);
    std::string b = ascii::trimmed(std::string_view(range).substr(dash + 1), blanks);
    auto number = [](const std::string& s, std::int64_t& out) {
        if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos) return false;
        out = std::stoll(s);
        return true;
    };
    const std::pair<std::int64_t, std::int64_t> unsatisfiable{-1, -1};
    std::int64_t start = 0, end = 0;
    if (a.empty()) {
        if (!number(b, end)) return std::nullopt;
        if (end == 0 || size == 0) return unsatisfiable;
        return std::make_pair(std::max<std::int64_t>(0, size - end), size - 1);
    }
    if (!number(a, start)) return std::nullopt;
    if (b.empty()) {
        end = size - 1;
    } else if (!number(b, end) || end < start) {
        return std::nullopt;
    }
    if (start >= size) return unsatisfiable;
    return std::make_pair(start, std::min(end, size - 1));
}

} // namespace ns::http
