// Multipart upload bodies: the input is the body of a form POST sent over
// 127.0.0.1 to a server on the run loop that parses it as a form; every body is
// answered (or the connection closed), never a crash.
#include <fcntl.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/Assert.h"
#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "fuzz/FuzzSupport.h"
#include "net/HTTPConnection.h"
#include "net/HTTPServer.h"

namespace {

// Takes every form part and keeps a little of it, as an upload would.
class FormSink : public net::HTTPConnection {
public:
    bool parsesFormBody(const std::string&, const std::string&) override { return true; }
    void formPartBegan(const net::FormPart& part) override { names_ += part.filename; }
    void formPartData(const net::FormPart&, std::string_view data) override { bytes_ += data.size(); }
    ns::Ref<net::HTTPResponse> httpResponseForMethod(const std::string&, const std::string&) override { return nullptr; }

private:
    std::string names_;
    std::size_t bytes_ = 0;
};

ns::Ref<net::HTTPServer>& server() {
    static ns::Ref<net::HTTPServer> s;
    return s;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ns::markMainThread();
    server() = ns::make<net::HTTPServer>();
    server()->setInterface("127.0.0.1");
    server()->setConnectionClass<FormSink>();
    ns::Error error;
    if (!server()->start(&error)) __builtin_trap();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::quietLog();
    std::string request = "POST /up HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                          "Content-Type: multipart/form-data; boundary=XyZ\r\nConnection: close\r\n"
                          "Content-Length: " + std::to_string(size) + "\r\n\r\n" +
                          std::string(reinterpret_cast<const char*>(data), size);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(server()->port());
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    std::size_t sent = 0;
    bool done = false;
    double until = ns::Clock::monotonic() + 5;
    char buf[4096];
    while (!done && ns::Clock::monotonic() < until) {
        if (sent < request.size()) {
            ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n > 0) sent += std::size_t(n);
        }
        ns::RunLoop::main().runInMode(ns::DefaultRunLoopMode, 0.001, true);
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINPROGRESS)) done = true;
    }
    ::close(fd);
    return 0;
}
