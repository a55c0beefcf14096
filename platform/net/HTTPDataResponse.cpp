#include "net/HTTPDataResponse.h"

#include <microhttpd.h>

namespace net {

HTTPDataResponse::HTTPDataResponse(std::string data, const std::string& contentType, int status)
    : HTTPResponse(status), data_(std::move(data)) {
    if (!contentType.empty()) setHeader("Content-Type", contentType);
}

MHD_Response* HTTPDataResponse::createResponse(std::int64_t offset, std::int64_t length) {
    // The bytes outlive the MHD response: the server holds this object until the request ends.
    return MHD_create_response_from_buffer(std::size_t(length), const_cast<char*>(data_.data()) + offset,
                                           MHD_RESPMEM_PERSISTENT);
}

} // namespace net
