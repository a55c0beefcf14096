#include "net/HTTPAsyncResponse.h"

#include <microhttpd.h>

#include <cstring>

#include "net/HTTPServerImpl.h"

namespace net {

HTTPAsyncResponse::HTTPAsyncResponse(std::int64_t contentLength, const std::string& contentType, int status)
    : HTTPResponse(status), length_(contentLength) {
    if (!contentType.empty()) setHeader("Content-Type", contentType);
}

void HTTPAsyncResponse::appendData(std::string_view data) {
    if (data.empty() || finished_ || failed_) return;
    chunks_.emplace_back(data);
    buffered_ += data.size();
    wake();
}

void HTTPAsyncResponse::finish() {
    finished_ = true;
    wake();
}

void HTTPAsyncResponse::fail() {
    failed_ = true;
    wake();
}

void HTTPAsyncResponse::wake() {
    if (suspended_ && server_ && connection_) {
        suspended_ = false;
        server_->resume(static_cast<MHD_Connection*>(connection_));
    }
}

MHD_Response* HTTPAsyncResponse::createResponse(std::int64_t, std::int64_t) {
    std::uint64_t size = length_ < 0 ? MHD_SIZE_UNKNOWN : std::uint64_t(length_);
    return MHD_create_response_from_callback(size, 32 * 1024, &HTTPAsyncResponse::read, this, nullptr);
}

void HTTPAsyncResponse::attach(HTTPServerImpl* server, void* mhdConnection) {
    server_ = server;
    connection_ = mhdConnection;
}

void HTTPAsyncResponse::detach() {
    server_ = nullptr;
    connection_ = nullptr;
    suspended_ = false;
}

ssize_t HTTPAsyncResponse::read(void* cls, std::uint64_t, char* buf, std::size_t max) {
    auto* self = static_cast<HTTPAsyncResponse*>(cls);
    if (self->failed_) return MHD_CONTENT_READER_END_WITH_ERROR;
    std::size_t copied = 0;
    while (copied < max && !self->chunks_.empty()) {
        std::string& head = self->chunks_.front();
        std::size_t n = std::min(max - copied, head.size() - self->headOffset_);
        std::memcpy(buf + copied, head.data() + self->headOffset_, n);
        copied += n;
        self->headOffset_ += n;
        if (self->headOffset_ == head.size()) {
            self->chunks_.pop_front();
            self->headOffset_ = 0;
        }
    }
    self->buffered_ -= copied;
    if (copied > 0) {
        if (self->buffered_ == 0 && self->drainHandler_) self->drainHandler_();
        return ssize_t(copied);
    }
    if (self->finished_) return MHD_CONTENT_READER_END_OF_STREAM;
    // Nothing to send yet: park the connection until data arrive.
    if (self->server_ && self->connection_) {
        self->suspended_ = true;
        self->server_->suspend(static_cast<MHD_Connection*>(self->connection_));
    }
    return 0;
}

} // namespace net
