#pragma once
// A redirect: the status (301, 302, 303, 307, 308) and a Location.
#include "net/HTTPDataResponse.h"

namespace net {

class HTTPRedirectResponse : public HTTPDataResponse {
public:
    explicit HTTPRedirectResponse(const std::string& location, int status = 302);
    bool supportsRanges() const override { return false; }
};

} // namespace net
