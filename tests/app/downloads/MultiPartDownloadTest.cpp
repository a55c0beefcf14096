// Multi-part downloads, a full disk, and an HLS download that was active when
// the list was frozen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "DownloadTestSupport.h"
#include "downloads/logic/BPM3U8Download.h"
#include "downloads/logic/BPMultipleDownload.h"
#include "foundation/Clock.h"
#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/PropertyList.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"

using namespace dltest;
using support::TestHTTPServer;
using Response = support::TestHTTPResponse;

namespace {
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    void release() {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
    void wait() {
        std::unique_lock l(m);
        cv.wait(l, [&] { return open; });
    }
};
} // namespace

TEST(MultiPartDownload, PartsComeInTurnUnderOneName) {
    installServices();
    TestHTTPServer server;
    server.serveBody("/p0", "zero");
    server.serveBody("/p1", "one!");
    server.serveBody("/p2", "two..");
    auto manager = BPDownloadManager::instance();
    manager->setClearFinishedDownloads(0);
    std::vector<std::string> names;
    NotificationLog log;
    manager->queueMultipleDownload({server.url("/p0"), server.url("/p1"), server.url("/p2")}, {"a.txt", "b.txt", "c.txt"},
                                   ns::Container::documentsDirectory(), "Parts");
    auto d = ns::cast<BPMultipleDownload>(manager->downloadAtIndex(0));
    ASSERT_TRUE(d);
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        DOWNLOADMANAGER_DOWNLOAD_SIZE_DETECTED, ns::Value(), [&](const ns::Notification&) { names.push_back(d->fileName()); });
    ASSERT_TRUE(runUntilSettled(d));
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(d->status(), BPDownloadStatusFinished);
    EXPECT_EQ(names, (std::vector<std::string>{"Parts (1/3)", "Parts (2/3)", "Parts (3/3)"}));
    auto mine = log.namesFor(d);
    EXPECT_EQ(std::count(mine.begin(), mine.end(), "STARTED"), 1);
    EXPECT_EQ(readFile(d->downloads()[1]["tmpFilePath"].asString()), "one!");
    EXPECT_EQ(d->downloads()[2]["fileName"].asString(), "c.txt");
    EXPECT_EQ(*d->saveDirectory(), ns::Container::documentsDirectory() + "/");
    // Restore knows it again as a multi-part download.
    manager->freeze();
    manager->restore();
    ASSERT_EQ(manager->count(), 1);
    EXPECT_STREQ(manager->downloadAtIndex(0)->kind(), "BPMultipleDownload");
    EXPECT_EQ(manager->downloadAtIndex(0)->fileName(), "Parts (3/3)");
}

TEST(MultiPartDownload, AShortPartFailsAndContinueResumesIt) {
    installServices();
    TestHTTPServer server;
    bool drop = true;
    server.serveBody("/p0", std::string(3000, 'a'));
    server.route("/p1", [&](const support::TestHTTPRequest&) {
        auto r = Response::text(std::string(5000, 'b'));
        r.honourRange = true;
        if (drop) r.dropAfterBytes = 2000;
        return r;
    });
    auto manager = BPDownloadManager::instance();
    manager->setClearFinishedDownloads(0);
    manager->queueMultipleDownload({server.url("/p0"), server.url("/p1")}, {"a", "b"},
                                   ns::Container::documentsDirectory(), "Two");
    auto d = ns::cast<BPMultipleDownload>(manager->downloadAtIndex(0));
    ASSERT_TRUE(runUntilSettled(d));
    EXPECT_EQ(d->status(), BPDownloadStatusError);
    EXPECT_EQ(d->index(), 1);
    drop = false;
    d->start();
    ASSERT_TRUE(runUntilSettled(d));
    EXPECT_EQ(d->status(), BPDownloadStatusFinished);
    EXPECT_EQ(server.requestsFor("/p1").back().header("Range"), "bytes=2000-");
    EXPECT_EQ(readFile(d->downloads()[1]["tmpFilePath"].asString()), std::string(5000, 'b'));
}

TEST(MultiPartDownload, AFullDiskFailsWithTheStorageNotification) {
    if (!ns::FileManager::defaultManager().fileExistsAtPath("/dev/full")) GTEST_SKIP() << "no /dev/full";
    installServices();
    auto gate = std::make_shared<Gate>();
    TestHTTPServer server;
    server.route("/f", [gate](const support::TestHTTPRequest&) {
        gate->wait();
        return Response::text(std::string(10000, 'f'));
    });
    NotificationLog log;
    auto d = BPDownloadManager::instance()->queueDownload(server.url("/f"), "f.bin");
    ASSERT_TRUE(d->isActive());
    // The temp file now leads to a device that is always full.
    ::unlink(d->tmpFilePath().c_str());
    ASSERT_EQ(::symlink("/dev/full", d->tmpFilePath().c_str()), 0);
    gate->release();
    ASSERT_TRUE(runUntilSettled(d));
    EXPECT_EQ(d->status(), BPDownloadStatusError);
    auto names = log.names(false);
    auto at = std::find(names.begin(), names.end(), BPDownloadFileHandleOperationExceptionNotification);
    ASSERT_NE(at, names.end());
    EXPECT_EQ(*(at + 1), "ERROR");
    for (const auto& e : log.entries)
        if (e.name == BPDownloadFileHandleOperationExceptionNotification) {
            ASSERT_TRUE(e.userInfo["error"].isObject());
            EXPECT_EQ(e.userInfo["error"].as<BPDownloadErrorObject>()->error.domain(), "NSFileHandleOperationException");
        }
}

TEST(MultiPartDownload, AnHLSSegmentThatCannotBeWrittenFailsAtItsOwnIndexAndIsFetchedAgain) {
    if (!ns::FileManager::defaultManager().fileExistsAtPath("/dev/full")) GTEST_SKIP() << "no /dev/full";
    installServices();
    struct Case {
        const char* what;
        bool folder; // a folder where the file goes, else a link to a full device
        std::string domain;
        std::int64_t code;
    };
    for (const auto& c : std::vector<Case>{{"full disk", false, "NSFileHandleOperationException", 0},
                                           {"folder in its place", true, ns::POSIXErrorDomain, EISDIR}}) {
        SCOPED_TRACE(c.what);
        auto gate = std::make_shared<Gate>();
        TestHTTPServer server;
        std::string list = "#EXTM3U\n";
        for (int i = 0; i < 4; ++i) {
            list += "#EXTINF:1,\ns" + std::to_string(i) + ".ts\n";
            server.serveBody("/s" + std::to_string(i) + ".ts", "segment " + std::to_string(i));
        }
        server.serveBody("/l.m3u8", list);
        server.route("/s0.ts", [gate](const support::TestHTTPRequest&) {
            gate->wait();
            return Response::text("segment 0");
        });
        auto manager = BPDownloadManager::instance();
        manager->setClearFinishedDownloads(0);
        auto d = ns::cast<BPM3U8Download>(manager->queueM3U8Download(server.url("/l.m3u8"), "w.m3u8"));
        ASSERT_TRUE(support::runUntil([&] { return d->index() == 0 && d->connection(); }));
        std::string third = d->segmentFolder() + "/2.ts";
        if (c.folder)
            ASSERT_TRUE(ns::FileManager::defaultManager().createDirectoryAtPath(third, false));
        else
            ASSERT_EQ(::symlink("/dev/full", third.c_str()), 0);
        NotificationLog log;
        gate->release();
        ASSERT_TRUE(runUntilSettled(d));
        EXPECT_EQ(d->status(), BPDownloadStatusError);
        // The segment that did not reach the disk is the current one, also in the saved state.
        EXPECT_EQ(d->index(), 2);
        EXPECT_EQ(ns::PropertyList::readFile(d->restoreFilePath())["index"].asInt(), 2);
        int announced = 0;
        for (const auto& e : log.entries)
            if (e.name == BPDownloadFileHandleOperationExceptionNotification) {
                ++announced;
                ASSERT_TRUE(e.userInfo["error"].isObject());
                const auto& error = e.userInfo["error"].as<BPDownloadErrorObject>()->error;
                EXPECT_EQ(error.domain(), c.domain);
                EXPECT_EQ(error.code(), c.code);
            }
        EXPECT_EQ(announced, 1);

        ns::FileManager::defaultManager().removeItemAtPath(third);
        d->start();
        ASSERT_TRUE(runUntilSettled(d));
        EXPECT_EQ(d->status(), BPDownloadStatusFinished);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(readFile(d->downloads()[std::size_t(i)]["tmpFilePath"].asString()), "segment " + std::to_string(i));
        EXPECT_EQ(server.requestsFor("/s1.ts").size(), 1u);
        manager->clearAllDownloads();
    }
}

TEST(MultiPartDownload, AnActiveHLSDownloadResumesAfterRestoreAndSaysSo) {
    installServices();
    auto gate = std::make_shared<Gate>();
    TestHTTPServer server;
    server.serveBody("/l.m3u8", "#EXTM3U\n#EXTINF:1,\ns0.ts\n#EXTINF:1,\ns1.ts\n");
    server.serveBody("/s0.ts", "segment zero");
    server.route("/s1.ts", [gate](const support::TestHTTPRequest&) {
        gate->wait();
        return Response::text("segment one");
    });
    auto manager = BPDownloadManager::instance();
    manager->setClearFinishedDownloads(0);
    auto d = manager->queueM3U8Download(server.url("/l.m3u8"), "s.m3u8");
    ASSERT_TRUE(support::runUntil([&] { return d->index() == 1; }));
    manager->freeze();
    NotificationLog log;
    manager->restore();
    ASSERT_EQ(manager->count(), 1);
    auto restored = ns::cast<BPM3U8Download>(manager->downloadAtIndex(0));
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->isActive());
    EXPECT_EQ(log.namesFor(restored), (std::vector<std::string>{"STARTED"}));
    EXPECT_TRUE(restored->m3u8Content());
    gate->release();
    ASSERT_TRUE(runUntilSettled(restored));
    EXPECT_EQ(restored->status(), BPDownloadStatusFinished);
    EXPECT_EQ(readFile(restored->downloads()[1]["tmpFilePath"].asString()), "segment one");
    EXPECT_EQ(readFile(restored->downloads()[0]["tmpFilePath"].asString()), "segment zero");
}

TEST(MultiPartDownload, TheSpeedComesFromTheDownloadsOwnEstimator) {
    installServices();
    ns::Clock::setVirtual(true);
    TestHTTPServer server;
    server.serveBody("/a", std::string(6000, 'a'));
    server.route("/b", [](const support::TestHTTPRequest&) {
        auto r = Response::text(std::string(100, 'b'));
        r.stallAfterBytes = 0;
        r.stallSeconds = 30;
        return r;
    });
    auto manager = BPDownloadManager::instance();
    manager->queueMultipleDownload({server.url("/a"), server.url("/b")}, {"a", "b"}, ns::Container::documentsDirectory(),
                                   "Speed");
    auto d = ns::cast<BPMultipleDownload>(manager->downloadAtIndex(0));
    ASSERT_TRUE(support::runUntil([&] { return d->index() == 1 && d->connection(); }));
    EXPECT_EQ(d->speed(), 0u);
    // 6000 bytes within one 2 s interval: 2 kB/s.
    support::advance(2.0);
    EXPECT_EQ(d->speed(), 2u);
    support::advance(2.0);
    EXPECT_EQ(d->speed(), 0u);
    d->stop();
}

TEST(MultiPartDownload, APartChangedBeforeItsResumeIsFetchedWhole) {
    struct Case {
        const char* name;
        bool honourIfRange;
        std::size_t requests; // for the second part
    };
    for (const Case& c : {Case{"If-Range honoured", true, 2}, Case{"If-Range ignored", false, 3}}) {
        SCOPED_TRACE(c.name);
        installServices();
        TestHTTPServer server;
        std::atomic<bool> drop{true};
        std::atomic<int> version{1};
        server.serveBody("/p0", std::string(3000, 'a'));
        server.route("/p1", [&](const support::TestHTTPRequest& req) {
            std::string tag = "\"" + std::to_string(version.load()) + "\"";
            auto r = Response::text(std::string(5000, version == 1 ? 'b' : 'c'));
            r.header("ETag", tag);
            r.honourRange = !c.honourIfRange || !req.hasHeader("If-Range") || req.header("If-Range") == tag;
            if (drop) r.dropAfterBytes = 2000;
            return r;
        });
        auto manager = BPDownloadManager::instance();
        manager->setClearFinishedDownloads(0);
        manager->queueMultipleDownload({server.url("/p0"), server.url("/p1")}, {"a", "b"},
                                       ns::Container::documentsDirectory(), "Two");
        auto d = ns::cast<BPMultipleDownload>(manager->downloadAtIndex(0));
        ASSERT_TRUE(runUntilSettled(d));
        ASSERT_EQ(d->status(), BPDownloadStatusError);
        ASSERT_EQ(d->index(), 1);
        // The part keeps its validators in the state file, for a resume after a relaunch.
        ns::Value state = ns::PropertyList::readFile(d->restoreFilePath());
        EXPECT_EQ(state["downloads"].asArray().at(1)["etag"].asString(), "\"1\"");
        manager->freeze();
        manager->restore();
        d = ns::cast<BPMultipleDownload>(manager->downloadAtIndex(0));
        ASSERT_TRUE(d);
        drop = false;
        version = 2;
        d->start();
        ASSERT_TRUE(runUntilSettled(d));
        EXPECT_EQ(d->status(), BPDownloadStatusFinished);
        auto requests = server.requestsFor("/p1");
        ASSERT_EQ(requests.size(), c.requests);
        EXPECT_EQ(requests[1].header("Range"), "bytes=2000-");
        EXPECT_EQ(requests[1].header("If-Range"), "\"1\"");
        if (c.requests == 3) {
            EXPECT_FALSE(requests[2].hasHeader("Range"));
        }
        EXPECT_EQ(readFile(d->downloads()[1]["tmpFilePath"].asString()), std::string(5000, 'c'));
        manager->clearAllDownloads();
    }
}
