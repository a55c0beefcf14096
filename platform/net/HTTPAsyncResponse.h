#pragma once
// A response whose body is produced while it is sent: the producer appends data
// on the main thread and finishes; the connection waits (without polling) while
// the buffer is empty.
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "net/HTTPResponse.h"

namespace net {

class HTTPAsyncResponse : public HTTPResponse {
public:
    // contentLength -1: the length is unknown and the body goes chunked.
    explicit HTTPAsyncResponse(std::int64_t contentLength = -1, const std::string& contentType = "",
                               int status = 200);

    void appendData(std::string_view data);
    // The body is complete.
    void finish();
    // The body cannot be completed: the connection is closed mid-body.
    void fail();
    std::size_t bufferedBytes() const { return buffered_; }
    // Called on the main thread whenever the buffer has drained (for flow control).
    void setDrainHandler(std::function<void()> handler) { drainHandler_ = std::move(handler); }

    std::int64_t contentLength() const override { return length_; }

protected:
    MHD_Response* createResponse(std::int64_t offset, std::int64_t length) override;
    void attach(HTTPServerImpl* server, void* mhdConnection) override;
    void detach() override;

private:
    static ssize_t read(void* cls, std::uint64_t pos, char* buf, std::size_t max);
    void wake();

    std::int64_t length_;
    std::deque<std::string> chunks_;
    std::size_t headOffset_ = 0;
    std::size_t buffered_ = 0;
    bool finished_ = false;
    bool failed_ = false;
    bool suspended_ = false;
    HTTPServerImpl* server_ = nullptr;
    void* connection_ = nullptr;
    std::function<void()> drainHandler_;
};

} // namespace net
