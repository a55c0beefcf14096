// The Wi-Fi transfer server against curl and raw sockets on 127.0.0.1, serving
// the test container's Documents folder.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <regex>
#include <set>

#include "core/BPUtils.h"
#include "foundation/Clock.h"
#include "foundation/Date.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "net/URLPath.h"
#include "platform/net/NetTestSupport.h"
#include "support/RunLoopHelpers.h"
#include "transfer/wifi/HTTPServer.h"
#include "transfer/wifi/MyHTTPConnection.h"

namespace {

using namespace nettest;

// Runs an HTTPServer of the test's own over the Documents folder and talks to it with curl or raw
// sockets. A test prepares files, calls start(), sends requests and then compares the answer with
// the names left in Documents and the upload notices collected in announced. Raw clients that wait
// for an answer do so inside serveWhile, so that the server can work meanwhile, and settle() comes
// before leftovers are counted, because an ending connection may still be clearing up. The tests
// of slow clients switch to virtual time and advance it across the server's deadlines.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that closes at the end of the statement, so the whole file is on disk
// before the next request.
void writeFile(const std::string& path, const std::string& data) { std::ofstream(path, std::ios::binary) << data; }

// A connection to the server on 127.0.0.1 from another loopback address (all of
// 127.0.0.0/8 is this machine), or -1.
int connectToServerFrom(int port, const std::string& source) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    // The source port stays zero: binding fixes only the address the server will see, and the
    // system picks the port.
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    // Success only means that the system queued the connection. The server may still refuse it
    // afterwards, which the tests find out with closedWithin.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server closed the socket, within a short real wait.
bool closedWithin(int fd, long micros) {
    char c;
    // The wait goes into the microseconds field, so it has to stay below 1,000,000.
    timeval tv{0, micros};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ssize_t n = ::recv(fd, &c, 1, 0);
    // Zero bytes mean an orderly close, and an error other than a timeout, such as a reset, counts
    // as closed too. A received byte counts as open, so this suits sockets that are sent no
    // answer.
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// The generator's sequence is fixed by the C++ standard, so the same size and seed give the same
// bytes again. Tests use that to rebuild the expected contents instead of keeping them.
std::string randomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = char(rng());
    return s;
}

// The names in a folder, hidden ones included.
std::set<std::string> namesIn(const std::string& folder) {
    // Looks at this one folder only, not below it. Being a set, the result can be compared with an
    // earlier one whatever order the disk lists names in.
    std::set<std::string> names;
    for (auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Sets up a separate server for each test, configured but not started, so that a test can first
// lay out its files and change settings.
class WifiServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        docs = BPUtils::documentsFolder();
        fs::create_directories(docs);
        // A sibling of Documents in the container: what escapes must never reach.
        outside = fs::path(docs).parent_path() / "Library";
        fs::create_directories(outside);
        // Name and contents both hold the word "secret", so one search of an answer shows whether
        // either got out.
        writeFile(outside + "/secret.txt", "secret");
        // Taken before any request; tests compare with it later to see that no upload landed
        // beside Documents.
        outsideNames = namesIn(outside);
        server = ns::make<HTTPServer>();
        server->setInterface("127.0.0.1");
        server->setDocumentRoot(docs);
        server->setConnectionClass<MyHTTPConnection>();
        // The angle brackets are there for the index test, which expects them escaped.
        server->setName("Test <Phone>");
        server->setBrsTitle("Transfer");
        server->setHeaderTitle("Files");
        server->setHeaderText("Choose a file");
        // The notice is the server's word that an upload is stored. Collecting the paths lets a
        // test check that a refused one is not announced.
        uploads = ns::NotificationCenter::defaultCenter().addObserver(
            WIFI_TRANSFER_UPLOAD_COMPLETE, ns::Value(), [this](const ns::Notification& n) {
                announced.push_back(n.userInfo[WIFI_TRANSFER_FILE_PATH].asString());
            });
    }
    void TearDown() override {
        // The block writes into this fixture, so it is removed before the server is stopped.
        ns::NotificationCenter::defaultCenter().removeObserver(uploads);
        server->stop();
        setHTTPServerLinkHost("");
    }
    // The port for the links is set after the start, because only then is the real port known. A
    // failed ASSERT here ends start() alone, not the test that called it.
    void start() {
        ns::Error e;
        ASSERT_TRUE(server->start(&e)) << e.description();
        ASSERT_TRUE(server->serverIsRun());
        server->setLinkPort(server->port());
        setHTTPServerLinkHost("127.0.0.1");
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server->port()) + path;
    }
    // The options go in front of the caller's; silent mode keeps the progress display out of the
    // output, and the time limit ends a request that hangs.
    CommandResult curl(std::vector<std::string> args) {
        args.insert(args.begin(), {"curl", "-s", "--max-time", "60"});
        return runWhileServing(args);
    }
    // By default curl resolves "/../" before it sends anything. With this option the path reaches
    // the server as written, which the path tests depend on.
    std::string get(const std::string& path) { return curl({"--path-as-is", url(path)}).output; }
    // "<status> <body>" of a request, the body kept in a file.
    int status(std::vector<std::string> args, std::string* body = nullptr) {
        std::string out = dir / "answer";
        // Without this, a request that brings no body would leave the previous answer to be read
        // as its own.
        fs::remove(out);
        args.insert(args.begin(), {"--path-as-is", "-o", out, "-w", "%{http_code}"});
        // Only the status code is printed, as the body goes to the file. When no connection is
        // made curl prints 000, so the result is 0.
        int code = std::atoi(curl(args).output.c_str());
        if (body) *body = readFile(out);
        return code;
    }
    // A raw client socket (from a worker thread), -1 when it cannot connect.
    int connectToServer() const {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(server->port());
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
        ::close(fd);
        return -1;
    }
    // Reads until end appears, the peer closes or 10 s pass.
    static std::string readUntil(int fd, const std::string& end) {
        // The limit holds for each recv, so it starts again with every piece that arrives.
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string out;
        char buf[4096];
        ssize_t n;
        // Searches everything read so far, not just the new piece, because the end mark may be
        // split over two reads.
        while (out.find(end) == std::string::npos && (n = ::recv(fd, buf, sizeof buf, 0)) > 0)
            out.append(buf, std::size_t(n));
        return out;
    }
    // Leftovers of uploads in Documents.
    int temporaryFiles() const {
        int n = 0;
        // Goes by the name's beginning alone, so a folder called ".upload-..." is counted as well.
        for (const auto& name : namesIn(docs)) n += name.rfind(".upload-", 0) == 0 ? 1 : 0;
        return n;
    }
    // Lets the server finish with its connections.
    void settle() {
        // The second wait has a condition that is never true: it keeps the loop turning for
        // another 0.1 s, for work still queued when the last connection went. Neither wait reports
        // a timeout, so a test that cares checks the count itself.
        runUntil([&] { return server->numberOfHTTPConnections() == 0; }, 10);
        runUntil([] { return false; }, 0.1);
    }

    // Holds the client's side, the request bodies and the saved answers, away from Documents so
    // that it does not show up in namesIn(docs).
    TempDir dir;
    std::string docs, outside;
    std::set<std::string> outsideNames;
    ns::Ref<HTTPServer> server;
    ns::NotificationCenter::Token uploads = 0;
    // In the order the notices came, as full paths in Documents. Tests that send several uploads
    // clear it between cases.
    std::vector<std::string> announced;
};

// Text from outside, be it a file name or the device's name, has to reach the page as text. The
// hidden names cover each way a file can drop out of the listing.
TEST_F(WifiServerTest, RootIndexListsDocumentsWithEscapedNamesAndTheForm) {
    writeFile(docs + "/song.mp3", "abc");
    fs::create_directories(docs + "/Music/Album");
    writeFile(docs + "/<b>x&y<b>'.txt", "markup");
    writeFile(docs + "/<img src=x onerror=alert(1)>.mp3", "script");
    for (const char* hidden : {".hidden", "list.plist", "thumbs", "work.tmp", "lastVisited.lv", "x-adcache-1"})
        writeFile(docs + "/" + hidden, "h");
    start();
    std::string page = get("/");
    std::string base = "http://127.0.0.1:" + std::to_string(server->port());

    EXPECT_NE(page.find("<title>Transfer</title>"), std::string::npos);
    EXPECT_NE(page.find("<h1>Files</h1><bq>Choose a file</bq>"), std::string::npos);
    EXPECT_NE(page.find("\"> Test &lt;Phone&gt;\n"), std::string::npos) << "the server name is escaped";
    EXPECT_NE(page.find("<a href=\"..\">..</a><br />\n"), std::string::npos);
    // The size is shown in units of 1024 bytes with one decimal, so the three bytes of this file
    // come out as 0.0.
    EXPECT_NE(page.find("<a href=\"" + base + "/song.mp3\">song.mp3</a>\t\t(     0.0 Kb, "), std::string::npos);
    EXPECT_NE(page.find("<a href=\"" + base + "/Music\">Music/</a>"), std::string::npos);
    EXPECT_NE(page.find(">&lt;b&gt;x&amp;y&lt;b&gt;&#39;.txt</a>"), std::string::npos);
    EXPECT_NE(page.find(">&lt;img src=x onerror=alert(1)&gt;.mp3</a>"), std::string::npos);
    // Finding the escaped form is not enough, since the raw name could stand elsewhere on the
    // page, for example inside the link.
    EXPECT_EQ(page.find("<img src=x"), std::string::npos) << "no file name reaches the page as markup";
    EXPECT_EQ(page.find("<b>x"), std::string::npos);
    for (const char* hidden : {".hidden", "list.plist", ">thumbs", "work.tmp", "lastVisited.lv", "adcache"})
        EXPECT_EQ(page.find(hidden), std::string::npos) << hidden << " must not be listed";
    EXPECT_NE(page.find("<input type=\"file\" name=\"file\" id=\"file\" />"), std::string::npos);
    // The page has to be complete up to its end, not cut off after the form.
    EXPECT_TRUE(page.ends_with("</form></body></html>"));
}

TEST_F(WifiServerTest, SubFolderIndexHasAParentLinkAndNoForm) {
    fs::create_directories(docs + "/Music/Album");
    writeFile(docs + "/Music/Album/track 1.mp3", std::string(2048, 't'));
    start();
    std::string base = "http://127.0.0.1:" + std::to_string(server->port());
    std::string music = get("/Music");
    // One level down the parent is the root, so the link needs no name; the form is offered in the
    // root only.
    EXPECT_NE(music.find("<a href=\"../\">..</a>"), std::string::npos);
    EXPECT_NE(music.find("<a href=\"" + base + "/Music/Album\">Album/</a>"), std::string::npos);
    EXPECT_EQ(music.find("<form"), std::string::npos);
    std::string album = get("/Music/Album");
    // Asked for without a final slash, a browser resolves "../Music/" against "/Music/", goes up
    // to the root and arrives at "/Music/".
    EXPECT_NE(album.find("<a href=\"../Music/\">..</a>"), std::string::npos);
    EXPECT_NE(album.find("<a href=\"" + base + "/Music/Album/track%201.mp3\">track 1.mp3</a>\t\t(     2.0 Kb, "),
              std::string::npos);
    // A folder inside Documents that does not exist has no index; its name, taken
    // from the request, never shows unescaped.
    std::string missing;
    // The path decodes to a name with a closing quote, a bracket and a script tag, which would
    // become markup if the error page repeated it raw.
    EXPECT_EQ(status({url("/a%22%3E%3Cscript%3E/b/")}, &missing), 404);
    EXPECT_EQ(missing.find("<script>"), std::string::npos);
}

// Reads the links off the page and follows them, as a browser would, so the link's escaping and
// the server's decoding are tested as a pair rather than against a fixed spelling.
TEST_F(WifiServerTest, DownloadsEveryListedFileByteIdenticalFromItsLink) {
    const std::vector<std::string> names = {"plain.bin", "with \"quotes\".bin", "100% #1 & more?.bin",
                                            "Ünïcode ñame.bin", "a+b'c.bin"};
    fs::create_directories(docs + "/Sub Folder");
    // Contents by the folder's URL and the name as the page shows it.
    std::map<std::string, std::string> shownContents, contents;
    unsigned seed = 1;
    for (const auto& n : names) {
        // The seed changes both bytes and length: 70,977 bytes for the first file, 71,954 for the
        // second. A link that led to the wrong file would therefore be noticed.
        contents["/" + n] = randomBytes(70000 + seed * 977, seed);
        writeFile(docs + "/" + n, contents["/" + n]);
        // The key joins the folder's address and the escaped name with a space, so the same name
        // in the root and in the subfolder stays apart.
        shownContents["/ " + MyHTTPConnection::escapedHTML(n)] = contents["/" + n];
        std::string sub = randomBytes(1000 + seed, seed + 100);
        writeFile(docs + "/Sub Folder/" + n, sub);
        shownContents["/Sub%20Folder " + MyHTTPConnection::escapedHTML(n)] = sub;
        ++seed;
    }
    start();
    // Matches only links with a full http address, which leaves out the ".." link to the parent.
    std::regex link("<a href=\"(http://[^\"]+)\">([^<]+)</a>");
    int fetched = 0;
    for (const std::string folder : {"/", "/Sub%20Folder"}) {
        std::string page = get(folder);
        for (std::sregex_iterator it(page.begin(), page.end(), link), end; it != end; ++it) {
            std::string href = (*it)[1], shown = (*it)[2];
            // Folders are shown with a slash at the end and have no bytes to compare.
            if (shown.back() == '/') continue;
            ASSERT_TRUE(shownContents.count(folder + " " + shown)) << shown;
            std::string got;
            EXPECT_EQ(status({href}, &got), 200) << href;
            // Compared inside EXPECT_TRUE so that a failure prints the message below and not two
            // blocks of binary data.
            EXPECT_TRUE(got == shownContents[folder + " " + shown]) << href << " differs from " << shown;
            ++fetched;
        }
    }
    // Five names in two folders make ten downloads. Without this count, a page with no matching
    // links would pass.
    EXPECT_EQ(fetched, 2 * int(names.size()));
    // The quote is escaped twice: first to %22, then the percent sign of that to %25, which gives
    // %2522.
    EXPECT_NE(get("/").find("with%20%2522quotes%2522.bin"), std::string::npos) << "a quote is linked as %2522";
    // The plain escaped form works as well; ranges are served.
    EXPECT_TRUE(get("/100%25%20%231%20%26%20more%3F.bin") == contents["/100% #1 & more?.bin"]);
    // Both ends of the range are included, so 0-3 is the first four bytes.
    EXPECT_EQ(curl({"-r", "0-3", url("/plain.bin")}).output, contents["/plain.bin"].substr(0, 4));
}

// Goes from a plain upload to a repeated name and then to names that are paths, links or folders.
// What was there before must survive in every case.
TEST_F(WifiServerTest, UploadStoresTheExactBytesInDocumentsAndAnnouncesThem) {
    start();
    // The tail looks like a delimiter, with its line break and two dashes, but is not the boundary
    // in use. The parser has to hand it through as data.
    std::string data = randomBytes(300000, 7) + "\r\n--not-the-boundary\r\n";
    writeFile(dir / "upload.bin", data);
    std::string page;
    ASSERT_EQ(status({"-F", "file=@" + (dir / "upload.bin") + ";filename=new song.mp3", "-F", "button=Submit",
                      url("/")},
                     &page),
              200);
    EXPECT_TRUE(readFile(docs + "/new song.mp3") == data) << "exactly the chosen bytes, no delimiter, no button part";
    EXPECT_EQ(announced, (std::vector<std::string>{docs + "/new song.mp3"}));
    EXPECT_NE(page.find(">new song.mp3</a>"), std::string::npos) << "the answer is the root index with the new file";
    EXPECT_NE(page.find("<form"), std::string::npos);

    // The same name again never replaces the file: the new one gets a free name.
    writeFile(dir / "second.bin", "second version");
    EXPECT_EQ(status({"-F", "file=@" + (dir / "second.bin") + ";filename=new song.mp3", url("/")}), 200);
    EXPECT_TRUE(readFile(docs + "/new song.mp3") == data);
    // The number goes before the extension, so the file keeps its type.
    EXPECT_EQ(readFile(docs + "/new song (1).mp3"), "second version");
    EXPECT_EQ(announced.back(), docs + "/new song (1).mp3");

    // A path in the name counts by its last component, and never leaves Documents.
    struct Case {
        // An empty stored name marks a case that must be refused with 400.
        std::string sent, stored;
    } cases[] = {
        {"C:\\Users\\me\\Music\\win.mp3", "win.mp3"},
        {"../../Library/evil.txt", "evil.txt"},
        {"/etc/abs.txt", "abs.txt"},
        // Nothing of it can name a file: refused.
        {"..", ""},
        // A link or a folder named like the upload stays: the upload goes beside it.
        {"linked.txt", "linked (1).txt"},
        {"Folder.mp3", "Folder (1).mp3"},
    };
    // Writing through this link would change a file outside Documents, so the upload has to take a
    // free name instead of opening the existing one.
    fs::create_symlink(outside + "/secret.txt", docs + "/linked.txt");
    fs::create_directories(docs + "/Folder.mp3");
    for (const auto& c : cases) {
        announced.clear();
        writeFile(dir / "part.bin", "part of " + c.sent);
        EXPECT_EQ(status({"-F", "file=@" + (dir / "part.bin") + ";filename=" + c.sent, url("/")}),
                  c.stored.empty() ? 400 : 200)
            << c.sent;
        if (c.stored.empty()) {
            EXPECT_TRUE(announced.empty()) << c.sent;
        } else {
            EXPECT_EQ(readFile(docs + "/" + c.stored), "part of " + c.sent);
            EXPECT_EQ(announced, (std::vector<std::string>{docs + "/" + c.stored}));
        }
    }
    EXPECT_TRUE(fs::is_symlink(docs + "/linked.txt"));
    EXPECT_TRUE(fs::is_directory(docs + "/Folder.mp3"));
    // An upload named like a folder must not be put inside the folder either.
    EXPECT_TRUE(fs::is_empty(docs + "/Folder.mp3"));
    EXPECT_EQ(namesIn(outside), outsideNames);
    EXPECT_EQ(readFile(outside + "/secret.txt"), "secret");
    EXPECT_EQ(temporaryFiles(), 0);
}

// Sends what a browser sends when the form is submitted with no file chosen: a file part with an
// empty name and no bytes. That counts as a success with nothing to store, unlike a name that is
// refused.
TEST_F(WifiServerTest, EmptySelectionStoresNothingAndReturnsTheIndex) {
    start();
    writeFile(dir / "body",
              "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\n\r\n"
              "--XyZ\r\nContent-Disposition: form-data; name=\"button\"\r\n\r\nSubmit\r\n--XyZ--\r\n");
    std::set<std::string> before = namesIn(docs);
    std::string page;
    EXPECT_EQ(status({"-H", "Content-Type: multipart/form-data; boundary=XyZ", "--data-binary", "@" + (dir / "body"),
                      url("/")},
                     &page),
              200);
    EXPECT_NE(page.find("<form"), std::string::npos);
    settle();
    EXPECT_EQ(namesIn(docs), before);
    EXPECT_TRUE(announced.empty());
}

// Each body breaks off or goes wrong at another stage: no form, no boundary given, no end, no
// beginning, or part headers that don't finish. All must get the same status and leave no working
// file.
TEST_F(WifiServerTest, MalformedUploadsGetAClearErrorAndLeaveNothing) {
    writeFile(docs + "/keep.mp3", "keep");
    start();
    // Has no closing delimiter; the cases add one where it is wanted. The file part has already
    // begun when the body ends, so there is something to clean up.
    std::string part = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bad.mp3\"\r\n\r\n" +
                       std::string(50000, 'b');
    struct Case {
        const char* what;
        std::string contentType, body;
    } cases[] = {
        {"not a form", "text/plain", "just some text"},
        {"no boundary", "multipart/form-data", part + "\r\n--XyZ--\r\n"},
        {"no closing delimiter", "multipart/form-data; boundary=XyZ", part},
        {"never a boundary", "multipart/form-data; boundary=XyZ", std::string(40000, 'z')},
        {"headers without end", "multipart/form-data; boundary=XyZ",
         "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"bad.mp3\"\r\n" + std::string(100, 'h')},
    };
    for (const auto& c : cases) {
        writeFile(dir / "body", c.body);
        std::string answer;
        int code = status({"-H", "Content-Type: " + c.contentType, "--data-binary", "@" + (dir / "body"), url("/")},
                          &answer);
        EXPECT_EQ(code, 400) << c.what;
        EXPECT_NE(answer.find("400 Bad Request"), std::string::npos) << c.what;
        settle();
        // Compares the whole folder, not just the upload's name, so a leftover working file is
        // seen as well.
        EXPECT_EQ(namesIn(docs), (std::set<std::string>{"keep.mp3"})) << c.what;
    }
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(get("/keep.mp3"), "keep") << "the server keeps serving";
}

// Tries the ways out of the folder: dots in plain, escaped and twice-escaped form, links that lie
// inside but point outside, and a NUL in the path.
TEST_F(WifiServerTest, PathsOutsideDocumentsAreRefusedAndTouchNothing) {
    fs::create_directories(docs + "/Music");
    writeFile(docs + "/inside.txt", "inside");
    // The request path for this link has no dots in it; only following the link on disk shows that
    // it leads out.
    fs::create_symlink(outside, docs + "/link");
    fs::create_symlink(outside + "/secret.txt", docs + "/secret-link.txt");
    start();
    for (const std::string path :
         {"/../", "/../Library/secret.txt", "/%2e%2e/Library/secret.txt", "/..%2fLibrary%2fsecret.txt",
          "/Music/../../Library/secret.txt", "/%252e%252e/Library/secret.txt", "/%252e%252e%252fLibrary/",
          "/link/secret.txt", "/link/", "/link", "/secret-link.txt", "/Music/%00/x"}) {
        std::string body;
        int code = status({url(path)}, &body);
        // Either refusal will do, since some paths are rejected by their form and others simply
        // lead to nothing.
        EXPECT_TRUE(code == 403 || code == 404) << path << " answered " << code;
        // Covers the file's contents and its name, so the error page must not repeat the path
        // either.
        EXPECT_EQ(body.find("secret"), std::string::npos) << path;
        // An upload to such a path is refused too, and stores nothing anywhere.
        writeFile(dir / "up.bin", "up");
        code = status({"-F", "file=@" + (dir / "up.bin") + ";filename=up.bin", url(path)});
        EXPECT_TRUE(code == 403 || code == 404 || code == 400) << "POST " << path << " answered " << code;
    }
    settle();
    EXPECT_FALSE(fs::exists(docs + "/up.bin"));
    EXPECT_EQ(namesIn(outside), outsideNames);
    EXPECT_TRUE(announced.empty());
    // An absolute path in the request stays inside Documents.
    EXPECT_EQ(get("//etc/passwd").find("root:"), std::string::npos);
    EXPECT_EQ(get("/inside.txt"), "inside");
}

// While the client keeps its connection open, what a broken body left is gone
// once the server answered the next request on it.
TEST_F(WifiServerTest, MalformedBodyOnAKeptAliveConnectionLeavesNothing) {
    start();
    std::set<std::string> seenBetween;
    std::string first, second;
    serveWhile([&] {
        int fd = connectToServer();
        ASSERT_GE(fd, 0);
        // The body has the announced length and only lacks its closing delimiter. The server can
        // therefore read it to the end and use the connection for a next request.
        std::string body = "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"open.mp3\"\r\n\r\n" +
                           std::string(300000, 'o');
        std::string post = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        ::send(fd, post.data(), post.size(), MSG_NOSIGNAL);
        first = readUntil(fd, "</html>\n");
        std::string get = "GET /../ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
        second = readUntil(fd, "</html>\n");
        // Read while the client's socket is still open, so the cleanup cannot be the work of the
        // connection's closing.
        seenBetween = namesIn(docs);
        ::close(fd);
    });
    EXPECT_EQ(first.rfind("HTTP/1.1 400", 0), 0u) << first;
    // The path of the second request does not matter; that it is answered at all shows the
    // connection was kept.
    EXPECT_EQ(second.rfind("HTTP/1.1 404", 0), 0u) << "the connection stayed open: " << second;
    // The message is built only when the check fails, so taking the first element of an empty set
    // does not happen.
    EXPECT_TRUE(seenBetween.empty()) << "left: " << *seenBetween.begin();
    EXPECT_TRUE(announced.empty());
}

TEST_F(WifiServerTest, ConnectionDroppedMidUploadLeavesNoPartialFile) {
    start();
    serveWhile([&] {
        int fd = connectToServer();
        ASSERT_GE(fd, 0);
        // Announces 1,000,000 bytes and sends about a fifth. The pause before the close gives the
        // server time to start on the file.
        std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                           "Content-Length: 1000000\r\n\r\n--XyZ\r\nContent-Disposition: form-data; name=\"file\"; "
                           "filename=\"cut.mp3\"\r\n\r\n" +
                           std::string(200000, 'c');
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        ::usleep(200000);
        ::close(fd);
    });
    settle();
    EXPECT_EQ(server->numberOfHTTPConnections(), 0u);
    EXPECT_TRUE(namesIn(docs).empty()) << "no partial file and no temporary file";
    EXPECT_TRUE(announced.empty());
}

// Start and stop must be repeatable: a failed start leaves the second server stopped, a second
// stop is harmless, and the first server can take up its old port again.
TEST_F(WifiServerTest, StartStopAndPortErrors) {
    start();
    auto other = ns::make<HTTPServer>();
    other->setInterface("127.0.0.1");
    other->setPort(server->port());
    ns::Error e;
    EXPECT_FALSE(other->start(&e)) << "the port is taken";
    EXPECT_FALSE(other->serverIsRun());
    // The error carries the system's errno, so the caller can tell a taken port from other
    // failures.
    EXPECT_EQ(e.code(), EADDRINUSE);
    EXPECT_TRUE(other->stop());
    EXPECT_TRUE(other->stop()) << "a second stop does nothing more";

    writeFile(docs + "/a.txt", "A");
    EXPECT_EQ(get("/a.txt"), "A");
    // Read while the server still runs, for the restart on the same port below.
    std::uint16_t port = server->port();
    EXPECT_TRUE(server->stop());
    EXPECT_FALSE(server->serverIsRun());
    // Zero is what status() gives when curl could not connect.
    EXPECT_EQ(status({url("/a.txt")}), 0) << "nothing listens after stop";
    server->setPort(port);
    // Published or not (no Bonjour daemon), it serves.
    server->setType("_http._tcp.");
    start();
    EXPECT_EQ(get("/a.txt"), "A") << "it starts again";
}

TEST_F(WifiServerTest, SharedInstanceAndDefaultConnection) {
    // The reference is held past destroy(), so the old server still exists and the new one cannot
    // be given the same address in memory. That makes the comparison below reliable.
    auto shared = HTTPServer::instance();
    EXPECT_EQ(shared, HTTPServer::instance());
    HTTPServer::destroy();
    EXPECT_NE(shared, HTTPServer::instance()) << "destroy forgets the shared server";

    // Without a connection class the plain connection serves files, and no index.
    auto plain = ns::make<HTTPServer>();
    plain->setInterface("127.0.0.1");
    plain->setDocumentRoot(docs);
    writeFile(docs + "/a.txt", "A");
    ASSERT_TRUE(plain->start());
    std::string base = "http://127.0.0.1:" + std::to_string(plain->port());
    EXPECT_EQ(curl({base + "/a.txt"}).output, "A");
    // The listing comes from MyHTTPConnection; the plain connection has nothing to show for a
    // folder.
    EXPECT_EQ(std::atoi(curl({"-o", "/dev/null", "-w", "%{http_code}", base + "/"}).output.c_str()), 404);
    plain->stop();
}

// Raw multipart uploads whose file name is odd: each is stored under its name or
// refused with an error status, never answered 200 with nothing stored.
TEST_F(WifiServerTest, OddUploadNamesAreStoredOrRefusedNeverDropped) {
    start();
    // The name with the NUL is built with its length, 12, because a string made from the literal
    // alone would end at the NUL.
    struct Case {
        const char* what;
        std::string sentName;  // as it stands between the quotes
        std::string stored;    // "" when it must be refused
    } cases[] = {
        {"an escaped quote", "say \\\"hi\\\".txt", ""},
        {"a NUL", std::string("nul\0name.txt", 12), ""},
        {"CR LF", "cr\r\nlf.txt", ""},
        {"a lone LF", "lf\nname.txt", ""},
        {"a plain name", "plain.txt", "plain.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        announced.clear();
        std::set<std::string> before = namesIn(docs);
        // Written by hand, since curl would escape such names itself. Sending it with
        // --data-binary keeps the line breaks as they are.
        writeFile(dir / "body", "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + c.sentName +
                                    "\"\r\nContent-Type: text/plain\r\n\r\ncontent\r\n--XyZ--\r\n");
        int code = status({"-H", "Content-Type: multipart/form-data; boundary=XyZ", "--data-binary",
                           "@" + (dir / "body"), url("/")});
        settle();
        if (c.stored.empty()) {
            // Which error is left open; what counts is that a client is not told 200 for a file
            // that was not kept.
            EXPECT_GE(code, 400);
            EXPECT_EQ(namesIn(docs), before);
            EXPECT_TRUE(announced.empty());
        } else {
            EXPECT_EQ(code, 200);
            EXPECT_EQ(readFile(docs + "/" + c.stored), "content");
        }
    }
}

// A browser names the sending page in Origin or Referer, and one of another origin is refused. The
// port is part of the origin, so the same host with port 1 is foreign too.
TEST_F(WifiServerTest, UploadsFromAPageOfAnotherHostAreRefused) {
    start();
    writeFile(dir / "up.bin", "up");
    const std::string self = "http://127.0.0.1:" + std::to_string(server->port());
    struct Case {
        std::string header;
        int code;
    } cases[] = {
        {"Origin: http://evil.example", 403},
        {"Origin: null", 403},
        {"Origin: http://127.0.0.1:1", 403},
        {"Referer: http://evil.example/page.html", 403},
        {"Origin: " + self, 200},
        {"Referer: " + self + "/", 200},
    };
    for (const auto& c : cases) {
        announced.clear();
        // Both accepted cases send the same name, and the first file stays, so the second is
        // stored under another one. That is why notices are counted here and not names.
        EXPECT_EQ(status({"-H", c.header, "-F", "file=@" + (dir / "up.bin") + ";filename=up.bin", url("/")}), c.code)
            << c.header;
        EXPECT_EQ(announced.size(), c.code == 200 ? 1u : 0u) << c.header;
    }
    settle();
    EXPECT_EQ(temporaryFiles(), 0);
}

TEST_F(WifiServerTest, AnswersForbidSniffingAndSandboxPagesAndMissingFoldersAre404) {
    writeFile(docs + "/page.html", "<script>alert(1)</script>");
    fs::create_directories(docs + "/Music");
    start();
    // A served page is sandboxed; the index pages keep their origin for their form.
    const std::pair<std::string, bool> cases[] = {{"/page.html", true}, {"/", false}, {"/Music/", false}};
    // A sandboxed page sends "Origin: null" with its forms, which the upload check refuses. The
    // index pages therefore go without the sandbox, or their own form would fail.
    for (const auto& [path, sandboxed] : cases) {
        // Writes the headers to the output and throws the body away.
        std::string headers = curl({"-D", "-", "-o", "/dev/null", url(path)}).output;
        EXPECT_NE(headers.find("X-Content-Type-Options: nosniff"), std::string::npos) << path << headers;
        EXPECT_EQ(headers.find("Content-Security-Policy: sandbox") != std::string::npos, sandboxed) << path << headers;
    }
    EXPECT_EQ(status({url("/Nothing/")}), 404);
    EXPECT_EQ(status({url("/Music/Nothing/")}), 404);
}

// Links are judged by where they lead, not by being links: the one that stays inside Documents is
// listed.
TEST_F(WifiServerTest, TheIndexListsNoLinkLeadingOutOfDocuments) {
    fs::create_directories(docs + "/Music");
    writeFile(docs + "/Music/song.mp3", "song");
    fs::create_symlink(outside, docs + "/out-folder");
    fs::create_symlink(outside + "/secret.txt", docs + "/out-file.txt");
    fs::create_symlink(docs + "/Music/song.mp3", docs + "/in-link.mp3");
    start();
    std::string page = get("/");
    EXPECT_EQ(page.find("out-folder"), std::string::npos);
    EXPECT_EQ(page.find("out-file.txt"), std::string::npos);
    EXPECT_NE(page.find(">in-link.mp3</a>"), std::string::npos);
    EXPECT_NE(page.find(">Music/</a>"), std::string::npos);
}

// One client's slow connections: beyond its cap they are refused, a head trickled
// in never holds a connection past the deadline, and others are served meanwhile.
TEST_F(WifiServerTest, SlowClientsCannotHoldEveryConnection) {
    // Switched before the start, so that the server's deadlines are set on the virtual clock from
    // the beginning.
    ns::Clock::setVirtual(true);
    // Puts the clock back when the scope ends, also when an ASSERT returns early; the tests after
    // this one need real time.
    struct Real {
        ~Real() { ns::Clock::setVirtual(false); }
    } real;
    start();
    writeFile(docs + "/a.txt", "A");
    auto connectFrom = [&](const char* source) { return connectToServerFrom(server->port(), source); };
    auto closedByServer = [](int fd) { return closedWithin(fd, 200000); };

    std::vector<int> slow;
    for (int i = 0; i < 100; ++i) {
        int fd = connectFrom("127.0.0.2");
        if (fd >= 0) {
            ::send(fd, "GET /a.txt HTTP/1.1\r\n", 21, MSG_NOSIGNAL);
            // Each has sent a request line but no empty line, so the server keeps waiting for the
            // rest of the head.
            slow.push_back(fd);
        }
    }
    // Gives the server time to accept the queued connections and close those over the cap before
    // they are sorted.
    support::runFor(0.3);
    int open = 0;
    std::vector<int> held;
    std::atomic<int> refused{0};
    serveWhile([&] {
        // Sorts by the client's view: a refused connection did connect, and only its closing shows
        // the refusal.
        for (int fd : slow) {
            if (closedByServer(fd)) ++refused;
            else held.push_back(fd);
        }
    });
    open = int(held.size());
    EXPECT_EQ(open, int(HTTPServer::kMaxConnectionsPerAddress)) << "the cap of one address";
    EXPECT_EQ(refused.load(), 100 - int(HTTPServer::kMaxConnectionsPerAddress));

    // Another client is served at once.
    EXPECT_EQ(get("/a.txt"), "A");

    // The held ones trickle a header line per 10 s; past the deadline they are closed.
    for (int step = 0; step < 3; ++step) {
        // Some of these sockets may be closed by now; MSG_NOSIGNAL turns the write into a plain
        // error instead of a signal that would end the test program.
        for (int fd : held) ::send(fd, "X-Slow: 1\r\n", 11, MSG_NOSIGNAL);
        support::runFor(0.05);
        // Three steps make 30 s in all. The loop runs before each jump so that the server has read
        // the new line by then: data arriving must not extend the time for the head.
        support::advance(10);
        support::runFor(0.05);
    }
    settle();
    int stillOpen = 0;
    serveWhile([&] {
        for (int fd : held) stillOpen += closedByServer(fd) ? 0 : 1;
    });
    EXPECT_EQ(stillOpen, 0);
    // The held sockets are among these, so this closes each one once.
    for (int fd : slow) ::close(fd);
    EXPECT_EQ(get("/a.txt"), "A");
}

// The last component counts with either kind of slash, outer spaces go, and control characters
// become underscores. An empty result means that nothing is left to name a file, which the server
// answers with 400.
TEST(WifiUploadNames, BecomeOneSafePathComponent) {
    struct Case {
        std::string sent, stored;
    } cases[] = {
        {"song.mp3", "song.mp3"},
        {"na%22me.mp3", "na%22me.mp3"},
        {"dir/sub/file.mp3", "file.mp3"},
        {"C:\\Users\\me\\file.mp3", "file.mp3"},
        {"../../x", "x"},
        {"..", ""},
        {".", ""},
        {"", ""},
        {"  padded.mp3  ", "padded.mp3"},
        {"tab\there\n.mp3", "tab_here_.mp3"},
        {"folder/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MyHTTPConnection::uploadFileName(c.sent), c.stored) << c.sent;
    std::string longName = std::string(300, 'a') + ".mp3";
    std::string cut = MyHTTPConnection::uploadFileName(longName);
    // The 304 bytes are cut to 255 by shortening the stem to 251 letters, so that the extension
    // survives.
    EXPECT_EQ(cut.size(), 255u);
    EXPECT_TRUE(cut.ends_with(".mp3"));
    std::string wide;
    for (int i = 0; i < 200; ++i) wide += "\xC3\xBC"; // ü
    std::string cutWide = MyHTTPConnection::uploadFileName(wide);
    // Two bytes for each letter make 400 in all. As 255 is odd, a cut there would split a letter,
    // so the result has to be shorter.
    EXPECT_LE(cutWide.size(), 255u);
    EXPECT_TRUE(ns::strings::isValidUTF8(cutWide)) << "cut between characters";
}

} // namespace

namespace {

// Each write of an upload's data fails as a full (or failing) disk would once a
// little has been written.
std::atomic<int> failingErrno{0};
// Writes at most 4096 bytes a call, which also makes the caller deal with short writes. After 13
// full calls 53,248 bytes are written, more than 50,000, so the 14th fails. The count then starts
// again at zero for the next upload.
long failingWrite(int fd, const void* bytes, std::size_t size) {
    static thread_local std::size_t written = 0;
    if (written > 50000) {
        written = 0;
        errno = failingErrno.load();
        return -1;
    }
    long n = long(::write(fd, bytes, std::min<std::size_t>(size, 4096)));
    if (n > 0) written += std::size_t(n);
    return n;
}

// Builds a complete form with one file part. The boundary is fixed, so the request's Content-Type
// has to say "boundary=XyZ".
std::string uploadBody(const std::string& name, const std::string& content) {
    return "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + name +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--XyZ--\r\n";
}

} // namespace

// A page of another site whose name was made to resolve to this machine can
// neither read nor upload: only this machine's own names are served.
TEST_F(WifiServerTest, RequestsNamingAnotherHostAreRefused) {
    writeFile(docs + "/song.mp3", "song");
    start();
    writeFile(dir / "up.bin", "up");
    const std::string port = std::to_string(server->port());
    // Filled with zeros and passed one byte short, so the name is terminated even if it had to be
    // cut.
    char hostname[256] = "";
    ::gethostname(hostname, sizeof hostname - 1);
    // The refused names include ones that merely begin like a local name. Case, a final dot and
    // the port make no difference to an accepted one.
    struct Case {
        std::string host;
        bool served;
    } cases[] = {
        {"evil.example", false},
        {"evil.example:" + port, false},
        {"127.0.0.1.evil.example:" + port, false},
        {"localhost.evil.example", false},
        {"192.0.2.1:" + port, false},
        {"127.0.0.1:" + port, true},
        {"127.0.0.9:" + port, true},
        {"LOCALHOST:" + port, true},
        {"localhost.", true},
        {std::string(hostname) + ".local:" + port, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        std::set<std::string> before = namesIn(docs);
        std::string body;
        EXPECT_EQ(status({"-H", "Host: " + c.host, url("/")}, &body), c.served ? 200 : 421);
        EXPECT_EQ(body.find("song.mp3") != std::string::npos, c.served);
        EXPECT_EQ(status({"-H", "Host: " + c.host, url("/song.mp3")}, &body), c.served ? 200 : 421);
        int code = status({"-H", "Host: " + c.host, "-F", "file=@" + (dir / "up.bin") + ";filename=up.bin", url("/")});
        settle();
        if (c.served) {
            EXPECT_EQ(code, 200);
            // Removes the stored file, so the next accepted case starts from the same folder.
            fs::remove(docs + "/up.bin");
        } else {
            EXPECT_EQ(code, 421);
            EXPECT_EQ(namesIn(docs), before);
        }
    }
    // Five of the hosts are served, with one upload each; the list is not cleared between cases.
    EXPECT_EQ(announced.size(), 5u);
    EXPECT_EQ(temporaryFiles(), 0);
}

TEST(WifiHostNames, OnlyThisMachinesOwnNamesAreOwn) {
    char hostname[256] = "";
    ::gethostname(hostname, sizeof hostname - 1);
    // An IPv6 address has to stand in brackets, and what follows a name or bracket must be a port
    // of digits. An own name with more behind it is a different host.
    const std::pair<std::string, bool> cases[] = {
        {"", true}, // HTTP/1.0 names no host
        {"localhost", true},
        {"localhost:8080", true},
        {"127.0.0.1", true},
        {"127.1.2.3:80", true},
        {"[::1]:8080", true},
        {"10.9.8.7", true}, // the address the request came in on
        {std::string(hostname), true},
        {std::string(hostname) + ".local", true},
        {"10.9.8.6", false},
        {"evil.example", false},
        {"localhost:80x", false},
        {"[::1", false},
        {"[::1]x", false},
        {std::string(hostname) + ".evil.example", false},
        {"::1", false},
    };
    for (const auto& [host, own] : cases) EXPECT_EQ(net::HTTPServer::isOwnHostName(host, "10.9.8.7"), own) << host;
}

// An uploaded index.html is a file like any other: a folder's address always
// gets this server's own listing and form.
TEST_F(WifiServerTest, AFolderAddressAlwaysGetsTheServersOwnIndex) {
    fs::create_directories(docs + "/Music");
    // Put on disk directly, so a subfolder is covered too, though its page has no form to upload
    // with.
    writeFile(docs + "/Music/index.html", "<h1>not the listing</h1>");
    start();
    writeFile(dir / "index.html", "<script>steal()</script>");
    EXPECT_EQ(status({"-F", "file=@" + (dir / "index.html") + ";filename=index.html", url("/")}), 200);
    settle();
    // Without the file really in place, the checks below would pass for nothing.
    ASSERT_EQ(readFile(docs + "/index.html"), "<script>steal()</script>");
    for (const char* path : {"/", "/Music/"}) {
        std::string page = get(path);
        EXPECT_EQ(page.find("steal()"), std::string::npos) << path;
        EXPECT_EQ(page.find("not the listing"), std::string::npos) << path;
        // The file is still listed under its name; it only does not stand in for the listing.
        EXPECT_NE(page.find(">index.html</a>"), std::string::npos) << path;
    }
    EXPECT_NE(get("/").find("<form"), std::string::npos);
    // The file itself is served by its own name, sandboxed.
    std::string headers = curl({"-D", "-", "-o", "/dev/null", url("/index.html")}).output;
    EXPECT_NE(headers.find("Content-Security-Policy: sandbox"), std::string::npos) << headers;
}

// What the index does not list is not served either.
TEST_F(WifiServerTest, NamesTheIndexHidesAreNotServed) {
    // The ordinary file shows that the server is serving; the hidden ones all contain "h", so
    // their contents are easy to tell from an error page.
    writeFile(docs + "/song.mp3", "song");
    writeFile(docs + "/.hidden", "h");
    writeFile(docs + "/dl.plist", "h");
    writeFile(docs + "/.song.mp3.4f2a.tagwrite", "h");
    fs::create_directories(docs + "/.private");
    // An ordinary name in a hidden folder: the rule has to hold for each part of the path, not
    // just for the last.
    writeFile(docs + "/.private/inner.txt", "h");
    fs::create_directories(docs + "/Music/thumbs");
    writeFile(docs + "/Music/thumbs/cover.jpg", "h");
    fs::create_symlink(outside + "/secret.txt", docs + "/out-file.txt");
    fs::create_symlink(outside, docs + "/out-folder");
    start();
    // The dot is tried escaped once and twice as well, because the name must be judged after
    // decoding.
    const std::pair<const char*, int> cases[] = {
        {"/song.mp3", 200},
        {"/Music/", 200},
        {"/.hidden", 404},
        {"/%2Ehidden", 404},
        {"/%252Ehidden", 404},
        {"/dl.plist", 404},
        {"/.song.mp3.4f2a.tagwrite", 404},
        {"/.private/", 404},
        {"/.private/inner.txt", 404},
        {"/Music/thumbs/cover.jpg", 404},
        {"/Music/thumbs/", 404},
        {"/out-file.txt", 404},
        {"/out-folder/secret.txt", 404},
        {"/out-folder/", 404},
    };
    for (const auto& [path, code] : cases) {
        std::string body;
        EXPECT_EQ(status({url(path)}, &body), code) << path;
        if (code == 404) {
            EXPECT_NE(body, "h") << path;
            EXPECT_EQ(body.find("secret"), std::string::npos) << path;
        }
    }
}

// A refused upload keeps nothing: a client that tries again gets no "name (1)".
TEST_F(WifiServerTest, APostToAFolderThatIsNotThereKeepsNothing) {
    start();
    writeFile(dir / "up.bin", "up");
    std::set<std::string> before = namesIn(docs);
    // The first path comes twice, as from a client that tries again after the refusal.
    for (const char* path : {"/Nothing/", "/Nothing/", "/.hidden-folder/", "/missing.txt"}) {
        EXPECT_EQ(status({"-F", "file=@" + (dir / "up.bin") + ";filename=up.bin", url(path)}), 404) << path;
        settle();
        EXPECT_EQ(namesIn(docs), before) << path;
    }
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(status({"-F", "file=@" + (dir / "up.bin") + ";filename=up.bin", url("/")}), 200);
    settle();
    // The plain name is still free, which shows that none of the refused attempts had taken it.
    EXPECT_EQ(announced, (std::vector<std::string>{docs + "/up.bin"}));
}

// A disk that fills up (or fails) mid-upload is answered with a page saying so,
// the connection is not cut, and nothing of the upload is left.
TEST_F(WifiServerTest, AFullDiskDuringAnUploadIsAnsweredAndLeavesNothing) {
    writeFile(docs + "/keep.mp3", "keep");
    start();
    // The write function is shared by the whole program, so it is put back even when the test ends
    // early.
    struct Restore {
        ~Restore() { net::MultipartFileWriter::setWriteFunctionForTesting(nullptr); }
    } restore;
    net::MultipartFileWriter::setWriteFunctionForTesting(&failingWrite);
    // No space and no quota are both a full disk to the client and get 507; another write error is
    // a plain 500.
    struct Case {
        int err, code;
        const char* says;
    } cases[] = {{ENOSPC, 507, "disk is full"}, {EDQUOT, 507, "disk is full"}, {EIO, 500, "not stored"}};
    writeFile(dir / "body", uploadBody("big.bin", randomBytes(300000, 4)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        // Set before the request, as failingWrite reads it at the moment it fails.
        failingErrno = c.err;
        std::string answer;
        int code = status({"-H", "Content-Type: multipart/form-data; boundary=XyZ", "--data-binary",
                           "@" + (dir / "body"), url("/")},
                          &answer);
        EXPECT_EQ(code, c.code);
        EXPECT_NE(answer.find(c.says), std::string::npos) << answer;
        settle();
        EXPECT_EQ(namesIn(docs), (std::set<std::string>{"keep.mp3"}));
    }
    EXPECT_TRUE(announced.empty());
    // Space again: the same upload lands.
    net::MultipartFileWriter::setWriteFunctionForTesting(nullptr);
    EXPECT_EQ(status({"-H", "Content-Type: multipart/form-data; boundary=XyZ", "--data-binary", "@" + (dir / "body"),
                      url("/")}),
              200);
    settle();
    EXPECT_EQ(fs::file_size(docs + "/big.bin"), 300000u);
}

// Slow bodies from a few dozen addresses: each address holds no more than its
// cap, others are served meanwhile, and a body that stops coming is closed
// after its window while one that keeps coming is taken whole.
TEST_F(WifiServerTest, SlowBodiesFromManyAddressesHoldNothingForLong) {
    ns::Clock::setVirtual(true);
    struct Real {
        ~Real() { ns::Clock::setVirtual(false); }
    } real;
    start();
    writeFile(docs + "/a.txt", "A");
    auto connectFrom = [&](const std::string& source) { return connectToServerFrom(server->port(), source); };
    // A much shorter wait than in the test above, since it is spent once for each open socket and
    // there are far more of them.
    auto closedByServer = [](int fd) { return closedWithin(fd, 2000); };
    // Announces 10,000,000 bytes and sends four of the file. The head is complete, so it is the
    // rule for bodies that applies here, not the deadline for heads.
    const std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                             "Content-Length: 10000000\r\n\r\n--XyZ\r\nContent-Disposition: form-data; name=\"file\"; "
                             "filename=\"slow.bin\"\r\n\r\nsome";
    const int addresses = 40;
    // Two more than the cap, so that each address has connections refused.
    const int perAddress = int(HTTPServer::kMaxConnectionsPerAddress) + 2;
    std::vector<int> slow;
    for (int i = 0; i < addresses; ++i) {
        std::string source = "127.0.1." + std::to_string(i + 1);
        for (int k = 0; k < perAddress; ++k) {
            int fd = connectFrom(source);
            if (fd < 0) continue;
            ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
            slow.push_back(fd);
        }
    }
    // Every connection accepted (or refused) before they are counted.
    runUntil([&] { return server->numberOfHTTPConnections() >= std::size_t(addresses) * HTTPServer::kMaxConnectionsPerAddress; },
             20);
    // The wait above ends when enough are held; this lets the server also close the ones over the
    // cap.
    support::runFor(0.5);
    std::vector<int> held;
    int refused = 0;
    serveWhile([&] {
        for (int fd : slow) {
            if (closedByServer(fd)) ++refused;
            else held.push_back(fd);
        }
    });
    EXPECT_EQ(int(held.size()), addresses * int(HTTPServer::kMaxConnectionsPerAddress));
    // Two for each of the 40 addresses, 80 in all.
    EXPECT_EQ(refused, addresses * 2);
    EXPECT_EQ(get("/a.txt"), "A") << "another client is served meanwhile";

    // A steady upload beside them, sent a window's worth at a time.
    std::string steadyBody = uploadBody("steady.bin", randomBytes(3 * 20000, 5));
    // Asks for the connection to be closed after the answer, so that it does not linger while
    // settle() waits for the count to reach zero.
    std::string steady = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                         "Content-Length: " + std::to_string(steadyBody.size()) + "\r\nConnection: close\r\n\r\n";
    // Comes from an address of its own, so the cap reached by the others does not touch it.
    int good = connectFrom("127.0.0.200");
    ASSERT_GE(good, 0);
    ::send(good, steady.data(), steady.size(), MSG_NOSIGNAL);
    std::size_t sent = 0;
    // Each round gives the steady upload 20,000 bytes and the held ones seven, then lets one full
    // window pass. The loop turns first, so that the bytes are counted in the window they were
    // sent in.
    for (int step = 0; step < 3; ++step) {
        std::size_t n = std::min<std::size_t>(20000, steadyBody.size() - sent);
        ::send(good, steadyBody.data() + sent, n, MSG_NOSIGNAL);
        sent += n;
        for (int fd : held) ::send(fd, "trickle", 7, MSG_NOSIGNAL);
        support::runFor(0.05);
        support::advance(HTTPServer::kBodyRateWindow);
        support::runFor(0.05);
    }
    ::send(good, steadyBody.data() + sent, steadyBody.size() - sent, MSG_NOSIGNAL);
    std::string answer;
    serveWhile([&] { answer = readUntil(good, "</html>"); });
    ::close(good);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
    EXPECT_EQ(readFile(docs + "/steady.bin"), randomBytes(3 * 20000, 5));

    settle();
    int stillOpen = 0;
    serveWhile([&] {
        // The held ones did send something in each window, so it is the amount that counts, not
        // mere activity.
        for (int fd : held) stillOpen += closedByServer(fd) ? 0 : 1;
    });
    EXPECT_EQ(stillOpen, 0) << "trickled bodies are closed after their window";
    for (int fd : slow) ::close(fd);
    settle();
    EXPECT_EQ(temporaryFiles(), 0);
    EXPECT_EQ(get("/a.txt"), "A");
}

// Every upload answered with success is listed and served afterwards; a name
// the index would hide is refused with a page that says why, and nothing of it
// is kept.
TEST_F(WifiServerTest, AnUploadUnderANameTheIndexHidesIsRefusedWithAPageSayingWhy) {
    // The word that marks such names is a setting, so the test sets it before it relies on
    // "x-adcache-1.bin" being hidden.
    MyHTTPConnection::setAdvertisingNameWord("adcache");
    start();
    // The pairs show where the rule ends: "thumbs" hides a name wherever it stands in it, but
    // "Thumbs.db" differs in case and "thumb.jpg" lacks the last letter.
    struct Case {
        std::string sent;
        bool stored;
    } cases[] = {
        {"thumbs.jpg", false},
        {"my thumbs up.png", false},
        {"notes.tmp", false},
        {"song.tmp.mp3", false},
        {"settings.plist", false},
        {"lastVisited.lv", false},
        {"x-adcache-1.bin", false},
        {".hidden", false},
        {"folder/.profile", false},
        {".song.mp3.4242-0123456789abcdef.tagwrite", false},
        {".upload-AbC123", false},
        {"Thumbs.db", true},
        {"thumb.jpg", true},
        {"song.mp3", true},
        {"a.b.c.txt", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sent);
        announced.clear();
        std::set<std::string> before = namesIn(docs);
        writeFile(dir / "body", uploadBody(c.sent, "content of " + c.sent));
        std::string page;
        int code = status({"-H", "Content-Type: multipart/form-data; boundary=XyZ", "--data-binary",
                           "@" + (dir / "body"), url("/")},
                          &page);
        settle();
        // The folder part of the sent name is dropped before the name is judged, so
        // "folder/.profile" is refused as ".profile" and the page shows that.
        std::string stored = ns::strings::lastPathComponent(c.sent);
        if (!c.stored) {
            EXPECT_EQ(code, 400);
            EXPECT_NE(page.find("was not stored"), std::string::npos) << page;
            EXPECT_NE(page.find(MyHTTPConnection::escapedHTML(stored)), std::string::npos) << page;
            EXPECT_NE(page.find("Rename the file"), std::string::npos) << page;
            EXPECT_EQ(namesIn(docs), before);
            EXPECT_TRUE(announced.empty());
            continue;
        }
        EXPECT_EQ(code, 200);
        // Stops here on a mismatch, since the checks below use the announced name to look for the
        // file.
        ASSERT_EQ(announced, (std::vector<std::string>{docs + "/" + stored}));
        EXPECT_NE(page.find(">" + stored + "</a>"), std::string::npos) << page;
        EXPECT_NE(get("/").find(">" + stored + "</a>"), std::string::npos);
        EXPECT_EQ(get("/" + net::percentEncodePath(stored)), "content of " + c.sent);
    }
    EXPECT_EQ(temporaryFiles(), 0);
}

// Working files of uploads cut off by a killed run are swept when the server
// starts; the one a live connection is writing stays and lands whole.
TEST_F(WifiServerTest, UnfinishedUploadsOfAnEarlierRunAreSweptAndRunningOnesKept) {
    writeFile(docs + "/.upload-Ab12Cd", "half of a file");
    writeFile(docs + "/.upload-zzzzzz", "another half");
    writeFile(docs + "/.uploaded-notes", "not an upload's");
    writeFile(docs + "/upload-keep.mp3", "a file");
    fs::create_directories(docs + "/.upload-folder");
    start();
    // Only files whose names begin with ".upload-" go. ".uploaded-notes" has another letter where
    // the dash should be, "upload-keep.mp3" has no dot, and the folder is not a file.
    EXPECT_EQ(namesIn(docs),
              (std::set<std::string>{".uploaded-notes", "upload-keep.mp3", ".upload-folder"}));
    // Removed because temporaryFiles() would count the folder by its name.
    fs::remove(docs + "/.upload-folder");

    // An upload held mid-way keeps its working file through a sweep.
    writeFile(docs + "/.upload-Left01", "left over");
    std::string body = uploadBody("slow.bin", randomBytes(200000, 9));
    std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=XyZ\r\n"
                       "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    int fd = connectToServer();
    ASSERT_GE(fd, 0);
    // Sends the first 100,000 bytes of the body, so the server has opened a working file and waits
    // for more.
    serveWhile([&] {
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        ::send(fd, body.data(), 100000, MSG_NOSIGNAL);
    });
    // Two are expected: the leftover written above and the one of the running upload. The sweep
    // must not run before the second exists.
    ASSERT_TRUE(runUntil([&] { return temporaryFiles() == 2; }, 20));
    // Called directly while the upload is open; it returns how many files it removed and has to
    // pass over the one in use.
    EXPECT_EQ(MyHTTPConnection::removeLeftoverUploads(docs), 1);
    EXPECT_FALSE(fs::exists(docs + "/.upload-Left01"));
    EXPECT_EQ(temporaryFiles(), 1);
    std::string answer;
    serveWhile([&] {
        ::send(fd, body.data() + 100000, body.size() - 100000, MSG_NOSIGNAL);
        answer = readUntil(fd, "</html>");
    });
    ::close(fd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
    // Rebuilt from the same size and seed. Equal bytes mean that the first half, written before
    // the sweep, was kept.
    EXPECT_EQ(readFile(docs + "/slow.bin"), randomBytes(200000, 9));
    settle();
    EXPECT_EQ(temporaryFiles(), 0);
}

// 2,000 silent connections from 250 addresses, each under its cap: a full
// server closes those that waited longest, so another client is answered with
// no time passing, and none of the silent ones outlives a few seconds.
TEST_F(WifiServerTest, SilentConnectionsFromManyAddressesCannotKeepAClientWaiting) {
    // Both ends of every connection are in this process.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // Raises only the soft limit, and no further than the hard one, which an ordinary process is
    // not allowed to exceed.
    if (files.rlim_cur < 8192 && files.rlim_max > files.rlim_cur) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    // The 2,000 client ends alone need half of this, and the server's ends come on top.
    ASSERT_GE(files.rlim_cur, 4096u);
    ns::Clock::setVirtual(true);
    struct Real {
        ~Real() { ns::Clock::setVirtual(false); }
    } real;
    start();
    writeFile(docs + "/a.txt", "A");
    const int addresses = 250;
    const int perAddress = int(HTTPServer::kMaxConnectionsPerAddress);
    std::vector<int> silent;
    // Counted inside serveWhile and read outside it, hence atomic.
    std::atomic<int> failed{0};
    serveWhile([&] {
        for (int i = 0; i < addresses; ++i) {
            std::string source = "127.0.2." + std::to_string(i + 1);
            for (int k = 0; k < perAddress; ++k) {
                int fd = connectToServerFrom(server->port(), source);
                // Only a connection that could not be made counts as failed. One that the server
                // accepts and later closes to make room is expected.
                if (fd < 0) ++failed;
                else silent.push_back(fd);
            }
        }
    });
    EXPECT_EQ(failed.load(), 0);
    // The server has to be full before the next client comes, or that client would prove nothing.
    ASSERT_TRUE(runUntil([&] { return server->numberOfHTTPConnections() >= 1000; }, 60))
        << server->numberOfHTTPConnections();

    ns::Date before = ns::Date::now();
    std::string answer;
    serveWhile([&] {
        int fd = connectToServer();
        if (fd < 0) return;
        std::string get = "GET /a.txt HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        ::send(fd, get.data(), get.size(), MSG_NOSIGNAL);
        // Waits for the empty line and the one byte of the file, so the head and the body have
        // both arrived.
        answer = readUntil(fd, "\r\n\r\nA");
        ::close(fd);
    });
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer.substr(0, 200);
    EXPECT_LE(ns::Date::now().timeIntervalSince(before), 2.0);
    EXPECT_TRUE(runUntil([&] { return server->numberOfHTTPConnections() <= 1000; }, 10)) << "no more than the limit";

    // The silent ones still open go once they have waited a few seconds for a head.
    support::runFor(0.05);
    // The silent ones have sent nothing at all, and five virtual seconds are enough to end them.
    support::advance(5);
    support::runFor(0.05);
    EXPECT_TRUE(runUntil([&] { return server->numberOfHTTPConnections() == 0; }, 30))
        << server->numberOfHTTPConnections();
    int stillOpen = 0;
    serveWhile([&] {
        for (int fd : silent) stillOpen += closedWithin(fd, 2000) ? 0 : 1;
    });
    EXPECT_EQ(stillOpen, 0);
    for (int fd : silent) ::close(fd);
    EXPECT_EQ(get("/a.txt"), "A");
}

// Listening on the loopback means both: a client that tries "localhost" over
// IPv6 first is served on [::1] at once, uploads included.
TEST_F(WifiServerTest, TheServerListensOnBothLoopbacks) {
    start();
    writeFile(docs + "/a.txt", "A");
    const std::string port = std::to_string(server->port());
    // The -g option keeps curl from reading the brackets of the IPv6 address as a pattern.
    EXPECT_EQ(curl({"-g", "http://[::1]:" + port + "/a.txt"}).output, "A");
    EXPECT_EQ(curl({"http://127.0.0.1:" + port + "/a.txt"}).output, "A");
    writeFile(dir / "up.bin", "up");
    EXPECT_EQ(status({"-g", "-F", "file=@" + (dir / "up.bin") + ";filename=up6.bin", "http://[::1]:" + port + "/"}),
              200);
    settle();
    EXPECT_EQ(readFile(docs + "/up6.bin"), "up");
    server->stop();
    // Stopping has to close both listeners, not just the IPv4 one.
    EXPECT_NE(curl({"-g", "-o", "/dev/null", "-w", "%{http_code}", "http://[::1]:" + port + "/a.txt"}).output, "200");
}
