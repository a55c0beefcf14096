#pragma once
// The system log (the platform's NSLog): a line on stderr, or into a sink set by tests.
#include <fmt/format.h>

#include <functional>
#include <string>

namespace ns {

void logLine(const std::string& line);
// Replaces the output; an empty function restores stderr.
void setLogSink(std::function<void(const std::string&)> sink);

template <class... Args> void log(fmt::format_string<Args...> f, Args&&... args) {
    logLine(fmt::format(f, std::forward<Args>(args)...));
}

} // namespace ns
