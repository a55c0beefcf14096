// Plain downloads against the local test server: answers that finish, fail or
// resume, the state file and the names of temp and state files.
#include <gtest/gtest.h>

#include "DownloadTestSupport.h"
#include "downloads/logic/BPDownload.h"
#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/PropertyList.h"
#include "support/Gzip.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"
#include "support/TestHTTPServer.h"

using namespace dltest;
using support::TestHTTPServer;
using Response = support::TestHTTPResponse;

namespace {

struct Fixture {
    Fixture() : services(installServices()) {}
    ns::Ref<RecordingServices> services;
    NotificationLog log;
    support::TempDir dir;
    TestHTTPServer server;
    ns::Ref<BPDownloadManager> manager = BPDownloadManager::instance();
};

int errorCodeOf(const NotificationLog& log) {
    for (const auto& e : log.entries)
        if (e.name == DOWNLOADMANAGER_ERROR_SINGLE_DOWNLOAD && e.userInfo["ERROR"].isObject())
            return int(e.userInfo["ERROR"].as<BPDownloadErrorObject>()->error.code());
    return 0;
}

} // namespace

TEST(HTTPDownload, AnswersEndInTheRightStatus) {
    struct Case {
        const char* name;
        std::function<Response(const std::string& file)> answer;
        BPDownloadStatus status;
        int errorCode; // 0: no error object expected or not checked
        bool identical;
    };
    const std::int64_t size = 300000;
    std::vector<Case> cases = {
        {"ok", [](const std::string& f) { return Response::file(f); }, BPDownloadStatusFinished, 0, true},
        {"404", [](const std::string&) { return Response::error(404); }, BPDownloadStatusError, 404, false},
        {"500", [](const std::string&) { return Response::error(500); }, BPDownloadStatusError, 500, false},
        {"no length",
         [](const std::string& f) {
             auto r = Response::file(f);
             r.omitContentLength = true;
             return r;
         },
         BPDownloadStatusFinished, 0, true},
        {"chunked",
         [](const std::string& f) {
             auto r = Response::file(f);
             r.chunked = true;
             return r;
         },
         BPDownloadStatusFinished, 0, true},
        {"dropped",
         [](const std::string& f) {
             auto r = Response::file(f);
             r.dropAfterBytes = 100000;
             return r;
         },
         BPDownloadStatusError, 0, false},
        {"redirect to file scheme",
         [](const std::string&) {
             Response r;
             r.status = 302;
             r.header("Location", "file:///etc/passwd");
             return r;
         },
         // Refused by the download or by the connection itself: either way no file is read.
         BPDownloadStatusError, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        std::string file = f.dir.file("source.bin");
        std::string sha = writePatternFile(file, size);
        f.server.route("/file.bin", [&](const support::TestHTTPRequest&) { return c.answer(file); });
        auto d = f.manager->queueDownload(f.server.url("/file.bin"), "file.bin");
        ASSERT_TRUE(runUntilSettled(d));
        EXPECT_EQ(d->status(), c.status);
        if (c.errorCode) { EXPECT_EQ(errorCodeOf(f.log), c.errorCode); }
        if (c.identical) { EXPECT_EQ(sha1OfFile(d->tmpFilePath()), sha); }
        EXPECT_EQ(readFile(d->tmpFilePath()).find("root:"), std::string::npos);
        f.manager->clearAllDownloads();
    }
}

TEST(HTTPDownload, RedirectsWithRelativeLocationsAreFollowed) {
    Fixture f;
    std::string file = f.dir.file("source.bin");
    std::string sha = writePatternFile(file, 50000);
    f.server.serveFile("/files/real.bin", file);
    f.server.redirect("/a/start", "../files/real.bin", 302);
    f.server.redirect("/go", "/a/start", 301);
    auto d = f.manager->queueDownload(f.server.url("/go"), "real.bin");
    ASSERT_TRUE(runUntilSettled(d));
    EXPECT_EQ(d->status(), BPDownloadStatusFinished);
    EXPECT_EQ(sha1OfFile(d->tmpFilePath()), sha);
}

TEST(HTTPDownload, ContinueAfterADropResumesWithARangeRequest) {
    Fixture f;
    std::string file = f.dir.file("source.bin");
    const std::int64_t size = 400000;
    std::string sha = writePatternFile(file, size);
    bool drop = true;
    f.server.route("/f.bin", [&](const support::TestHTTPRequest&) {
        auto r = Response::file(file);
        r.honourRange = true;
        if (drop) r.dropAfterBytes = 150000;
        return r;
    });
    auto d = f.manager->queueDownload(f.server.url("/f.bin"), "f.bin");
    ASSERT_TRUE(runUntilSettled(d));
    ASSERT_EQ(d->status(), BPDownloadStatusError);
    std::int64_t held = d->downloadedSize();
    EXPECT_GT(held, 0);
    EXPECT_LT(held, size);
    drop = false;
    d->start();
    ASSERT_TRUE(runUntilSettled(d));
    EXPECT_EQ(d->status(), BPDownloadStatusFinished);
    EXPECT_EQ(sha1OfFile(d->tmpFilePath()), sha);
    auto requests = f.server.requestsFor("/f.bin");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].hasHeader("Range"));
    EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(held) + "-");
    EXPECT_NE(requests[1].header("User-Agent").find("Mozilla/5.0 (iPhone"), std::string::npos);
}

TEST(HTTPDownload, ResumedAnswersStartOverFinishOrFail) {
    // The temp file holds the first 1000 bytes of a 5000-byte file.
    struct Case {
        const char* name;
        std::function<Response(const std::string& file, const support::TestHTTPRequest&)> answer;
        BPDownloadStatus status;
        bool identical;
        std::int64_t heldAfter; // -1: not checked
        bool mismatch = false;  // fails with the reason, and Restart starts over
    };
    std::vector<Case> cases = {
        {"206 resumes",
         [](const std::string& f, const support::TestHTTPRequest&) {
             auto r = Response::file(f);
             r.honourRange = true;
             return r;
         },
         BPDownloadStatusFinished, true, -1},
        {"200 starts over",
         [](const std::string& f, const support::TestHTTPRequest&) { return Response::file(f); },
         BPDownloadStatusFinished, true, -1},
        {"206 from elsewhere keeps the data",
         [](const std::string& f, const support::TestHTTPRequest& req) {
             if (!req.hasHeader("Range")) return Response::file(f);
             Response r;
             r.status = 206;
             r.body = std::string(4500, 'x');
             r.header("Content-Range", "bytes 500-4999/5000");
             return r;
         },
         BPDownloadStatusError, false, 1000, true},
        {"416 of another size keeps the data",
         [](const std::string& f, const support::TestHTTPRequest& req) {
             if (!req.hasHeader("Range")) return Response::file(f);
             Response r;
             r.status = 416;
             r.header("Content-Range", "bytes */700");
             return r;
         },
         BPDownloadStatusError, false, 1000, true},
        {"416 of a complete file finishes",
         [](const std::string&, const support::TestHTTPRequest&) {
             Response r;
             r.status = 416;
             r.header("Content-Range", "bytes */1000");
             return r;
         },
         BPDownloadStatusFinished, false, 1000},
        {"404 keeps the data",
         [](const std::string&, const support::TestHTTPRequest&) { return Response::error(404); },
         BPDownloadStatusError, false, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        std::string file = f.dir.file("source.bin");
        std::string sha = writePatternFile(file, 5000);
        std::string head = readFile(file).substr(0, 1000);
        f.server.route("/r.bin", [&](const support::TestHTTPRequest& req) { return c.answer(file, req); });
        // Stopped before it started, then given the first 1000 bytes by hand.
        f.manager->setSimultaneousCount(1);
        auto blocker = f.manager->queueDownload(f.server.url("/none"), "blocker.bin");
        auto d = f.manager->queueDownload(f.server.url("/r.bin"), "r.bin");
        ASSERT_EQ(d->status(), BPDownloadStatusWaiting);
        std::FILE* out = std::fopen(d->tmpFilePath().c_str(), "wb");
        std::fwrite(head.data(), 1, head.size(), out);
        std::fclose(out);
        f.manager->removeDownload(blocker);
        ASSERT_TRUE(runUntilSettled(d));
        EXPECT_EQ(f.server.requestsFor("/r.bin").at(0).header("Range"), "bytes=1000-");
        EXPECT_EQ(d->status(), c.status);
        if (c.identical) { EXPECT_EQ(sha1OfFile(d->tmpFilePath()), sha); }
        if (c.heldAfter >= 0) { EXPECT_EQ(std::int64_t(readFile(d->tmpFilePath()).size()), c.heldAfter); }
        if (c.mismatch) {
            ASSERT_TRUE(d->error());
            EXPECT_NE(d->error()->localizedDescription().find("Restart"), std::string::npos)
                << d->error()->localizedDescription();
            EXPECT_NE(errorCodeOf(f.log), 0);
            EXPECT_EQ(readFile(d->tmpFilePath()), head);
            d->forceRestart();
            ASSERT_TRUE(runUntilSettled(d));
            EXPECT_EQ(d->status(), BPDownloadStatusFinished);
            EXPECT_FALSE(f.server.requestsFor("/r.bin").back().hasHeader("Range"));
            EXPECT_EQ(sha1OfFile(d->tmpFilePath()), sha);
            EXPECT_FALSE(d->error());
        }
        f.manager->clearAllDownloads();
    }
}

TEST(HTTPDownload, UnknownSizeFinishesAfterAResume) {
    Fixture f;
    std::string file = f.dir.file("source.bin");
    const std::int64_t size = 200000;
    std::string sha = writePatternFile(file, size);
    bool first = true;
    f.server.route("/u.bin", [&](const support::TestHTTPRequest&) {
        auto r = Response::file(file);
        r.honourRange = true;
        if (first) {
            r.omitContentLength = true;
            r.stallAfterBytes = 60000;
            r.stallSeconds = 30;
        }
        return r;
    });
    auto d = f.manager->queueDownload(f.server.url("/u.bin"), "u.bin");
    ASSERT_TRUE(support::runUntil([&] { return d->downloadedSize() >= 60000; }));
    EXPECT_EQ(d->fileSize(), -1);
    d->stop();
    EXPECT_EQ(d->status(), BPDownloadStatusStopped);
    first = false;
    d->start();
    ASSERT_TRUE(runUntilSettled(d));
    EXPECT_EQ(d->status(), BPDownloadStatusFinished);
    EXPECT_EQ(d->fileSize(), size);
    EXPECT_EQ(sha1OfFile(d->tmpFilePath()), sha);
}

TEST(HTTPDownload, StateFileHoldsContainerRelativePaths) {
    Fixture f;
    std::string folder = ns::Container::documentsDirectory() + "/Music/";
    auto d = f.manager->queueDownload("http://127.0.0.1:9/x.mp3", "x.mp3", folder);
    d->stop();
    ns::Value state = ns::PropertyList::readFile(d->restoreFilePath());
    ASSERT_TRUE(state.isDict());
    EXPECT_EQ(state["URL"].asString(), "http://127.0.0.1:9/x.mp3");
    EXPECT_EQ(state["saveDirectory"].asString(), "Documents/Music/");
    EXPECT_EQ(state["tmpFilePath"].asString(), "Library/Private Documents/Downloads/Unfinished/x.mp3");
    EXPECT_EQ(state["status"].asInt(-1), BPDownloadStatusStopped);
    EXPECT_EQ(state["originalFileName"].asString(), "x.mp3");
    EXPECT_TRUE(state["fileSize"].isInteger());
    EXPECT_EQ(state["kind"].asString(), "BPDownload");
    EXPECT_TRUE(state["queueOrder"].isInteger());
    EXPECT_EQ(ns::strings::lastPathComponent(d->restoreFilePath()), "x.mp3.plist");
}

TEST(HTTPDownload, NamesAreMadeFreeAndSafe) {
    Fixture f;
    f.manager->setSimultaneousCount(1);
    auto blocker = f.manager->queueDownload("http://127.0.0.1:9/b", "b.bin");
    auto a1 = f.manager->queueDownload("http://127.0.0.1:9/a", "a.mp4");
    auto a2 = f.manager->queueDownload("http://127.0.0.1:9/a", "a.mp4");
    auto c1 = f.manager->queueDownload("http://127.0.0.1:9/c", "clip");
    auto c2 = f.manager->queueDownload("http://127.0.0.1:9/c", "clip");
    EXPECT_EQ(ns::strings::lastPathComponent(a1->tmpFilePath()), "a.mp4");
    EXPECT_EQ(ns::strings::lastPathComponent(a2->tmpFilePath()), "a (1).mp4");
    EXPECT_EQ(ns::strings::lastPathComponent(a2->restoreFilePath()), "a.mp4 (1).plist");
    EXPECT_EQ(ns::strings::lastPathComponent(c2->tmpFilePath()), "clip (1)");

    struct NameCase {
        std::string given, safe;
    };
    std::vector<NameCase> names = {
        {"../../etc/passwd", ".._.._etc_passwd"}, {"..", "__"}, {".", "_"}, {"", "download"},
        {"a\\b", "a_b"}, {std::string("a\0b", 3), "a_b"}, {"tab\there", "tab_here"},
        {std::string(300, 'x') + ".mp4", std::string(196, 'x') + ".mp4"},
    };
    for (const auto& n : names) EXPECT_EQ(BPDownload::safeFileName(n.given), n.safe) << n.given;
    auto evil = f.manager->queueDownload("http://127.0.0.1:9/e", "../../../escape.mp3");
    EXPECT_EQ(ns::strings::deletingLastPathComponent(evil->tmpFilePath()), BPDownload::unfinishedFolder());
}

TEST(HTTPDownload, OnlyHTTPAndHTTPSAreFetched) {
    Fixture f;
    std::string secret = f.dir.write("secret.txt", "secret");
    auto d = f.manager->queueDownload("file://" + secret, "s.txt");
    ASSERT_TRUE(runUntilSettled(d, 5));
    EXPECT_EQ(d->status(), BPDownloadStatusError);
    EXPECT_EQ(errorCodeOf(f.log), ns::URLErrorUnsupportedURL);
    EXPECT_EQ(readFile(d->tmpFilePath()), "");
}

TEST(HTTPDownload, ACompressedAnswerFinishesDecodedAndItsResumeStartsFromZero) {
    Fixture f;
    std::string text;
    for (int i = 0; i < 200000 / 20; ++i) text += "line of the file...\n";
    ASSERT_EQ(text.size(), 200000u);
    const std::string body = support::gzipped(text);
    ASSERT_LT(body.size(), 2000u);
    std::atomic<bool> drop{false};
    f.server.route("/g.txt", [&](const support::TestHTTPRequest&) {
        // The server compresses whatever the client asked for.
        auto r = Response::text(body);
        r.header("Content-Encoding", "gzip");
        if (drop) r.dropAfterBytes = std::int64_t(body.size() / 2);
        return r;
    });
    auto d = f.manager->queueDownload(f.server.url("/g.txt"), "g.txt");
    ASSERT_TRUE(runUntilSettled(d));
    EXPECT_EQ(d->status(), BPDownloadStatusFinished);
    EXPECT_EQ(readFile(d->tmpFilePath()), text);
    EXPECT_EQ(f.server.requestsFor("/g.txt").at(0).header("Accept-Encoding"), "identity");

    // Cut in the middle: the decoded bytes cannot be resumed with a range, not
    // even after a relaunch.
    f.manager->setClearFinishedDownloads(0);
    drop = true;
    auto cut = f.manager->queueDownload(f.server.url("/g.txt"), "cut.txt");
    ASSERT_TRUE(runUntilSettled(cut));
    ASSERT_EQ(cut->status(), BPDownloadStatusError);
    EXPECT_GT(readFile(cut->tmpFilePath()).size(), 0u);
    EXPECT_TRUE(ns::PropertyList::readFile(cut->restoreFilePath())["contentEncoded"].asBool());
    f.manager->freeze();
    f.manager->restore();
    ns::Ref<BPDownload> restored;
    for (auto& r : f.manager->downloads())
        if (r->fileName() == "cut.txt") restored = r;
    ASSERT_TRUE(restored);
    drop = false;
    f.server.clearRequests();
    restored->start();
    ASSERT_TRUE(runUntilSettled(restored));
    EXPECT_EQ(restored->status(), BPDownloadStatusFinished);
    EXPECT_FALSE(f.server.requestsFor("/g.txt").at(0).hasHeader("Range"));
    EXPECT_EQ(readFile(restored->tmpFilePath()), text);
}

namespace {

// A file on the server that can be replaced by another version, each with its
// validators; honourIfRange: the server answers a resume whose If-Range names
// another version with the whole new file (else it sends the range regardless).
struct ChangingFile {
    struct Version {
        std::string path, sha, etag, date;
    };
    std::vector<Version> versions;
    std::atomic<int> current{0};
    bool honourIfRange = true;
    std::atomic<bool> stallFirst{true};

    Response answer(const support::TestHTTPRequest& req) {
        const Version& v = versions[std::size_t(current.load())];
        auto r = Response::file(v.path);
        if (!v.etag.empty()) r.header("ETag", v.etag);
        if (!v.date.empty()) r.header("Last-Modified", v.date);
        bool same = !req.hasHeader("If-Range") || req.header("If-Range") == v.etag || req.header("If-Range") == v.date;
        r.honourRange = !honourIfRange || same;
        if (stallFirst.exchange(false)) {
            r.stallAfterBytes = 100000;
            r.stallSeconds = 60;
        }
        return r;
    }
};

} // namespace

TEST(HTTPDownload, AResumeOfAChangedFileFetchesTheNewOneWhole) {
    struct Case {
        const char* name;
        const char* etag1; // the validators of the first and the second version
        const char* date1;
        const char* etag2;
        const char* date2;
        bool change;
        bool honourIfRange;
        std::int64_t size2;
        const char* ifRange; // what the resume sends
        std::size_t requests;
    };
    const char* d1 = "Mon, 07 Dec 2026 10:00:00 GMT";
    const char* d2 = "Tue, 08 Dec 2026 10:00:00 GMT";
    std::vector<Case> cases = {
        {"unchanged: the resume goes on", "\"v1\"", d1, "\"v2\"", d2, false, true, 300000, "\"v1\"", 2},
        {"changed, If-Range honoured", "\"v1\"", d1, "\"v2\"", d2, true, true, 300000, "\"v1\"", 2},
        {"changed, a date only, honoured", "", d1, "", d2, true, true, 300000, d1, 2},
        {"changed, a weak ETag sends the date", "W/\"v1\"", d1, "W/\"v2\"", d2, true, true, 300000, d1, 2},
        {"changed, If-Range ignored", "\"v1\"", d1, "\"v2\"", d2, true, false, 300000, "\"v1\"", 3},
        {"changed, a date only, ignored", "", d1, "", d2, true, false, 300000, d1, 3},
        {"changed to a longer file, ignored", "\"v1\"", "", "\"v2\"", "", true, false, 450000, "\"v1\"", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        ChangingFile file;
        file.honourIfRange = c.honourIfRange;
        std::string p1 = f.dir.file("v1.bin"), p2 = f.dir.file("v2.bin");
        file.versions.push_back({p1, writePatternFile(p1, 300000), c.etag1, c.date1});
        // Another pattern: the same bytes at no offset.
        std::string other(std::size_t(c.size2), '\0');
        for (std::size_t i = 0; i < other.size(); ++i) other[i] = char((i * 7 + 3) % 251);
        f.dir.write("v2.bin", other);
        file.versions.push_back({p2, sha1OfFile(p2), c.etag2, c.date2});
        f.server.route("/c.bin", [&](const support::TestHTTPRequest& req) { return file.answer(req); });

        auto d = f.manager->queueDownload(f.server.url("/c.bin"), "c.bin");
        ASSERT_TRUE(support::runUntil([&] { return d->downloadedSize() >= 100000; }));
        d->stop();
        // The state holds the validators of what the file holds.
        ns::Value state = ns::PropertyList::readFile(d->restoreFilePath());
        EXPECT_EQ(state["etag"].asString(), c.etag1);
        EXPECT_EQ(state["lastModified"].asString(), c.date1);
        if (c.change) file.current = 1;
        d->start();
        ASSERT_TRUE(runUntilSettled(d));
        EXPECT_EQ(d->status(), BPDownloadStatusFinished);
        EXPECT_EQ(sha1OfFile(d->tmpFilePath()), file.versions[std::size_t(file.current.load())].sha);
        auto requests = f.server.requestsFor("/c.bin");
        ASSERT_EQ(requests.size(), c.requests);
        EXPECT_FALSE(requests[0].hasHeader("If-Range"));
        EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(100000) + "-") << "stalled at that byte";
        EXPECT_EQ(requests[1].header("If-Range"), c.ifRange);
        // Thrown away: the new file from byte 0.
        if (c.requests == 3) {
            EXPECT_FALSE(requests[2].hasHeader("Range"));
            EXPECT_FALSE(requests[2].hasHeader("If-Range"));
        }
        EXPECT_EQ(d->validators().etag, c.change ? c.etag2 : c.etag1);
        f.manager->clearAllDownloads();
    }
}

TEST(HTTPDownload, AStateFileWithoutValidatorsResumesWithoutIfRange) {
    Fixture f;
    std::string file = f.dir.file("source.bin");
    std::string sha = writePatternFile(file, 200000);
    std::atomic<bool> stall{true};
    f.server.route("/o.bin", [&](const support::TestHTTPRequest&) {
        auto r = Response::file(file);
        r.honourRange = true;
        r.header("ETag", "\"o\"");
        if (stall.exchange(false)) {
            r.stallAfterBytes = 50000;
            r.stallSeconds = 60;
        }
        return r;
    });
    f.manager->setClearFinishedDownloads(0);
    auto d = f.manager->queueDownload(f.server.url("/o.bin"), "o.bin");
    ASSERT_TRUE(support::runUntil([&] { return d->downloadedSize() >= 50000; }));
    d->stop();
    // As an older version wrote it.
    ns::Value state = ns::PropertyList::readFile(d->restoreFilePath());
    ASSERT_EQ(state["etag"].asString(), "\"o\"");
    state.remove("etag");
    ASSERT_TRUE(ns::PropertyList::writeFile(state, d->restoreFilePath(), ns::PropertyList::Format::XML));
    f.manager->freeze();
    f.manager->restore();
    ASSERT_EQ(f.manager->count(), 1);
    auto restored = f.manager->downloadAtIndex(0);
    restored->start();
    ASSERT_TRUE(runUntilSettled(restored));
    EXPECT_EQ(restored->status(), BPDownloadStatusFinished);
    EXPECT_EQ(sha1OfFile(restored->tmpFilePath()), sha);
    auto requests = f.server.requestsFor("/o.bin");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("Range"), "bytes=50000-");
    EXPECT_FALSE(requests[1].hasHeader("If-Range"));
}
