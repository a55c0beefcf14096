#include "net/HTTPErrorResponse.h"

#include <string>

namespace net {

namespace {
std::string page(int status, const std::string& message) {
    std::string title = std::to_string(status) + " " + HTTPResponse::reasonPhrase(status);
    std::string text;
    for (char c : message) {
        if (c == '<') text += "&lt;";
        else if (c == '>') text += "&gt;";
        else if (c == '&') text += "&amp;";
        else text += c;
    }
    return "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1>" +
           (text.empty() ? "" : "<p>" + text + "</p>") + "</body></html>\n";
}
} // namespace

HTTPErrorResponse::HTTPErrorResponse(int status, const std::string& message)
    : HTTPDataResponse(page(status, message), "text/html; charset=utf-8", status) {}

} // namespace net
