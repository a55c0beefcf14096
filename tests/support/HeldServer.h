#pragma once
// A local server whose "/hold/..." requests wait, then answer "held", once
// released (at the latest when the object goes), for downloads kept active.
#include <condition_variable>
#include <mutex>

#include "support/TestHTTPServer.h"

namespace support {

struct HeldServer {
    HeldServer();
    ~HeldServer();
    HeldServer(const HeldServer&) = delete;
    HeldServer& operator=(const HeldServer&) = delete;
    void release();

    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    // Last, so that it goes first, after the release.
    TestHTTPServer server;
};

} // namespace support
