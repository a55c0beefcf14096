#include "net/HTTPErrorResponse.h"

#include <string>

#include "foundation/Strings.h"

namespace net {

namespace {
std::string page(int status, const std::string& message) {
    std::string title = std::to_string(status) + " " + HTTPResponse::reasonPhrase(status);
    std::string text = ns::strings::escapingHTML(message);
    return "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1>" +
           (text.empty() ? "" : "<p>" + text + "</p>") + "</body></html>\n";
}
} // namespace

HTTPErrorResponse::HTTPErrorResponse(int status, const std::string& message)
    : HTTPDataResponse(page(status, message), "text/html; charset=utf-8", status) {}

} // namespace net
