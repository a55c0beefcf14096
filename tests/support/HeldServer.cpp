#include "support/HeldServer.h"

namespace support {

HeldServer::HeldServer() {
    server.routePrefix("/hold/", [this](const TestHTTPRequest&) {
        std::unique_lock l(m);
        cv.wait(l, [&] { return released; });
        return TestHTTPResponse::text("held");
    });
}

HeldServer::~HeldServer() { release(); }

void HeldServer::release() {
    std::lock_guard l(m);
    released = true;
    cv.notify_all();
}

} // namespace support
