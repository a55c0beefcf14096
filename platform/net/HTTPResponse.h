#pragma once
// What a connection answers a request with: a status, headers and a body that
// the server writes. Subclasses: data, file (streamed, with ranges), async
// (streamed as it is produced), redirect and error responses.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Object.h"

struct MHD_Response;

namespace net {

struct HTTPServerImpl;

class HTTPResponse : public ns::Object {
public:
    int status() const { return status_; }
    void setStatus(int status) { status_ = status; }
    // Replaces a header of that name (case-insensitive).
    void setHeader(const std::string& name, const std::string& value);
    // Adds another line (Set-Cookie).
    void addHeader(const std::string& name, const std::string& value);
    std::string header(const std::string& name) const;
    const std::vector<std::pair<std::string, std::string>>& headers() const { return headers_; }

    // Body length in bytes; -1 when not known in advance (the body goes chunked).
    virtual std::int64_t contentLength() const = 0;
    // Whether "Range" requests get 206 (or 416) from this body.
    virtual bool supportsRanges() const { return false; }
    // A response that cannot produce its body (a file that vanished) is answered 404.
    virtual bool isValid() const { return true; }

    static const char* reasonPhrase(int status);

protected:
    explicit HTTPResponse(int status = 200) : status_(status) {}
    // The libmicrohttpd response for length bytes of the body from offset.
    virtual MHD_Response* createResponse(std::int64_t offset, std::int64_t length) = 0;
    // The response was queued on a connection / that request has ended.
    virtual void attach(HTTPServerImpl*, void* /*mhdConnection*/) {}
    virtual void detach() {}

private:
    friend struct HTTPServerImpl;
    int status_;
    std::vector<std::pair<std::string, std::string>> headers_;
};

} // namespace net
