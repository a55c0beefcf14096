// Downloads one URL through URLConnection into a file, as a download does, and
// prints the seconds it took: bench_urlconnection_vs_curl URL OUTPUT
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "foundation/Assert.h"
#include "foundation/RunLoop.h"
#include "foundation/URLConnection.h"

namespace {

class FileWriter : public ns::URLConnectionDelegate {
public:
    explicit FileWriter(int fd) : fd_(fd) {}
    void didReceiveData(const ns::Ref<ns::URLConnection>& connection, const ns::Bytes& data) override {
        std::size_t done = 0;
        while (done < data.size()) {
            ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
            if (n <= 0) {
                std::perror("write");
                connection->cancel();
                failed = finished = true;
                return;
            }
            done += std::size_t(n);
        }
        bytes += data.size();
    }
    void connectionDidFinishLoading(const ns::Ref<ns::URLConnection>&) override { finished = true; }
    void didFailWithError(const ns::Ref<ns::URLConnection>&, const ns::Error& error) override {
        std::fprintf(stderr, "failed: %s\n", error.description().c_str());
        failed = finished = true;
    }
    ns::Ref<ns::CachedURLResponse> willCacheResponse(const ns::Ref<ns::URLConnection>&,
                                                 const ns::Ref<ns::CachedURLResponse>&) override {
        return nullptr;
    }
    bool finished = false;
    bool failed = false;
    std::size_t bytes = 0;

private:
    int fd_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s URL OUTPUT\n", argv[0]);
        return 2;
    }
    ns::markMainThread();
    int fd = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(argv[2]);
        return 1;
    }
    auto start = std::chrono::steady_clock::now();
    auto writer = ns::make<FileWriter>(fd);
    auto request = ns::URLRequest::requestWithURL(ns::URL::URLWithString(argv[1]),
                                                  ns::URLRequestReloadIgnoringLocalCacheData, 60);
    auto connection = ns::URLConnection::connectionWithRequest(request, writer);
    auto& loop = ns::RunLoop::main();
    while (!writer->finished) loop.runMode(ns::DefaultRunLoopMode, ns::Date::sinceNow(1));
    ::close(fd);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (writer->failed) return 1;
    std::printf("%.6f %zu\n", seconds, writer->bytes);
    return 0;
}
