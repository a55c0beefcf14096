#pragma once
// A virtual X server (Xvfb) of the test's own, started on a free display that
// it reports through -displayfd; name() is "" when it cannot run here.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace support {

class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;
    // One server for the whole test binary, started on first use.
    static VirtualDisplay& shared();
    const std::string& name() const { return name_; }
    // A window's pixels as the server holds them (BGRX words at depth 24); empty
    // when the window is not there.
    std::vector<std::uint32_t> grab(std::uint32_t window, int& width, int& height) const;

private:
    pid_t pid_ = -1;
    std::string name_;
};

} // namespace support
