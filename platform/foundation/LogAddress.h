#pragma once
// Addresses in log lines.
#include <string>
#include <string_view>

namespace ns {

// An address as a log line may show it: scheme, host, port and path, without
// user, password, query or fragment (what was typed or searched, tokens).
std::string addressForLog(std::string_view address);

} // namespace ns
