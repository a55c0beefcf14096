#pragma once
// A virtual X server (Xvfb) of the test's own, started on a free display that
// it reports through -displayfd; name() is "" when it cannot run here.
#include <sys/types.h>

#include <string>

namespace support {

class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

} // namespace support
