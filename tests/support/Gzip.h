#pragma once
// Bodies compressed as a server would send them with "Content-Encoding: gzip".
#include <string>

namespace support {

std::string gzipped(const std::string& text);

} // namespace support
