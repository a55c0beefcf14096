#pragma once
// The system's named string properties (the hardware names "hw.machine" and
// "hw.model", the host and kernel names), read from Linux; tests set them to the
// values of the devices they play.
#include <string>

namespace sys {

class SystemInfo {
public:
    // Empty for a name the system does not know.
    static std::string stringForName(const std::string& name);
    // Overrides a name until the next test (an empty value removes the override).
    static void setStringForName(const std::string& name, const std::string& value);
};

} // namespace sys
