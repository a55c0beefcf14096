// Serves a folder as the Wi-Fi screen does: the transfer's own server with its
// own connection class (MyHTTPConnection), on 127.0.0.1 at an ephemeral port.
// Prints the port on stdout and serves until it is killed. Uploads go through
// the root index's form into the served folder, as from a browser.
#include <cstdio>
#include <string>

#include "foundation/Assert.h"
#include "foundation/RunLoop.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/MyHTTPConnection.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    ns::markMainThread();
    auto server = ns::make<HTTPServer>();
    server->setInterface("127.0.0.1");
    server->setPort(0);
    server->setConnectionClass<MyHTTPConnection>();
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
