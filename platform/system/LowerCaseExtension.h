#pragma once
// The file kind the system panels go by: the text after the last dot of the
// last path component, in lower case ("" without one).
#include <string>

namespace sys {

std::string lowerCaseExtension(const std::string& path);

} // namespace sys
