#pragma once
// A response that streams a file from disk (sendfile), with byte ranges.
#include <string>

#include "net/HTTPResponse.h"

namespace net {

class HTTPFileResponse : public HTTPResponse {
public:
    // Opens the file at once; a missing or unreadable file, or a folder, makes
    // the response invalid (answered 404). An empty type is taken from the extension.
    explicit HTTPFileResponse(const std::string& filePath, const std::string& contentType = "");
    ~HTTPFileResponse() override;

    const std::string& filePath() const { return filePath_; }
    std::int64_t contentLength() const override { return size_; }
    bool supportsRanges() const override { return true; }
    bool isValid() const override { return fd_ >= 0; }

    // "video/mp4" for ".mp4", ...; "application/octet-stream" when unknown.
    static std::string contentTypeForPath(const std::string& path);

protected:
    MHD_Response* createResponse(std::int64_t offset, std::int64_t length) override;

private:
    std::string filePath_;
    int fd_ = -1;
    std::int64_t size_ = 0;
};

} // namespace net
