#include "foundation/Log.h"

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

void setLogSink(std::function<void(const std::string&)> sink) {
    std::lock_guard l(gLogMutex);
    gSink = std::move(sink);
}

} // namespace ns
