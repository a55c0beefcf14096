#include "net/HTTPRedirectResponse.h"

namespace net {

namespace {
std::string escapeHTML(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}
} // namespace

HTTPRedirectResponse::HTTPRedirectResponse(const std::string& location, int status)
    : HTTPDataResponse("<html><body><a href=\"" + escapeHTML(location) + "\">" + escapeHTML(location) +
                           "</a></body></html>\n",
                       "text/html; charset=utf-8", status) {
    setHeader("Location", location);
}

} // namespace net
