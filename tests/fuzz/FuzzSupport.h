#pragma once
// What the harnesses share: the system log goes quiet, as an input may log a
// line and a run takes millions of inputs.
#include <string>

#include "foundation/Log.h"

namespace fuzz {
inline const bool quietLog = (ns::setLogSink([](const std::string&) {}), true);
} // namespace fuzz
