#pragma once
// A disk that fills up or fails, for the SQLite stores: while one of these
// exists, every SQLite file opened under its folder goes through a file layer
// that, once told so, answers writes (and the shared-memory map a WAL store
// needs to open) as a full disk or a failing one does. Deterministic, needs no
// mount. One at a time; main thread.
#include <string>

namespace support {

class FailingDisk {
public:
    enum class Mode { Healthy, Full, IOError };
    explicit FailingDisk(std::string folder);
    ~FailingDisk();
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    void setMode(Mode mode);
    Mode mode() const;
};

} // namespace support
