#include "net/HTTPFileResponse.h"

#include <fcntl.h>
#include <microhttpd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

namespace net {

HTTPFileResponse::HTTPFileResponse(const std::string& filePath, const std::string& contentType)
    : HTTPResponse(200), filePath_(filePath) {
    int fd = ::open(filePath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        fd_ = fd;
        size_ = st.st_size;
    } else if (fd >= 0) {
        ::close(fd);
    }
    setHeader("Content-Type", contentType.empty() ? contentTypeForPath(filePath) : contentType);
}

HTTPFileResponse::~HTTPFileResponse() {
    if (fd_ >= 0) ::close(fd_);
}

MHD_Response* HTTPFileResponse::createResponse(std::int64_t offset, std::int64_t length) {
    // libmicrohttpd closes the descriptor it is given when it is done (it uses sendfile).
    int fd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    MHD_Response* r = MHD_create_response_from_fd_at_offset64(std::uint64_t(length), fd, std::uint64_t(offset));
    if (!r) ::close(fd);
    return r;
}

std::string HTTPFileResponse::contentTypeForPath(const std::string& path) {
    static const std::map<std::string, std::string> types = {
        {"mp4", "video/mp4"},       {"m4v", "video/x-m4v"},      {"mov", "video/quicktime"},
        {"3gp", "video/3gpp"},      {"mkv", "video/x-matroska"}, {"avi", "video/x-msvideo"},
        {"flv", "video/x-flv"},     {"webm", "video/webm"},      {"mp3", "audio/mpeg"},
        {"m4a", "audio/mp4"},       {"aac", "audio/aac"},        {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},       {"flac", "audio/flac"},      {"ts", "video/mp2t"},
        {"m3u8", "application/vnd.apple.mpegurl"},               {"html", "text/html"},
        {"htm", "text/html"},       {"txt", "text/plain"},       {"css", "text/css"},
        {"js", "application/javascript"},                        {"json", "application/json"},
        {"xml", "text/xml"},        {"png", "image/png"},        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},     {"gif", "image/gif"},        {"pdf", "application/pdf"},
        {"zip", "application/zip"}, {"rar", "application/x-rar-compressed"},
        {"tar", "application/x-tar"},
    };
    std::size_t slash = path.rfind('/');
    std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "application/octet-stream";
    std::string ext = path.substr(dot + 1);
    for (auto& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

} // namespace net
