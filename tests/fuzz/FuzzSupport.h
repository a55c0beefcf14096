#pragma once
// What the harnesses share: the system log goes quiet, as an input may log a
// line and a run takes millions of inputs. Called from the first input, after
// every static initialiser has run.
#include <string>

#include "foundation/Log.h"

namespace fuzz {
inline void quietLog() {
    static const bool once = (ns::setLogSink([](const std::string&) {}), true);
    (void)once;
}
} // namespace fuzz
