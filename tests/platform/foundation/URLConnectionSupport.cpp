#include "URLConnectionSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "support/RunLoopHelpers.h"

namespace urltest {

int Recorder::status() const {
    auto http = ns::cast<ns::HTTPURLResponse>(response);
    return http ? http->statusCode() : 0;
}

Ref<ns::URLRequest> Recorder::willSendRequest(const Ref<ns::URLConnection>&, const Ref<ns::URLRequest>& request,
                                              const Ref<ns::URLResponse>& redirectResponse) {
    auto http = ns::cast<ns::HTTPURLResponse>(redirectResponse);
    calls.push_back("willSend " + request->URL()->path() + (http ? " " + std::to_string(http->statusCode()) : ""));
    if (onWillSend) return onWillSend(request, redirectResponse);
    return request;
}

void Recorder::didReceiveResponse(const Ref<ns::URLConnection>& connection, const Ref<ns::URLResponse>& r) {
    response = r;
    calls.push_back("response " + std::to_string(status()));
    if (onResponse) onResponse(connection);
}

void Recorder::didReceiveData(const Ref<ns::URLConnection>& connection, const ns::Bytes& data) {
    if (calls.empty() || calls.back() != "data") calls.push_back("data");
    bytes += std::int64_t(data.size());
    largestChunk = std::max(largestChunk, data.size());
    digest.update(data);
    if (keepBody) body.append(data.begin(), data.end());
    if (onData) onData(connection, data);
}

void Recorder::connectionDidFinishLoading(const Ref<ns::URLConnection>&) {
    calls.push_back("finish");
    finished = true;
}

void Recorder::didFailWithError(const Ref<ns::URLConnection>&, const ns::Error& e) {
    calls.push_back("fail " + std::to_string(e.code()));
    error = e;
}

Ref<ns::CachedURLResponse> Recorder::willCacheResponse(const Ref<ns::URLConnection>&,
                                                       const Ref<ns::CachedURLResponse>& cached) {
    calls.push_back("cache");
    return onCache ? onCache(cached) : cached;
}

void Recorder::didReceiveAuthenticationChallenge(const Ref<ns::URLConnection>& connection,
                                                 const Ref<ns::URLAuthenticationChallenge>& challenge) {
    calls.push_back("challenge " + std::to_string(challenge->previousFailureCount()));
    challenges.push_back(challenge);
    if (onChallenge)
        onChallenge(challenge);
    else
        URLConnectionDelegate::didReceiveAuthenticationChallenge(connection, challenge);
}

Ref<ns::URLRequest> requestFor(const std::string& url, double timeout) {
    return ns::URLRequest::requestWithURL(ns::URL::URLWithString(url), ns::URLRequestReloadIgnoringLocalCacheData,
                                          timeout);
}

bool runUntilDone(const Recorder& r, double seconds) {
    return support::runUntil([&] { return r.done(); }, seconds);
}

int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

std::int64_t bigTestBytes() {
    const char* mb = std::getenv("TROVANE_BIG_TEST_MB");
    long n = mb ? std::atol(mb) : 0;
#if defined(__SANITIZE_ADDRESS__)
    const long fallback = 32;
#else
    const long fallback = 200;
#endif
    return std::int64_t(n > 0 ? n : fallback) * 1024 * 1024;
}

namespace {

extern "C" char** environ;

// Runs argv with stdin from /dev/null; stdout to outFd (or /dev/null), stderr
// to /dev/null. Returns the pid, or -1.
int spawn(const std::vector<std::string>& args, const std::string& cwd, int outFd) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? int(pid) : -1;
}

int waitFor(int pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TLSPeer::TLSPeer(const std::string& dir, const std::string& altName) {
    cert_ = dir + "/tls-cert.pem";
    std::string key = dir + "/tls-key.pem";
    int gen = spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                     "-keyout", key, "-out", cert_, "-days", "2", "-subj", "/CN=Trovane test peer", "-addext",
                     "subjectAltName=" + altName},
                    "", -1);
    if (gen < 0 || waitFor(gen) != 0) return;
    // Its output goes to a file (a pipe left unread could stop it), where it names
    // its port in an "ACCEPT 127.0.0.1:PORT" line once it listens.
    std::string logPath = dir + "/tls-server.log";
    int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return;
    pid_ = spawn({"openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert_, "-key", key, "-WWW"}, dir, out);
    ::close(out);
    if (pid_ < 0) return;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (port_ == 0 && std::chrono::steady_clock::now() < until) {
        std::ifstream in(logPath);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::size_t at = text.find("ACCEPT 127.0.0.1:");
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            port_ = std::atoi(text.c_str() + at + 17);
            break;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return;
        }
        ::usleep(20000);
    }
}

TLSPeer::~TLSPeer() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        waitFor(pid_);
    }
}

std::string TLSPeer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

} // namespace urltest
