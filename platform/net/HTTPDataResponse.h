#pragma once
// A response whose body is bytes in memory; ranges are served.
#include <string>

#include "net/HTTPResponse.h"

namespace net {

class HTTPDataResponse : public HTTPResponse {
public:
    explicit HTTPDataResponse(std::string data, const std::string& contentType = "", int status = 200);

    const std::string& data() const { return data_; }
    std::int64_t contentLength() const override { return std::int64_t(data_.size()); }
    bool supportsRanges() const override { return status() == 200; }

protected:
    MHD_Response* createResponse(std::int64_t offset, std::int64_t length) override;

private:
    std::string data_;
};

} // namespace net
