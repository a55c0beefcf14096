#include "net/HTTPRedirectResponse.h"

#include "foundation/Strings.h"

namespace net {

HTTPRedirectResponse::HTTPRedirectResponse(const std::string& location, int status)
    : HTTPDataResponse("<html><body><a href=\"" + ns::strings::escapingHTML(location) + "\">" +
                           ns::strings::escapingHTML(location) + "</a></body></html>\n",
                       "text/html; charset=utf-8", status) {
    setHeader("Location", location);
}

} // namespace net
