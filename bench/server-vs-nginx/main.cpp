// Serves a folder with net::HTTPServer on 127.0.0.1 at an ephemeral port; prints
// the port on stdout and serves until it is killed.
#include <cstdio>

#include "foundation/Assert.h"
#include "foundation/RunLoop.h"
#include "net/HTTPServer.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    ns::markMainThread();
    auto server = ns::make<net::HTTPServer>();
    server->setInterface("127.0.0.1");
    server->setDocumentRoot(argv[1]);
    ns::Error error;
    if (!server->start(&error)) {
        std::fprintf(stderr, "%s\n", error.description().c_str());
        return 1;
    }
    std::printf("%d\n", server->port());
    std::fflush(stdout);
    ns::RunLoop::main().run();
    return 0;
}
