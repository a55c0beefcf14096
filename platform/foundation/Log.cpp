#include "foundation/Log.h"
#include "foundation/LogAddress.h"

#include <cstdio>
#include <mutex>

namespace ns {
namespace {
std::mutex gLogMutex;
std::function<void(const std::string&)> gSink;
} // namespace

void logLine(const std::string& line) {
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard l(gLogMutex);
        sink = gSink;
    }
    if (sink) {
        sink(line);
        return;
    }
    std::fprintf(stderr, "trovane: %s\n", line.c_str());
}

std::string addressForLog(std::string_view address) {
    std::string_view s = address.substr(0, address.find_first_of("?#"));
    std::size_t scheme = s.find("://");
    if (scheme == std::string_view::npos) return std::string(s);
    std::size_t start = scheme + 3;
    std::size_t end = s.find('/', start);
    std::string_view authority = s.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(s);
    return std::string(s.substr(0, start)) + std::string(authority.substr(at + 1)) +
           std::string(end == std::string_view::npos ? std::string_view() : s.substr(end));
}

void setLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard l(gLogMutex);
    gSink = std::move(sink);
}

} // namespace ns
