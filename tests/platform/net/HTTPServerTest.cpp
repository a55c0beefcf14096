// The run-loop HTTP server against curl and raw sockets on 127.0.0.1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "foundation/Assert.h"
#include "foundation/Log.h"
#include "foundation/Timer.h"
#include "net/HTTPAsyncResponse.h"
#include "net/HTTPDataResponse.h"
#include "net/HTTPErrorResponse.h"
#include "net/HTTPFileResponse.h"
#include "net/HTTPRedirectResponse.h"
#include "net/HTTPServer.h"
#include "net/InterfaceAddresses.h"
#include "net/MultipartFileWriter.h"
#include "net/MultipartParser.h"
#include "net/URLPath.h"
#include "platform/net/NetTestSupport.h"
#include "support/RunLoopHelpers.h"

namespace {

using namespace nettest;

// What a test wants its connections to do.
struct Script {
    std::function<ns::Ref<net::HTTPResponse>(net::HTTPConnection&)> respond;
    std::function<void(net::HTTPConnection&, std::string_view)> onBody;
    bool forms = false;
    std::string uploadDir;
    std::vector<std::size_t> chunkSizes;
    std::vector<ns::Error> disconnects;
    int closed = 0;
    std::vector<net::MultipartFileWriter::File> files;
    std::map<std::string, std::string> fields;
    int offMain = 0; // connection calls that came off the main thread
    std::atomic<int> timeouts{0}; // downloads cut off by the connection timeout
    std::vector<std::int64_t> progress; // bodyBytesReceived at each form-data call
    std::vector<std::string> partFiles; // file names as the parts began
};

class ScriptedConnection : public net::HTTPConnection {
public:
    explicit ScriptedConnection(Script* s) : s_(s) {}
    bool supportsMethod(const std::string& method, const std::string&) override {
        note();
        return method != "DELETE";
    }
    bool parsesFormBody(const std::string&, const std::string&) override { return s_->forms; }
    std::string uploadDirectory() const override { return s_->uploadDir; }
    void formPartBegan(const net::FormPart& part) override {
        note();
        if (part.isFile()) s_->partFiles.push_back(part.filename);
        HTTPConnection::formPartBegan(part);
    }
    void formPartData(const net::FormPart& part, std::string_view data) override {
        note();
        s_->progress.push_back(bodyBytesReceived());
        HTTPConnection::formPartData(part, data);
    }
    void processBodyData(std::string_view chunk) override {
        note();
        s_->chunkSizes.push_back(chunk.size());
        if (s_->onBody) s_->onBody(*this, chunk);
    }
    void finishBody() override {
        if (formWriter()) {
            s_->files = formWriter()->files();
            s_->fields = formWriter()->fields();
            formWriter()->keepFiles();
        }
    }
    ns::Ref<net::HTTPResponse> httpResponseForMethod(const std::string& method, const std::string& uri) override {
        note();
        if (s_->respond) return s_->respond(*this);
        return HTTPConnection::httpResponseForMethod(method, uri);
    }
    void willDisconnectWithError(const ns::Error& e) override {
        note();
        if (e.code() == ETIMEDOUT && method() == "GET") ++s_->timeouts;
        s_->disconnects.push_back(e);
        HTTPConnection::willDisconnectWithError(e);
    }
    void didClose() override {
        note();
        ++s_->closed;
    }

private:
    void note() const {
        if (!ns::isMainThread()) ++s_->offMain;
    }
    Script* s_;
};

int connectTo(const std::string& address, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends a request and reads until the server closes (or timeout seconds pass).
std::string exchange(int port, const std::string& request, double timeout = 10) {
    int fd = connectTo("127.0.0.1", port);
    if (fd < 0) return "";
    timeval tv{long(timeout), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) out.append(buf, std::size_t(n));
    ::close(fd);
    return out;
}

void writeFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = char(rng());
    return s;
}

class HTTPServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir / "root";
        fs::create_directories(root);
        server = ns::make<net::HTTPServer>();
        server->setInterface("127.0.0.1");
        server->setDocumentRoot(root);
        server->setConnectionFactory([this] { return ns::make<ScriptedConnection>(&script); });
    }
    void TearDown() override { EXPECT_EQ(script.offMain, 0) << "every connection call belongs on the main thread"; }
    void start() {
        ns::Error e;
        ASSERT_TRUE(server->start(&e)) << e.description();
        ASSERT_NE(server->port(), 0);
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server->port()) + path;
    }
    // A raw exchange from a worker thread while the main run loop serves.
    std::string ask(const std::string& request, double timeout = 10) {
        std::string answer;
        serveWhile([&] { answer = exchange(server->port(), request, timeout); });
        return answer;
    }
    CommandResult curl(std::vector<std::string> args) {
        args.insert(args.begin(), {"curl", "-s", "--max-time", "600"});
        return runWhileServing(args);
    }

    TempDir dir;
    std::string root;
    Script script;
    ns::Ref<net::HTTPServer> server;
};

TEST_F(HTTPServerTest, ServesFilesWithRangesAndHead) {
    writeFile(root + "/a.txt", "0123456789");
    fs::create_directories(root + "/sub dir");
    writeFile(root + "/sub dir/index.html", "<p>index</p>");
    start();
    struct Case {
        std::vector<std::string> args;
        std::string path;
        std::string expected; // "<code> <body>"
    } cases[] = {
        {{}, "/a.txt", "200 0123456789"},
        {{"-r", "2-4"}, "/a.txt", "206 234"},
        {{"-r", "8-"}, "/a.txt", "206 89"},
        {{"-r", "-3"}, "/a.txt", "206 789"},
        {{"-r", "5-100"}, "/a.txt", "206 56789"},
        {{"-H", "Range: bytes=10-"}, "/a.txt", "416 "},
        {{"-H", "Range: bytes=1-2,5-6"}, "/a.txt", "200 0123456789"},
        {{}, "/sub%20dir/", "200 <p>index</p>"},
        {{}, "/missing.txt", "404 "},
        {{}, "/", "404 "},
        {{"-X", "DELETE"}, "/a.txt", "405 "},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", dir / "out", "-w", "%{http_code}", url(c.path)});
        auto r = curl(args);
        std::string body = readFile(dir / "out");
        std::string code = r.output;
        SCOPED_TRACE(c.path + " " + (c.args.empty() ? "" : c.args.back()));
        if (code == "416" || code == "404" || code == "405")
            EXPECT_EQ(code + " ", c.expected);
        else
            EXPECT_EQ(code + " " + body, c.expected);
    }
    // HEAD: the length of the body, no body.
    std::string head = ask("HEAD /a.txt HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(head.find("Content-Length: 10\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Content-Type: text/plain"), std::string::npos) << head;
    EXPECT_NE(head.find("Accept-Ranges: bytes"), std::string::npos) << head;
    EXPECT_EQ(head.substr(head.size() - 4), "\r\n\r\n");
    // A 416 names the size.
    std::string unsat = ask("GET /a.txt HTTP/1.1\r\nHost: x\r\nRange: bytes=99-\r\nConnection: close\r\n\r\n");
    EXPECT_NE(unsat.find("Content-Range: bytes */10\r\n"), std::string::npos) << unsat;
    // Keep-alive: two requests on one connection.
    auto two = curl({"-o", "/dev/null", "-o", "/dev/null", "-w", "%{num_connects}", url("/a.txt"), url("/a.txt")});
    EXPECT_EQ(two.output, "10");
}

TEST_F(HTTPServerTest, DataRedirectErrorAndAsyncResponses) {
    support::useRealClock();
    std::vector<ns::Ref<ns::Timer>> timers;
    script.respond = [&](net::HTTPConnection& c) -> ns::Ref<net::HTTPResponse> {
        std::string p = c.path();
        if (p == "/data") {
            auto r = ns::make<net::HTTPDataResponse>("q=" + c.queryParameters().at("q"), "text/plain");
            r->addHeader("Set-Cookie", "a=1");
            r->addHeader("Set-Cookie", "b=2");
            return r;
        }
        if (p == "/redirect") return ns::make<net::HTTPRedirectResponse>("/data?q=moved", 301);
        if (p == "/teapot") return ns::make<net::HTTPErrorResponse>(503, "busy <now>");
        if (p == "/empty") return nullptr;
        if (p == "/stream" || p == "/sized") {
            bool sized = p == "/sized";
            auto r = ns::make<net::HTTPAsyncResponse>(sized ? 15 : -1, "text/plain");
            auto n = std::make_shared<int>(0);
            timers.push_back(ns::Timer::scheduledTimer(0.01, true, [r, n](ns::Timer& t) {
                if (++*n > 5) {
                    r->finish();
                    t.invalidate();
                    return;
                }
                r->appendData("part" + std::to_string(*n) + (*n == 5 ? "" : "|"));
            }));
            (void)sized;
            return r;
        }
        return nullptr;
    };
    start();
    struct Case {
        std::vector<std::string> args;
        std::string path;
        std::string expected;
    } cases[] = {
        {{}, "/data?q=a%20b+c", "200 q=a b c"},
        {{"-L"}, "/redirect", "200 q=moved"},
        {{}, "/redirect", "301 "},
        {{}, "/teapot", "503 "},
        {{}, "/empty", "404 "},
        {{}, "/stream", "200 part1|part2|part3|part4|part5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-o", dir / "out", "-w", "%{http_code}", url(c.path)});
        auto r = curl(args);
        std::string body = readFile(dir / "out");
        if (c.expected.back() == ' ')
            EXPECT_EQ(r.output + " ", c.expected);
        else
            EXPECT_EQ(r.output + " " + body, c.expected);
    }
    std::string raw = ask("GET /data?q=1 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(raw.find("Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n"), std::string::npos) << raw;
    raw = ask("GET /stream HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(raw.find("Transfer-Encoding: chunked"), std::string::npos) << raw;
    raw = ask("GET /redirect HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(raw.find("Location: /data?q=moved\r\n"), std::string::npos) << raw;
    raw = ask("GET /teapot HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(raw.find("busy &lt;now&gt;"), std::string::npos) << raw;
    for (auto& t : timers) t->invalidate();
}

TEST_F(HTTPServerTest, RefusesPathsOutsideTheRoot) {
    writeFile(dir / "secret", "secret");
    writeFile(root + "/a.txt", "inside");
    fs::create_directories(root + "/sub");
    fs::create_symlink(dir.path(), root + "/out");
    fs::create_symlink(dir / "secret", root + "/sub/secret-link");
    fs::create_symlink(root + "/a.txt", root + "/sub/inside-link");
    fs::create_symlink(dir / "nowhere", root + "/dangling");
    start();
    struct Case {
        std::string path;
        std::string expected; // "" refused
    } cases[] = {
        {"/a.txt", root + "/a.txt"},
        {"/sub/../a.txt", root + "/a.txt"},
        {"/sub/./inside-link", root + "/sub/inside-link"},
        {"//a.txt", root + "/a.txt"},
        {"/a%2etxt", root + "/a.txt"},
        {"/", root},
        {"/new-upload.bin", root + "/new-upload.bin"},
        {"/%252e%252e/secret", root + "/%2e%2e/secret"},
        {"/../secret", ""},
        {"/sub/../../secret", ""},
        {"/%2e%2e/secret", ""},
        {"/%2E%2E%2Fsecret", ""},
        {"/sub%2f..%2f..%2fsecret", ""},
        {"/out/secret", ""},
        {"/sub/secret-link", ""},
        {"/dangling", ""},
        {"/dangling/x", ""},
        {"/a.txt%00.jpg", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto resolved = net::resolvePathUnderRoot(root, c.path);
        EXPECT_EQ(resolved.value_or(""), c.expected);
        // Through the server: refused paths are answered 404 and never serve the secret.
        auto r = curl({"--path-as-is", "-o", dir / "out", "-w", "%{http_code}", url(c.path)});
        if (c.expected.empty()) {
            EXPECT_EQ(r.output, "404");
            EXPECT_EQ(readFile(dir / "out").find("secret"), std::string::npos);
        }
    }
}

TEST_F(HTTPServerTest, StreamsABigFileWithRanges) {
    const std::int64_t size = bigTestBytes();
    std::string big = root + "/big.bin";
    {
        int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        // Marks of random bytes where the ranges are taken, so their digests mean something.
        for (std::int64_t at : {std::int64_t(0), size / 2 - 1000, size - 70000}) {
            std::string m = randomBytes(70000, unsigned(at));
            ASSERT_EQ(::pwrite(fd, m.data(), m.size(), at), ssize_t(m.size()));
        }
        ::close(fd);
    }
    start();
    long before = peakMemoryKB();
    auto whole = curl({"-o", "/dev/null", "-w", "%{http_code} %{size_download}", url("/big.bin")});
    EXPECT_EQ(whole.output, "200 " + std::to_string(size));
    if (peakMemoryIsTelling(size)) {
        EXPECT_LT(peakMemoryKB() - before, 64 * 1024) << "the file must be streamed";
    }

    struct Range {
        std::int64_t from, to;
    } ranges[] = {{0, 69999}, {size / 2 - 500, size / 2 + 10000}, {size - 65536, size - 1}};
    int fd = ::open(big.c_str(), O_RDONLY);
    for (const auto& r : ranges) {
        SCOPED_TRACE(r.from);
        auto got = curl({"-r", std::to_string(r.from) + "-" + std::to_string(r.to), "-o", dir / "part", "-w",
                         "%{http_code}", url("/big.bin")});
        EXPECT_EQ(got.output, "206");
        std::string expected(std::size_t(r.to - r.from + 1), '\0');
        ASSERT_EQ(::pread(fd, expected.data(), expected.size(), r.from), ssize_t(expected.size()));
        std::string part = readFile(dir / "part");
        EXPECT_EQ(part.size(), expected.size());
        EXPECT_TRUE(part == expected) << "range bytes differ";
    }
    ::close(fd);
}

TEST_F(HTTPServerTest, RawBodiesArriveInOrderedChunks) {
    std::string received;
    script.onBody = [&](net::HTTPConnection&, std::string_view chunk) { received.append(chunk); };
    script.respond = [&](net::HTTPConnection& c) {
        return ns::make<net::HTTPDataResponse>(c.method() + " " + std::to_string(received.size()), "text/plain");
    };
    start();
    std::string body = randomBytes(100000, 7);
    writeFile(dir / "body.bin", body);
    for (bool chunked : {false, true}) {
        SCOPED_TRACE(chunked);
        received.clear();
        script.chunkSizes.clear();
        std::vector<std::string> args = {"--data-binary", "@" + (dir / "body.bin"), url("/up")};
        if (chunked) args.insert(args.begin(), {"-H", "Transfer-Encoding: chunked"});
        EXPECT_EQ(curl(args).output, "POST 100000");
        EXPECT_TRUE(received == body);
        EXPECT_EQ(script.chunkSizes, (std::vector<std::size_t>{32768, 32768, 32768, 1696}));
    }

    struct Case {
        std::string request;
        std::string status;
    } cases[] = {
        {"GET /x HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", "400"},
        {"POST /x HTTP/1.1\r\nHost: x\r\n\r\n", "400"},
        {"POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", "200"},
        {"POST /x HTTP/1.1\r\nHost: x\r\nContent-Length: 12x\r\n\r\n", "400"},
        {"DELETE /x HTTP/1.1\r\nHost: x\r\n\r\n", "405"},
        {"BROKEN\r\n\r\n", ""}, // closed or 400, never served
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        std::string answer = ask(c.request, 5);
        if (c.status.empty())
            EXPECT_EQ(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
        else
            EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + c.status) << answer;
    }
}

TEST_F(HTTPServerTest, LimitsHeadersAndBodies) {
    server->setMaxBodyBytes(50000);
    server->setMaxHeaderBytes(8 * 1024);
    script.respond = [](net::HTTPConnection&) { return ns::make<net::HTTPDataResponse>("ok"); };
    start();
    writeFile(dir / "body.bin", std::string(100000, 'b'));
    EXPECT_EQ(curl({"-o", "/dev/null", "-w", "%{http_code}", "--data-binary", "@" + (dir / "body.bin"), url("/up")})
                  .output,
              "413");
    EXPECT_EQ(curl({"-o", "/dev/null", "-w", "%{http_code}", "-H", "Transfer-Encoding: chunked", "--data-binary",
                    "@" + (dir / "body.bin"), url("/up")})
                  .output,
              "413");
    std::string answer;
    serveWhile([&] {
        answer = exchange(server->port(), "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(200 * 1024, 'h') +
                                              "\r\n\r\n");
    });
    EXPECT_TRUE(answer.rfind("HTTP/1.1 431", 0) == 0 || answer.rfind("HTTP/1.1 413", 0) == 0) << answer.substr(0, 40);
    // Still serving.
    EXPECT_EQ(curl({"-w", " %{http_code}", url("/fine")}).output, "ok 200");
}

TEST_F(HTTPServerTest, FormUploadsGoToFilesInChunks) {
    script.forms = true;
    script.uploadDir = dir / "uploads";
    fs::create_directories(script.uploadDir);
    script.respond = [](net::HTTPConnection&) { return ns::make<net::HTTPDataResponse>("done"); };
    start();
    std::string a = randomBytes(300000, 1), b = "second \"file\"\r\n--not-a-boundary\r\n";
    writeFile(dir / "a.bin", a);
    writeFile(dir / "b.txt", b);
    writeFile(dir / "empty", "");
    auto r = curl({"-F", "title=Hello world", "-F", "file=@" + (dir / "a.bin"), "-F",
                   "other=@" + (dir / "b.txt") + ";filename=na\"me.txt;type=text/plain", "-F",
                   "none=@" + (dir / "empty"), url("/upload")});
    EXPECT_EQ(r.output, "done");
    ASSERT_EQ(script.files.size(), 3u);
    EXPECT_EQ(script.files[0].part.name, "file");
    EXPECT_EQ(script.files[0].part.filename, "a.bin");
    EXPECT_TRUE(readFile(script.files[0].path) == a);
    // As browsers do, curl sends a quote in a file name as %22; the name is handed on as sent.
    EXPECT_EQ(script.files[1].part.filename, "na%22me.txt");
    EXPECT_EQ(script.files[1].part.contentType, "text/plain");
    EXPECT_EQ(readFile(script.files[1].path), b);
    EXPECT_EQ(script.files[2].size, 0);
    EXPECT_EQ(script.fields["title"], "Hello world");
    EXPECT_EQ(script.partFiles, (std::vector<std::string>{"a.bin", "na%22me.txt", "empty"}));

    // Cut off mid-upload: the partial file is removed and the connection hears why.
    script.files.clear();
    serveWhile([&] {
        int fd = connectTo("127.0.0.1", server->port());
        std::string head = "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                           "Content-Length: 1000000\r\n\r\n--XyZ\r\nContent-Disposition: form-data; name=\"f\"; "
                           "filename=\"cut.bin\"\r\n\r\n" +
                           std::string(100000, 'c');
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        ::usleep(200000);
        ::close(fd);
    });
    ASSERT_TRUE(runUntil([&] { return !script.disconnects.empty(); }, 10));
    EXPECT_EQ(script.disconnects.back().code(), ECONNRESET);
    // The three files of the first upload were kept; nothing of the cut one is left.
    std::size_t left = 0;
    for (auto& e : fs::directory_iterator(script.uploadDir)) left += fs::file_size(e.path()) == 100000 ? 0 : 1;
    EXPECT_EQ(left, 3u) << "the partial upload must be removed";
    for (auto& e : fs::directory_iterator(script.uploadDir)) EXPECT_NE(fs::file_size(e.path()), 100000u);
}

TEST_F(HTTPServerTest, TakesABigMultipartUploadInBoundedMemory) {
    const std::int64_t size = bigTestBytes();
    script.forms = true;
    script.uploadDir = dir / "uploads";
    fs::create_directories(script.uploadDir);
    script.respond = [](net::HTTPConnection&) { return ns::make<net::HTTPDataResponse>("stored"); };
    start();
    std::string big = dir / "big.bin";
    {
        int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        std::string tail = randomBytes(4096, 9);
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), size - 4096), 4096);
        ::close(fd);
    }
    long before = peakMemoryKB();
    auto r = curl({"-F", "file=@" + big, url("/upload")});
    long grown = peakMemoryKB() - before;
    EXPECT_EQ(r.output, "stored");
    ASSERT_EQ(script.files.size(), 1u);
    EXPECT_EQ(script.files[0].size, size);
    EXPECT_EQ(std::int64_t(fs::file_size(script.files[0].path)), size);
    std::string tail(4096, '\0');
    int fd = ::open(script.files[0].path.c_str(), O_RDONLY);
    ASSERT_EQ(::pread(fd, tail.data(), 4096, size - 4096), 4096);
    ::close(fd);
    EXPECT_TRUE(tail == randomBytes(4096, 9));
    if (peakMemoryIsTelling(size)) {
        EXPECT_LT(grown, 64 * 1024) << "peak memory grew by " << grown << " kB";
    }
    // Progress rises with every chunk up to the declared length.
    ASSERT_FALSE(script.progress.empty());
    EXPECT_TRUE(std::is_sorted(script.progress.begin(), script.progress.end()));
    EXPECT_GT(script.progress.size(), std::size_t(size / (1 << 20)));
    EXPECT_GE(script.progress.back(), size);
}

TEST_F(HTTPServerTest, KeepsServingThroughManySlowAndVanishingClients) {
    server->setConnectionTimeout(1);
    std::string body = randomBytes(256 * 1024, 3);
    writeFile(root + "/f.bin", body);
    const std::int64_t bigSize = 64 << 20;
    {
        int fd = ::open((root + "/big.bin").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ASSERT_EQ(::ftruncate(fd, bigSize), 0);
        ::close(fd);
    }
    script.onBody = [](net::HTTPConnection&, std::string_view) {};
    start();
    const int port = server->port();
    std::atomic<int> good{0}, slowClosed{0}, stalledCut{0};
    serveWhile([&] {
        std::vector<std::thread> threads;
        // Slow clients: half a request head, then nothing; the server closes them.
        for (int i = 0; i < 5; ++i)
            threads.emplace_back([&] {
                int fd = connectTo("127.0.0.1", port);
                ::send(fd, "GET /f.bin HTTP/1.1\r\nHo", 23, MSG_NOSIGNAL);
                timeval tv{8, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                char c;
                if (::recv(fd, &c, 1, 0) <= 0) ++slowClosed;
                ::close(fd);
            });
        // Vanishing clients: part of an upload, then gone.
        for (int i = 0; i < 5; ++i)
            threads.emplace_back([&] {
                int fd = connectTo("127.0.0.1", port);
                std::string req = "POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'v');
                ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
                ::close(fd);
            });
        // Vanishing readers: the start of a big download, then gone.
        for (int i = 0; i < 5; ++i)
            threads.emplace_back([&] {
                int fd = connectTo("127.0.0.1", port);
                std::string req = "GET /big.bin HTTP/1.1\r\nHost: x\r\n\r\n";
                ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
                char buf[1000];
                ::recv(fd, buf, sizeof buf, MSG_WAITALL);
                ::close(fd);
            });
        // Stalled readers: a big download that is not read; the server gives up on it.
        for (int i = 0; i < 3; ++i)
            threads.emplace_back([&] {
                int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                int small = 4096;
                ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_port = htons(std::uint16_t(port));
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
                std::string req = "GET /big.bin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
                ::send(fd, req.data(), req.size(), MSG_NOSIGNAL);
                // Not a byte read until the server has given up on all three.
                for (int waited = 0; script.timeouts < 3 && waited < 2000; ++waited)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                timeval tv{10, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                std::int64_t got = 0;
                char buf[65536];
                ssize_t n;
                while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) got += n;
                if (n == 0 && got < bigSize) ++stalledCut;
                ::close(fd);
            });
        for (int i = 0; i < 200; ++i)
            threads.emplace_back([&] {
                std::string a = exchange(port, "GET /f.bin HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 30);
                std::size_t at = a.find("\r\n\r\n");
                if (a.rfind("HTTP/1.1 200", 0) == 0 && at != std::string::npos && a.compare(at + 4, std::string::npos, body) == 0)
                    ++good;
            });
        for (auto& t : threads) t.join();
    });
    EXPECT_EQ(good, 200);
    EXPECT_EQ(slowClosed, 5);
    EXPECT_EQ(stalledCut, 3);
    // 5 cut uploads, 5 vanished and 3 stalled readers; the uploads are noticed at
    // once, not after the idle timeout.
    EXPECT_TRUE(runUntil([&] { return script.disconnects.size() >= 13; }, 10)) << [&] {
        std::string codes;
        for (const auto& e : script.disconnects) codes += std::to_string(e.code()) + " ";
        return codes;
    }();
    EXPECT_EQ(script.timeouts, 3);
    EXPECT_EQ(std::count_if(script.disconnects.begin(), script.disconnects.end(),
                            [](const ns::Error& e) { return e.code() == ECONNRESET; }),
              5);
    EXPECT_TRUE(runUntil([&] { return server->numberOfHTTPConnections() == 0; }, 10));
    EXPECT_EQ(curl({"-o", "/dev/null", "-w", "%{http_code}", url("/f.bin")}).output, "200");
}

TEST_F(HTTPServerTest, AbortDropsTheConnectionWithTheError) {
    script.onBody = [](net::HTTPConnection& c, std::string_view) {
        c.abort(ns::Error("BPNOSPACELEFT", 0, ns::Value()));
    };
    start();
    writeFile(dir / "body.bin", std::string(200000, 'z'));
    auto r = curl({"-o", "/dev/null", "-w", "%{http_code}", "--data-binary", "@" + (dir / "body.bin"), url("/up")});
    EXPECT_EQ(r.output, "000");
    ASSERT_TRUE(runUntil([&] { return !script.disconnects.empty(); }, 10));
    EXPECT_EQ(script.disconnects[0].domain(), "BPNOSPACELEFT");
    EXPECT_EQ(script.chunkSizes.size(), 1u);
}

TEST_F(HTTPServerTest, PortsInterfacesAndRestarts) {
    start();
    // A taken port is an error the caller can react to.
    auto other = ns::make<net::HTTPServer>();
    other->setInterface("127.0.0.1");
    other->setPort(server->port());
    ns::Error e;
    EXPECT_FALSE(other->start(&e));
    EXPECT_EQ(e.domain(), ns::POSIXErrorDomain);
    EXPECT_EQ(e.code(), EADDRINUSE);
    EXPECT_NE(e.localizedDescription().find(std::to_string(server->port())), std::string::npos);
    EXPECT_FALSE(other->isRunning());
    other->setPort(0);
    EXPECT_TRUE(other->start(&e));
    other->stop();
    other->stop();

    auto bad = ns::make<net::HTTPServer>();
    bad->setInterface("not-an-address");
    EXPECT_FALSE(bad->start(&e));

    // Loopback only: the machine's other address does not answer.
    std::string lan = net::InterfaceAddresses::wifiIPv4Address();
    if (!lan.empty()) {
        EXPECT_EQ(connectTo(lan, server->port()), -1);
        auto everywhere = ns::make<net::HTTPServer>();
        ASSERT_TRUE(everywhere->start(&e));
        int fd = -1;
        serveWhile([&] { fd = connectTo(lan, everywhere->port()); });
        EXPECT_GE(fd, 0) << "a server on all interfaces answers on " << lan;
        if (fd >= 0) ::close(fd);
    }

    // Stop and start again, on a new port.
    writeFile(root + "/a.txt", "A");
    server->stop();
    EXPECT_FALSE(server->isRunning());
    server->setPort(0);
    start();
    EXPECT_EQ(curl({url("/a.txt")}).output, "A");
    if (lan.empty()) GTEST_SKIP() << "no address besides loopback to check the interface binding";
}

TEST_F(HTTPServerTest, StopsFromInsideAHandlerAndWithParkedStreams) {
    ns::Ref<net::HTTPAsyncResponse> parked;
    script.respond = [&](net::HTTPConnection& c) -> ns::Ref<net::HTTPResponse> {
        if (c.path() == "/park") {
            parked = ns::make<net::HTTPAsyncResponse>();
            parked->appendData("first ");
            return parked;
        }
        server->stop();
        return ns::make<net::HTTPDataResponse>("bye");
    };
    start();
    std::atomic<bool> done{false};
    std::string got;
    std::thread t([&] {
        got = exchange(server->port(), "GET /park HTTP/1.1\r\nHost: x\r\n\r\n", 10);
        done = true;
    });
    ASSERT_TRUE(runUntil([&] { return parked != nullptr; }, 10));
    runUntil([] { return false; }, 0.2);
    server->stop();
    ASSERT_TRUE(runUntil([&] { return done.load(); }, 10));
    t.join();
    EXPECT_NE(got.find("first "), std::string::npos);
    parked->appendData("late"); // no connection any more: harmless

    start();
    auto r = curl({"-w", " %{http_code}", url("/stop")});
    EXPECT_FALSE(server->isRunning());
    EXPECT_TRUE(r.output == "bye 200" || r.output.find("000") != std::string::npos) << r.output;

    // The last reference dropped inside a handler.
    start();
    script.respond = [&](net::HTTPConnection&) -> ns::Ref<net::HTTPResponse> {
        server.reset();
        return ns::make<net::HTTPDataResponse>("gone");
    };
    std::string port = std::to_string(server->port());
    r = curl({"-w", " %{http_code}", "http://127.0.0.1:" + port + "/x"});
    EXPECT_EQ(server, nullptr);
    EXPECT_EQ(runWhileServing({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "http://127.0.0.1:" + port + "/x"})
                  .output,
              "000");
}

TEST_F(HTTPServerTest, BonjourFailureKeepsTheServerServing) {
    std::vector<std::string> logs;
    ns::setLogSink([&](const std::string& line) { logs.push_back(line); });
    writeFile(root + "/a.txt", "A");
    server->setType("_http._tcp.");
    server->setName("trovane test");
    server->setTXTRecordDictionary(ns::Value::dict({{"path", "/"}}));
    std::optional<bool> published;
    server->setPublishHandler([&](bool ok, const ns::Error&) { published = ok; });
    start();
    ASSERT_TRUE(runUntil([&] { return published.has_value(); }, 10));
    ns::setLogSink({});
    bool logged = std::any_of(logs.begin(), logs.end(), [&](const std::string& l) {
        return l.find(*published ? "published \"trovane test\"" : "could not publish _http._tcp. in local.") !=
               std::string::npos;
    });
    EXPECT_TRUE(logged) << "the outcome of publishing is logged";
    if (*published)
        EXPECT_EQ(server->publishedName(), "trovane test");
    else
        EXPECT_EQ(server->publishedName(), "");
    EXPECT_TRUE(server->isRunning());
    EXPECT_EQ(curl({url("/a.txt")}).output, "A");
    server->stop();
}

TEST_F(HTTPServerTest, StartsOnTheFirstFreePortOfAList) {
    // Two ports held by other listeners, then one that is free.
    auto listener = [](std::uint16_t& port) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(fd, 1), 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        return fd;
    };
    std::uint16_t taken1 = 0, taken2 = 0, free = 0;
    int fd1 = listener(taken1), fd2 = listener(taken2), fd3 = listener(free);
    ::close(fd3);
    writeFile(root + "/a.txt", "A");
    ns::Error e;
    ASSERT_TRUE(server->startOnFirstFreePort({taken1, taken2, free}, &e)) << e.description();
    EXPECT_EQ(server->port(), free);
    EXPECT_EQ(curl({url("/a.txt")}).output, "A");
    server->stop();

    // None free: the error of the last try, and not running.
    EXPECT_FALSE(server->startOnFirstFreePort({taken1, taken2}, &e));
    EXPECT_EQ(e.code(), EADDRINUSE);
    EXPECT_FALSE(server->isRunning());
    EXPECT_FALSE(server->startOnFirstFreePort({}, &e));
    ::close(fd1);
    ::close(fd2);
}

} // namespace

// Form bodies with more parts than any form or a plain field longer than any
// typed text are answered 400 with a page saying which, multipart and
// urlencoded alike, and nothing of them is kept.
TEST_F(HTTPServerTest, FormsWithTooManyPartsOrTooLongFieldsAreRefused) {
    script.forms = true;
    script.uploadDir = dir / "uploads";
    fs::create_directories(script.uploadDir);
    script.respond = [](net::HTTPConnection&) { return ns::make<net::HTTPDataResponse>("done"); };
    start();
    const std::size_t maxParts = net::MultipartParser::kMaxParts, maxField = net::MultipartParser::kMaxFieldBytes;
    auto multipart = [](std::size_t fields, std::size_t valueBytes) {
        std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\n\r\nfile\r\n";
        for (std::size_t i = 0; i < fields; ++i)
            body += "--XyZ\r\nContent-Disposition: form-data; name=\"f" + std::to_string(i) + "\"\r\n\r\n" +
                    std::string(valueBytes, 'v') + "\r\n";
        return body + "--XyZ--\r\n";
    };
    auto urlencoded = [](std::size_t fields, std::size_t valueBytes) {
        std::string body;
        for (std::size_t i = 0; i < fields; ++i)
            body += (i ? "&f" : "f") + std::to_string(i) + "=" + std::string(valueBytes, 'v');
        return body;
    };
    struct Case {
        const char* what;
        std::string type, body;
        const char* says; // "" when taken
    } cases[] = {
        {"multipart, many parts", "multipart/form-data; boundary=XyZ", multipart(maxParts, 1), "more than"},
        {"multipart, a long field", "multipart/form-data; boundary=XyZ", multipart(1, maxField + 1), "longer than"},
        {"multipart, in bounds", "multipart/form-data; boundary=XyZ", multipart(maxParts - 1, 100), ""},
        {"urlencoded, many fields", "application/x-www-form-urlencoded", urlencoded(maxParts + 1, 1), "more than"},
        {"urlencoded, a long field", "application/x-www-form-urlencoded", urlencoded(1, maxField + 1), "longer than"},
        {"urlencoded, in bounds", "application/x-www-form-urlencoded", urlencoded(maxParts, 100), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        script.files.clear();
        writeFile(dir / "body", c.body);
        std::string out = dir / "answer";
        auto r = curl({"-o", out, "-w", "%{http_code}", "-H", "Content-Type: " + c.type, "--data-binary",
                       "@" + (dir / "body"), url("/form")});
        std::string page = readFile(out);
        if (*c.says) {
            EXPECT_EQ(r.output, "400");
            EXPECT_NE(page.find(c.says), std::string::npos) << page;
        } else {
            EXPECT_EQ(r.output, "200");
            EXPECT_EQ(page, "done");
        }
        runUntil([&] { return server->numberOfHTTPConnections() == 0; }, 10);
    }
    // The refused uploads' files are gone; the taken multipart upload's file stays.
    std::size_t left = 0;
    for (auto& e : fs::directory_iterator(script.uploadDir)) left += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(left, 1u);
}
