#pragma once
// A virtual X server (Xvfb) for the tests of one binary, started on first use;
// it tells its display number through a pipe when ready.
#include <cstdint>
#include <string>
#include <vector>

namespace support {

class VirtualDisplay {
public:
    // The shared server; its name() is empty when Xvfb is missing or failed.
    static VirtualDisplay& shared();
    ~VirtualDisplay();
    const std::string& name() const { return name_; }
    // A window's pixels as the server holds them (BGRX words at depth 24); empty
    // when the window is not there.
    std::vector<std::uint32_t> grab(std::uint32_t window, int& width, int& height) const;

private:
    VirtualDisplay();
    int pid_ = -1;
    std::string name_;
};

} // namespace support
