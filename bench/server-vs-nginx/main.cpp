// Serves a folder with net::HTTPServer on 127.0.0.1 at an ephemeral port; prints
// the port on stdout and serves until it is killed. With an upload folder, a
// multipart POST is streamed into a temporary file there; the answer is the
// stored size, and the file is removed again once the request is over.
#include <cstdio>
#include <string>

#include "foundation/Assert.h"
#include "foundation/RunLoop.h"
#include "net/HTTPDataResponse.h"
#include "net/HTTPServer.h"
#include "net/MultipartFileWriter.h"

namespace {

std::string gUploads;

class BenchConnection : public net::HTTPConnection {
public:
    bool supportsMethod(const std::string& method, const std::string& path) override {
        return (method == "POST" && !gUploads.empty()) || HTTPConnection::supportsMethod(method, path);
    }
    bool parsesFormBody(const std::string& method, const std::string&) override { return method == "POST"; }
    std::string uploadDirectory() const override { return gUploads; }
    ns::Ref<net::HTTPResponse> httpResponseForMethod(const std::string& method, const std::string& uri) override {
        if (method != "POST") return HTTPConnection::httpResponseForMethod(method, uri);
        std::int64_t stored = 0;
        if (formWriter())
            for (const auto& f : formWriter()->files()) stored += f.size;
        return ns::make<net::HTTPDataResponse>(std::to_string(stored), "text/plain");
    }
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER [UPLOAD-FOLDER]\n", argv[0]);
        return 2;
    }
    ns::markMainThread();
    if (argc == 3) gUploads = argv[2];
    auto server = ns::make<net::HTTPServer>();
    server->setInterface("127.0.0.1");
    server->setDocumentRoot(argv[1]);
    server->setConnectionClass<BenchConnection>();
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
