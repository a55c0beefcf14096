#pragma once
// An error status with a short HTML page naming it.
#include "net/HTTPDataResponse.h"

namespace net {

class HTTPErrorResponse : public HTTPDataResponse {
public:
    explicit HTTPErrorResponse(int status, const std::string& message = "");
    bool supportsRanges() const override { return false; }
};

} // namespace net
