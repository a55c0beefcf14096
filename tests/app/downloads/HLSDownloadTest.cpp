// HLS downloads: playlist rewriting, and whole downloads of ffmpeg-made streams
// that ffprobe opens afterwards with the source's duration.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>

#include "DownloadTestSupport.h"
#include "downloads/logic/BPM3U8Download.h"
#include "downloads/logic/BPM3U8Processor.h"
#include "downloads/logic/NSString+M3U8URLEncoding.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/PropertyList.h"
#include "support/MediaFixtures.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"
#include "support/TestHTTPServer.h"

using namespace dltest;
using support::TestHTTPServer;
using Response = support::TestHTTPResponse;
namespace media = support::media;

namespace {

// Flattens the links into one string, in order, so that a single comparison covers names,
// addresses, ranges and sequence. A range prints as offset+length, the reverse of the playlist's
// length@offset: 500@100 becomes [100+500].
std::string linkSummary(const ns::Value::Array& links) {
    std::string out;
    for (const auto& l : links) {
        out += l["fileName"].asString() + "=" + l["URL"].asString();
        // A link to a whole file carries no range keys, so the brackets also show which links are
        // partial.
        if (l.contains("byteRangeLength"))
            out += "[" + l["byteRangeOffset"].asString() + "+" + l["byteRangeLength"].asString() + "]";
        out += ";";
    }
    return out;
}

// Asks ffprobe for the duration in seconds. A failed run adds a test failure and returns -1
// instead of ending the test, so a caller that compares two results must also make sure that one
// of them is a real duration. The option for all extensions keeps ffprobe from turning down parts
// by their file name.
double ffprobeDuration(const std::string& path) {
    std::string out;
    int rc = media::runProgram({"ffprobe", "-v", "error", "-allowed_extensions", "ALL", "-show_entries",
                                "format=duration", "-of", "csv=p=0", path},
                               &out);
    if (rc != 0) {
        ADD_FAILURE() << "ffprobe " << path << ": " << out;
        return -1;
    }
    return std::atof(out.c_str());
}

// Files a finished copy as one folder: the playlist beside its parts.
std::string fileCopy(const BPM3U8Download& d, const std::string& folder) {
    std::filesystem::create_directories(folder);
    std::string playlist = folder + "/" + d.saveFileName();
    // The unnamed stream closes at the end of this statement, so the playlist is complete on disk
    // before ffprobe reads it. Binary mode keeps its line ends as they are.
    std::ofstream(playlist, std::ios::binary) << d.m3u8Content().value_or("");
    // The playlist names its parts relative to itself, so each goes beside it under its fileName,
    // whatever its temporary path was. copy_file throws if the target exists, so the folder must
    // be new and no two parts may share a name.
    for (const auto& part : d.downloads())
        std::filesystem::copy_file(part["tmpFilePath"].asString(), folder + "/" + part["fileName"].asString());
    return playlist;
}

} // namespace

TEST(M3U8Processor, RewritesMediaPlaylists) {
    struct Case {
        const char* name;
        std::string text;
        std::string base;
        std::string m3u8;  // expected rewritten text
        std::string links; // expected linkSummary
    };
    // Segments are numbered in order of appearance, while keys and init sections have counters of
    // their own. A key named twice gives one link. A media extension is kept; no extension, or one
    // such as php, becomes ts. A byte range without an offset goes on where the previous one
    // ended: 500@100 ends at 600, so the following 300 is read from 600. The rewritten text drops
    // the ranges, since each one becomes a file.
    std::vector<Case> cases = {
        {"five lines", "#EXTM3U\n#EXTINF:10,\na.ts\n#EXTINF:10,\nb.ts", "http://h/p/list.m3u8",
         "#EXTM3U\n#EXTINF:10,\n0.ts\n#EXTINF:10,\n1.ts\n", "0.ts=http://h/p/a.ts;1.ts=http://h/p/b.ts;"},
        {"query without extension", "#EXTINF:1,\nseg?n=1\n#EXTINF:1,\nseg?n=2\n", "http://h/p/l.m3u8?t=9",
         "#EXTINF:1,\n0.ts\n#EXTINF:1,\n1.ts\n", "0.ts=http://h/p/seg?n=1;1.ts=http://h/p/seg?n=2;"},
        {"aac and non-media extension", "#EXTINF:1,\na.aac\n#EXTINF:1,\nb.php?x\n", "http://h/l.m3u8",
         "#EXTINF:1,\n0.aac\n#EXTINF:1,\n1.ts\n", "0.aac=http://h/a.aac;1.ts=http://h/b.php?x;"},
        {"root, parent and absolute", "#EXTINF:1,\n/r.ts\n#EXTINF:1,\n../u.ts\n#EXTINF:1,\nhttps://o/x.ts\n",
         "http://h/a/b/l.m3u8", "#EXTINF:1,\n0.ts\n#EXTINF:1,\n1.ts\n#EXTINF:1,\n2.ts\n",
         "0.ts=http://h/r.ts;1.ts=http://h/a/u.ts;2.ts=https://o/x.ts;"},
        {"CRLF lines", "#EXTM3U\r\n#EXTINF:1,\r\na.ts\r\n", "http://h/l.m3u8", "#EXTM3U\n#EXTINF:1,\n0.ts\n",
         "0.ts=http://h/a.ts;"},
        {"key, map and discontinuity",
         "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"../k.bin\",IV=0x01\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:1,\n"
         "s0.m4s\n#EXT-X-DISCONTINUITY\n#EXT-X-KEY:METHOD=AES-128,URI=\"../k.bin\"\n#EXTINF:1,\ns1.m4s\n",
         "http://h/v/l.m3u8",
         "#EXTM3U\n#EXT-X-KEY:METHOD=AES-128,URI=\"key0.key\",IV=0x01\n#EXT-X-MAP:URI=\"init0.mp4\"\n#EXTINF:1,\n"
         "0.m4s\n#EXT-X-DISCONTINUITY\n#EXT-X-KEY:METHOD=AES-128,URI=\"key0.key\"\n#EXTINF:1,\n1.m4s\n",
         "key0.key=http://h/k.bin;init0.mp4=http://h/v/init.mp4;0.m4s=http://h/v/s0.m4s;1.m4s=http://h/v/s1.m4s;"},
        {"byte ranges", "#EXT-X-MAP:URI=\"all.mp4\",BYTERANGE=\"100@0\"\n#EXTINF:1,\n#EXT-X-BYTERANGE:500@100\nall.mp4\n"
         "#EXTINF:1,\n#EXT-X-BYTERANGE:300\nall.mp4\n",
         "http://h/l.m3u8", "#EXT-X-MAP:URI=\"init0.mp4\"\n#EXTINF:1,\n0.mp4\n#EXTINF:1,\n1.mp4\n",
         "init0.mp4=http://h/all.mp4[0+100];0.mp4=http://h/all.mp4[100+500];1.mp4=http://h/all.mp4[600+300];"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = BPM3U8Processor::parse(c.text, c.base);
        // A failed ASSERT returns from the whole test, so the cases after it do not run; the trace
        // above names the one that stopped it.
        ASSERT_TRUE(parsed.ok) << parsed.error;
        EXPECT_FALSE(parsed.isMaster);
        EXPECT_EQ(parsed.m3u8, c.m3u8);
        EXPECT_EQ(linkSummary(parsed.links), c.links);
    }
}

TEST(M3U8Processor, MastersAndBadPlaylists) {
    // The variant's address is resolved against the master's own: hi/index.m3u8 beside
    // /a/master.m3u8 becomes /a/hi/index.m3u8.
    auto master = BPM3U8Processor::parse(
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=9\nhi/index.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=1\nlo/index.m3u8\n",
        "http://h/a/master.m3u8");
    ASSERT_TRUE(master.ok);
    EXPECT_TRUE(master.isMaster);
    EXPECT_EQ(master.variantURL, "http://h/a/hi/index.m3u8");
    // No tag at all here: an entry that is itself an m3u8 is enough to make the list a master.
    auto noTag = BPM3U8Processor::parse("next.m3u8\n", "http://h/a/x.m3u8");
    EXPECT_TRUE(noTag.isMaster);

    // In order: empty text, a playlist without a segment, a local file address in a playlist that
    // came over http, and a range that is not a number. A list with nothing to fetch is an error,
    // not an empty success.
    for (std::string bad : {"", "#EXTM3U\n#EXT-X-ENDLIST\n", "#EXTINF:1,\nfile:///etc/passwd\n",
                            "#EXT-X-BYTERANGE:abc\n#EXTINF:1,\na.ts\n"})
        EXPECT_FALSE(BPM3U8Processor::parse(bad, "http://h/l.m3u8").ok) << bad;
}

// Tests both sides of the limit: exactly kMaxFiles segments pass and one more fails.
TEST(M3U8Processor, ALongPlaylistIsRewrittenWholeUpToTheCap) {
    auto playlist = [](int n) {
        std::string text = "#EXTM3U\n";
        for (int i = 0; i < n; ++i) text += "#EXTINF:2.0,\nsegment" + std::to_string(i) + ".ts\n";
        return text;
    };
    const int cap = BPM3U8Processor::kMaxFiles;
    auto parsed = BPM3U8Processor::parse(playlist(cap), "http://h/p/l.m3u8");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    EXPECT_EQ(parsed.links.size(), std::size_t(cap));
    // Names count from 0, so the last of cap segments is cap - 1. This shows that the end of the
    // list was rewritten too, not just counted.
    EXPECT_EQ(parsed.links.back()["fileName"].asString(), std::to_string(cap - 1) + ".ts");
    auto over = BPM3U8Processor::parse(playlist(cap + 1), "http://h/p/l.m3u8");
    EXPECT_FALSE(over.ok);
    EXPECT_NE(over.error.find("more than " + std::to_string(cap) + " segments"), std::string::npos) << over.error;
    // A refused playlist hands back no links, so a caller cannot begin on a part of it.
    EXPECT_TRUE(over.links.empty());
}

TEST(M3U8Processor, PercentEscapes) {
    // The space becomes a plus sign, the tilde and the dot stay, and the slash is escaped. The
    // accented letter is escaped byte by byte from its UTF-8 form, C3 A9.
    EXPECT_EQ(m3u8_stringByAddingPercentEscapes("a b~c/d.é"), "a+b~c%2Fd.%C3%A9");
}

// Takes the longest way to a copy: redirect, outer master, generated master, variant, then key and
// segments. The result is judged by what the server was asked for and by whether ffprobe can open
// the local files.
TEST(HLSDownload, EncryptedMasterThroughARedirectPlaysLocally) {
    TROVANE_REQUIRE_FFMPEG();
    auto services = installServices();
    support::TempDir dir;
    media::HLSOptions options;
    options.encrypt = true;
    options.seconds = 6;
    auto set = media::makeHLS(dir.path(), "stream", options);
    ASSERT_FALSE(set.dir.empty());
    TestHTTPServer server;
    media::serveHLS(server, set, "/hls/");
    // A nested master above the generated one, reached through a relative redirect.
    std::string top = dir.write("top/top.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n../hls/master.m3u8\n");
    // The redirect is relative to /go/, so it leads to /lists/top.m3u8. The entry in that list,
    // ../hls/master.m3u8, then leads to the generated master under /hls/.
    server.serveFile("/lists/top.m3u8", top, "application/vnd.apple.mpegurl");
    server.redirect("/go/stream.m3u8", "../lists/top.m3u8", 302);

    // Queued through the general call, not the playlist one, so the cast also checks that the
    // manager picked the HLS class for this address. A download of another class gives a null
    // reference and stops the test below.
    auto d = ns::cast<BPM3U8Download>(
        BPDownloadManager::instance()->queueDownload(server.url("/go/stream.m3u8"), "Show.m3u8"));
    ASSERT_TRUE(d);
    // The checks below read the part files after the download has finished, so it must not be
    // cleared away by then. This is set before the run loop is turned to carry out the download.
    BPDownloadManager::instance()->setClearFinishedDownloads(0);
    ASSERT_TRUE(runUntilSettled(d, 60));
    ASSERT_EQ(d->status(), BPDownloadStatusFinished);
    ASSERT_TRUE(d->m3u8Content());
    const std::string& text = *d->m3u8Content();
    EXPECT_NE(text.find("URI=\"key0.key\""), std::string::npos) << text;
    // The line breaks on both sides matter: a bare 0.ts would also be found inside the remote name
    // seg0.ts.
    EXPECT_NE(text.find("\n0.ts\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("seg0.ts"), std::string::npos) << text;
    // The first variant only, and the key once.
    EXPECT_EQ(server.requestsFor("/hls/v1/index.m3u8").size(), 0u);
    EXPECT_EQ(server.requestsFor("/hls/key.bin").size(), 1u);
    // One file for each segment of the first variant, plus one for the key.
    EXPECT_EQ(d->downloads().size(), set.segments[0].size() + 1);
    // The key comes first because its tag stands before the first segment. It is stored byte for
    // byte, as the local playlist points a player to this file for decryption.
    EXPECT_EQ(readFile(d->downloads()[0]["tmpFilePath"].asString()), set.key);

    std::string playlist = fileCopy(*d, dir.file("filed"));
    double source = ffprobeDuration(set.variantPlaylists[0]);
    double copy = ffprobeDuration(playlist);
    // If ffprobe failed on both playlists, -1 would equal -1 and the comparison below would hold.
    // This bound rules that out; the source was made 6 seconds long.
    EXPECT_GT(source, 5);
    EXPECT_NEAR(copy, source, 0.2);
    // One notification for the whole download, not one for each part or playlist.
    EXPECT_TRUE(services->localNotifications.size() == 1);
}

// Two stream layouts whose parts are not plain whole files: ranges cut from a single file, and
// fragments that need an init section. Both must end as separate local files that add up to the
// source's duration.
TEST(HLSDownload, ByteRangesDiscontinuitiesAndInitSectionsPlayLocally) {
    TROVANE_REQUIRE_FFMPEG();
    installServices();
    struct Case {
        const char* name;
        media::HLSOptions options;
    };
    media::HLSOptions single;
    single.singleFile = true;
    // A single variant, so variantPlaylists[0] is the one that gets downloaded and also the one to
    // compare with.
    single.variants = {{160, 120, 200000}};
    media::HLSOptions fmp4;
    fmp4.fmp4 = true;
    fmp4.variants = {{160, 120, 200000}};
    for (const auto& c : std::vector<Case>{{"single file", single}, {"fmp4", fmp4}}) {
        SCOPED_TRACE(c.name);
        support::TempDir dir;
        auto set = media::makeHLS(dir.path(), "s", c.options);
        ASSERT_FALSE(set.dir.empty());
        // A discontinuity before the last segment.
        std::string variant = readFile(set.variantPlaylists[0]);
        // The tag has to stand before the EXTINF line of the segment it applies to, so it goes in
        // at the start of the last such line.
        auto last = variant.rfind("#EXTINF");
        variant.insert(last, "#EXT-X-DISCONTINUITY\n");
        // Written back to the source file, so the served stream and the one measured at the end
        // both have the discontinuity.
        std::ofstream(set.variantPlaylists[0], std::ios::binary) << variant;
        TestHTTPServer server;
        std::string master = media::serveHLS(server, set, "/hls/");
        auto d = BPDownloadManager::instance()->queueM3U8Download(master, "c.m3u8");
        BPDownloadManager::instance()->setClearFinishedDownloads(0);
        ASSERT_TRUE(runUntilSettled(d, 60));
        ASSERT_EQ(d->status(), BPDownloadStatusFinished);
        // Each range is now a file of its own that starts at byte 0. A range tag left in the text
        // would send a player to offsets beyond the end of the small file.
        EXPECT_EQ(d->m3u8Content()->find("BYTERANGE"), std::string::npos);
        EXPECT_NE(d->m3u8Content()->find("#EXT-X-DISCONTINUITY"), std::string::npos);
        std::string playlist = fileCopy(*d, dir.file("filed"));
        EXPECT_NEAR(ffprobeDuration(playlist), ffprobeDuration(set.variantPlaylists[0]), 0.2);
        // The manager is shared by both rounds, so the finished copy is removed before the next
        // one is queued.
        BPDownloadManager::instance()->clearAllDownloads();
    }
}

// Covers failures at each stage: an empty playlist, a missing one, a missing segment and masters
// nested too deeply. The last case stays just inside the nesting limit and must succeed.
TEST(HLSDownload, FailuresEndInErrorWithoutAnErrorObject) {
    installServices();
    TestHTTPServer server;
    server.serveBody("/empty.m3u8", "#EXTM3U\n#EXT-X-ENDLIST\n");
    server.serveBody("/missing-seg.m3u8", "#EXTM3U\n#EXTINF:1,\nnothere.ts\n");
    // Ten nested masters: the tenth fetch still finds a master.
    for (int i = 0; i < 12; ++i)
        server.serveBody("/n" + std::to_string(i) + ".m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nn" +
                                                                 std::to_string(i + 1) + ".m3u8\n");
    // The list at the end of the chain is a good one with a segment that exists, so the n0 case
    // can fail only because of its depth.
    server.serveBody("/n12.m3u8", "#EXTINF:1,\nseg.ts\n");
    server.serveBody("/seg.ts", "segment");
    // Nine levels above a media playlist succeed.
    for (int i = 0; i < 9; ++i)
        server.serveBody("/m" + std::to_string(i) + ".m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nm" +
                                                                 std::to_string(i + 1) + ".m3u8\n");
    // m0 to m8 are nine masters, so this media playlist is the tenth fetch, the last one allowed.
    server.serveBody("/m9.m3u8", "#EXTINF:1,\nseg.ts\n");
    struct Case {
        const char* path;
        BPDownloadStatus status;
    };
    for (const auto& c : std::vector<Case>{{"/empty.m3u8", BPDownloadStatusError},
                                           {"/404.m3u8", BPDownloadStatusError},
                                           {"/missing-seg.m3u8", BPDownloadStatusError},
                                           {"/n0.m3u8", BPDownloadStatusError},
                                           {"/m0.m3u8", BPDownloadStatusFinished}}) {
        SCOPED_TRACE(c.path);
        // Made before the download is queued, so that it also catches what is posted at once.
        NotificationLog log;
        auto d = BPDownloadManager::instance()->queueM3U8Download(server.url(c.path), "x.m3u8");
        ASSERT_TRUE(runUntilSettled(d));
        EXPECT_EQ(d->status(), c.status);
        // The rule is about the notification's info: a failure of the playlist itself posts no
        // ERROR entry. The missing segment fails in a file transfer instead and is left out of
        // this check.
        for (const auto& e : log.entries)
            if (e.name == DOWNLOADMANAGER_ERROR_SINGLE_DOWNLOAD && std::string(c.path) != "/missing-seg.m3u8") {
                EXPECT_FALSE(e.userInfo.contains("ERROR"));
            }
        // The manager outlives the round, and the next case must start with an empty list.
        BPDownloadManager::instance()->clearAllDownloads();
    }
}

// Stops a download in the middle of its third segment and starts it again. Segments already
// complete are kept, while the broken one is fetched from its first byte.
TEST(HLSDownload, StopAndContinueRefetchesTheCurrentSegmentAndFinishedPostsEmptyInfo) {
    installServices();
    TestHTTPServer server;
    std::string list = "#EXTM3U\n";
    for (int i = 0; i < 4; ++i) {
        list += "#EXTINF:1,\ns" + std::to_string(i) + ".ts\n";
        // Each segment has its own letter and length, so a swapped or mixed part cannot pass for
        // the right one.
        server.serveBody("/s" + std::to_string(i) + ".ts", std::string(1000 + i, char('a' + i)));
    }
    server.serveBody("/l.m3u8", list);
    // Takes the place of the plain answer for this segment: it sends 500 of 1002 bytes and then
    // stalls, which leaves time to stop the download at a known point.
    server.route("/s2.ts", [](const support::TestHTTPRequest&) {
        auto r = Response::text(std::string(1002, 'c'));
        r.stallAfterBytes = 500;
        r.stallSeconds = 30;
        return r;
    });
    auto manager = BPDownloadManager::instance();
    manager->setClearFinishedDownloads(0);
    auto d = manager->queueM3U8Download(server.url("/l.m3u8"), "four.m3u8");
    // Both conditions are needed: the index alone would hold before any byte of the segment had
    // come in.
    ASSERT_TRUE(support::runUntil([&] { return d->index() == 2 && d->downloadedSize() >= 500; }));
    // The index counts from 0 and the shown name from 1, so index 2 of four parts reads (3/4).
    EXPECT_EQ(d->fileName(), "four.m3u8 (3/4)");
    d->stop();
    EXPECT_EQ(d->index(), 2);
    // Without a new answer the restarted request would stall again.
    server.serveBody("/s2.ts", std::string(1002, 'c'));
    // Started after the stop, so it holds only what the second run posts.
    NotificationLog log;
    d->start();
    ASSERT_TRUE(runUntilSettled(d));
    EXPECT_EQ(d->status(), BPDownloadStatusFinished);
    // No Range header: the 500 bytes from the first run are dropped, not continued. Had the whole
    // answer been added behind them, the file would hold 1502 bytes and fail the next check.
    EXPECT_FALSE(server.requestsFor("/s2.ts").back().hasHeader("Range"));
    EXPECT_EQ(readFile(d->downloads()[2]["tmpFilePath"].asString()), std::string(1002, 'c'));
    for (const auto& e : log.entries)
        if (e.name == DOWNLOADMANAGER_FINISHED_SINGLE_DOWNLOAD) {
            EXPECT_TRUE(e.userInfo.empty());
        }
    // Two sizes are detected because the second run fetches two segments, the third again and the
    // fourth. Moving from one to the next posts no further STARTED or FINISHED.
    EXPECT_EQ(log.namesFor(d), (std::vector<std::string>{"STARTED", "DOWNLOAD_SIZE_DETECTED", "DOWNLOAD_SIZE_DETECTED",
                                                         "FINISHED"}));
}

// The address does not show that it is a playlist, so it is first followed to its real place,
// which then serves as the playlist's address.
TEST(HLSDownload, APlaylistAddressWithoutExtensionIsResolvedFirst) {
    installServices();
    TestHTTPServer server;
    // The relative target leads to /media/list.m3u8 with a query of its own, while the v=9 of the
    // first address is not carried along.
    server.redirect("/watch", "media/list.m3u8?token=1", 302);
    server.serveBody("/media/list.m3u8", "#EXTM3U\n#EXTINF:1,\npart.ts\n");
    server.serveBody("/media/part.ts", "the part");
    auto d = BPDownloadManager::instance()->queueM3U8Download(server.url("/watch?v=9"), "w.m3u8");
    BPDownloadManager::instance()->setClearFinishedDownloads(0);
    ASSERT_TRUE(runUntilSettled(d));
    ASSERT_EQ(d->status(), BPDownloadStatusFinished);
    // After the redirect has been followed the first address is not asked again; the playlist is
    // fetched from the resolved one.
    EXPECT_EQ(server.requestsFor("/watch").size(), 1u);
    // Once by the resolver, once as the playlist; the segment relative to where it was found.
    EXPECT_EQ(server.requestsFor("/media/list.m3u8").size(), 2u);
    // Resolved against /watch the segment would be /part.ts, which this server does not have.
    EXPECT_EQ(d->downloads().at(0)["URL"].asString(), server.url("/media/part.ts"));
    EXPECT_EQ(readFile(d->downloads().at(0)["tmpFilePath"].asString()), "the part");
}

namespace {

// A master playlist whose variant takes its sound from a separate audio rendition.
std::string makeHLSWithAudioRendition(const std::string& dir) {
    std::filesystem::create_directories(dir);
    std::string out;
    // The two agroup entries put picture and sound into separate playlists tied together by the
    // group. A key frame every 15 frames at 15 frames a second lets the stream be cut every 2
    // seconds. The %v in the file names takes the rendition's name where there is one, which gives
    // s_English_0.ts.
    int rc = media::runProgram(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=15", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=44100", "-t", "6", "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset",
         "ultrafast", "-g", "15", "-c:a", "aac", "-b:a", "64k", "-f", "hls", "-hls_time", "2", "-hls_list_size", "0",
         "-hls_playlist_type", "vod", "-master_pl_name", "master.m3u8", "-var_stream_map",
         "v:0,agroup:aud a:0,agroup:aud,default:yes,language:en,name:English", "-hls_segment_filename",
         dir + "/s_%v_%d.ts", dir + "/p_%v.m3u8"},
        &out);
    if (rc != 0) {
        ADD_FAILURE() << "ffmpeg: " << out;
        // The caller stops on an empty path, since without the stream there is nothing to serve.
        return "";
    }
    return dir + "/master.m3u8";
}

// Returns ffprobe's text with the kind of each stream it found. The exit code is not looked at;
// callers search the text for the kinds they need.
std::string streamTypes(const std::string& playlist) {
    std::string out;
    media::runProgram({"ffprobe", "-v", "error", "-allowed_extensions", "ALL", "-show_entries", "stream=codec_type",
                       "-of", "csv=p=0", playlist},
                      &out);
    return out;
}

} // namespace

TEST(HLSDownload, ASeparateAudioRenditionComesWithTheVariant) {
    TROVANE_REQUIRE_FFMPEG();
    installServices();
    support::TempDir dir;
    std::string master = makeHLSWithAudioRendition(dir.file("src"));
    ASSERT_FALSE(master.empty());
    std::string masterText = readFile(master);
    // Checks the generated stream, not the download: if the sound were inside the video segments,
    // the rest of the test would prove nothing about renditions.
    ASSERT_NE(masterText.find("#EXT-X-MEDIA:TYPE=AUDIO"), std::string::npos) << masterText;
    TestHTTPServer server;
    std::string url = media::serveFolder(server, dir.file("src"), "/hls/") + "master.m3u8";

    auto manager = BPDownloadManager::instance();
    manager->setClearFinishedDownloads(0);
    auto d = manager->queueM3U8Download(url, "show.m3u8");
    ASSERT_TRUE(runUntilSettled(d, 60));
    ASSERT_EQ(d->status(), BPDownloadStatusFinished) << (d->error() ? d->error()->localizedDescription() : "");
    // With a separate rendition the kept text is a local master, and the media playlists are files
    // among the parts. They are named m3u, so any m3u8 left in the text would be a remote name
    // that was not rewritten.
    const std::string& local = *d->m3u8Content();
    EXPECT_NE(local.find("URI=\"audio0.m3u\""), std::string::npos) << local;
    EXPECT_NE(local.find("\nvariant.m3u\n"), std::string::npos) << local;
    EXPECT_EQ(local.find(".m3u8"), std::string::npos) << local;
    // Gathered into a set because the order of the parts is not checked here. All files share one
    // folder, so the rendition's segments carry the prefix audio0-; without it both streams would
    // claim 0.ts.
    std::set<std::string> names;
    for (const auto& part : d->downloads()) names.insert(part["fileName"].asString());
    EXPECT_TRUE(names.count("variant.m3u") && names.count("audio0.m3u") && names.count("0.ts") &&
                names.count("audio0-0.ts"));
    EXPECT_EQ(server.requestsFor("/hls/s_English_0.ts").size(), 1u);

    // The copy plays with its picture and its sound.
    std::string playlist = fileCopy(*d, dir.file("filed"));
    std::string types = streamTypes(playlist);
    EXPECT_NE(types.find("video"), std::string::npos) << types;
    EXPECT_NE(types.find("audio"), std::string::npos) << types;
    // Measured against the 6 seconds asked of ffmpeg, with some room because sound and picture end
    // on whole frames of different length.
    EXPECT_NEAR(ffprobeDuration(playlist), 6, 0.5);
}

// A variant without its sound would be a silent copy, so a rendition that cannot be fetched fails
// the whole download.
TEST(HLSDownload, ARenditionThatCannotBeHadFailsTheCopyWithItsReason) {
    installServices();
    TestHTTPServer server;
    // The variant names group a, whose playlist does not exist on the server. The second rendition
    // belongs to a group that the variant does not use and must not even be requested.
    server.serveBody("/m.m3u8",
                     "#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"Deutsch\",URI=\"gone.m3u8\"\n"
                     "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"other\",NAME=\"Unused\",URI=\"unused.m3u8\"\n"
                     "#EXT-X-STREAM-INF:BANDWIDTH=1,AUDIO=\"a\"\nv.m3u8\n");
    server.serveBody("/v.m3u8", "#EXTM3U\n#EXTINF:1,\nv0.ts\n");
    server.serveBody("/v0.ts", "video");
    NotificationLog log;
    auto d = BPDownloadManager::instance()->queueM3U8Download(server.url("/m.m3u8"), "m.m3u8");
    ASSERT_TRUE(runUntilSettled(d));
    EXPECT_EQ(d->status(), BPDownloadStatusError);
    ASSERT_TRUE(d->error());
    std::string why = d->error()->localizedDescription();
    // The message has to name the rendition by its NAME attribute and give the HTTP status, so
    // that the cause can be told from a failed video segment.
    EXPECT_NE(why.find("audio rendition \"Deutsch\""), std::string::npos) << why;
    EXPECT_NE(why.find("404"), std::string::npos) << why;
    EXPECT_TRUE(server.requestsFor("/unused.m3u8").empty());
    // The failure comes before any segment is requested, so no video is fetched for a copy that
    // cannot be completed.
    EXPECT_TRUE(server.requestsFor("/v0.ts").empty());
}

TEST(M3U8Processor, TheLocalMasterKeepsTheChosenVariantAndItsGroups) {
    // The chosen variant refers to the groups aac, subs and cc, while ac3 belongs only to the
    // other variant. The comma inside "fr, main" checks that attributes are not split within
    // quotes.
    auto parsed = BPM3U8Processor::parse(
        "#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-INDEPENDENT-SEGMENTS\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"en\",DEFAULT=YES,URI=\"a/en.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"fr, main\",URI=\"a/fr.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"ac3\",NAME=\"en\",URI=\"b/en.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"en\",URI=\"s/en.m3u8\"\n"
        "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"cc1\",INSTREAM-ID=\"CC1\"\n"
        "#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"https://keys/k\"\n"
        "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=9,URI=\"iframe.m3u8\"\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=500,AUDIO=\"aac\",SUBTITLES=\"subs\",CLOSED-CAPTIONS=\"cc\"\nhi/v.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=200,AUDIO=\"ac3\"\nlo/v.m3u8\n",
        "http://h/p/master.m3u8");
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_TRUE(parsed.isMaster);
    EXPECT_EQ(parsed.variantURL, "http://h/p/hi/v.m3u8");
    // The local names are counted by type, giving audio0, audio1 and subtitles0. The closed
    // captions have no URI of their own, so there is nothing to fetch for them and they are not in
    // this list.
    std::string renditions;
    for (const auto& r : parsed.renditions) renditions += r.type + ":" + r.URL + "=" + r.playlistName + ";";
    EXPECT_EQ(renditions, "AUDIO:http://h/p/a/en.m3u8=audio0.m3u;AUDIO:http://h/p/a/fr.m3u8=audio1.m3u;"
                          "SUBTITLES:http://h/p/s/en.m3u8=subtitles0.m3u;");
    // The captions line stays because the variant still refers to its group. The unused group, the
    // other variant, the session key and the I-frame list are gone, so no remote address is left
    // in the local master.
    EXPECT_EQ(parsed.master,
              "#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-INDEPENDENT-SEGMENTS\n"
              "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"en\",DEFAULT=YES,URI=\"audio0.m3u\"\n"
              "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"fr, main\",URI=\"audio1.m3u\"\n"
              "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"en\",URI=\"subtitles0.m3u\"\n"
              "#EXT-X-MEDIA:TYPE=CLOSED-CAPTIONS,GROUP-ID=\"cc\",NAME=\"cc1\",INSTREAM-ID=\"CC1\"\n"
              "#EXT-X-STREAM-INF:BANDWIDTH=500,AUDIO=\"aac\",SUBTITLES=\"subs\",CLOSED-CAPTIONS=\"cc\"\nvariant.m3u\n");

    // A rendition playlist's segments take its prefix; keys are shared by URL.
    BPM3U8Processor::Naming naming;
    // The naming object is handed from call to call: it remembers which keys already have a file,
    // while the segment prefix is set by the caller.
    auto video = BPM3U8Processor::parse("#EXT-X-KEY:METHOD=AES-128,URI=\"/k\"\n#EXTINF:1,\nv.ts\n", "http://h/v.m3u8",
                                        &naming);
    // Changed between the two calls, so it applies to the second playlist only.
    naming.segmentPrefix = "audio0-";
    auto audio = BPM3U8Processor::parse("#EXT-X-KEY:METHOD=AES-128,URI=\"/k\"\n#EXTINF:1,\na.aac\n",
                                        "http://h/a.m3u8", &naming);
    ASSERT_TRUE(video.ok && audio.ok);
    EXPECT_EQ(linkSummary(video.links), "key0.key=http://h/k;0.ts=http://h/v.ts;");
    // The key has no second link, as the first playlist has already listed it. Segment numbers
    // begin again at 0, and the prefix keeps them apart from the video's.
    EXPECT_EQ(linkSummary(audio.links), "audio0-0.aac=http://h/a.aac;");
    // The rewritten text must still name the key file, even though its link is in the other
    // playlist's list.
    EXPECT_EQ(audio.m3u8, "#EXT-X-KEY:METHOD=AES-128,URI=\"key0.key\"\n#EXTINF:1,\naudio0-0.aac\n");
}

// Holds the third of four segments back to look at the folder in the middle of a download:
// finished parts, the one in progress, and nothing yet for the fourth.
TEST(HLSDownload, SegmentFilesAreMadeInTheirOwnFolderAsTheyAreFetched) {
    installServices();
    TestHTTPServer server;
    std::string list = "#EXTM3U\n";
    for (int i = 0; i < 4; ++i) {
        list += "#EXTINF:1,\ns" + std::to_string(i) + ".ts\n";
        server.serveBody("/s" + std::to_string(i) + ".ts", std::string(1000, char('a' + i)));
    }
    server.serveBody("/l.m3u8", list);
    // Answers without sending any of the body, so the third segment stays open while the test
    // looks at the files.
    server.route("/s2.ts", [](const support::TestHTTPRequest&) {
        auto r = Response::text(std::string(1000, 'c'));
        r.stallAfterBytes = 0;
        r.stallSeconds = 30;
        return r;
    });
    // A file in the work folder under the same name takes nothing from the copy.
    ns::FileManager::defaultManager().createDirectoryAtPath(BPDownload::unfinishedFolder(), true);
    // This takes the name the segment folder would otherwise get, so the folder has to become
    // "four (1)".
    ns::FileManager::defaultManager().createFileAtPath(BPDownload::unfinishedFolder() + "/four", ns::Bytes(3, 'x'));
    auto manager = BPDownloadManager::instance();
    auto d = manager->queueM3U8Download(server.url("/l.m3u8"), "four.m3u8");
    // Segments reach the disk behind the transfer: the next request may be out first.
    ASSERT_TRUE(support::runUntil([&] {
        return d->index() == 2 && d->connection() && readFile(d->segmentFolder() + "/1.ts").size() == 1000 &&
               ns::FileManager::defaultManager().fileExistsAtPath(d->segmentFolder() + "/2.ts");
    }));
    EXPECT_EQ(d->segmentFolder(), BPDownload::unfinishedFolder() + "/four (1)");
    auto names = ns::FileManager::defaultManager().contentsOfDirectoryAtPath(d->segmentFolder());
    std::sort(names.begin(), names.end());
    // 2.ts exists although nothing has arrived for it, and 3.ts does not: a file is made when its
    // request goes out, not for the whole list up front.
    EXPECT_EQ(names, (std::vector<std::string>{"0.ts", "1.ts", "2.ts"}));
    EXPECT_EQ(readFile(d->segmentFolder() + "/1.ts"), std::string(1000, 'b'));
    ns::Value state = ns::PropertyList::readFile(d->restoreFilePath());
    // The path is saved from Library onward, without the folders above it, so the state file does
    // not depend on where the home folder lies. A list of four parts is short enough to stay
    // inside the state file.
    EXPECT_EQ(state["segmentFolder"].asString(), "Library/Private Documents/Downloads/Unfinished/four (1)");
    EXPECT_EQ(state["downloads"].asArray().size(), 4u);

    // Removing it takes its folder, not the file beside it.
    std::string folder = d->segmentFolder();
    manager->removeDownload(d);
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(folder));
    EXPECT_TRUE(ns::FileManager::defaultManager().fileExistsAtPath(BPDownload::unfinishedFolder() + "/four"));
}

// Stops at a known part, reads the state written so far, then takes the manager through a
// relaunch. Both list lengths are long enough for the parts to be saved in a file of their own.
TEST(HLSDownload, ALongListIsWrittenOnceBesideASmallStateFileAndRestoresFromIt) {
    installServices();
    struct Case {
        int parts;
        int stallAt;
        int savedIndex; // the state is written every 8 parts of a shorter list, every 64 of a long one
    };
    // The expected index is the last write before the stall: 200 parts in steps of 64 give 192,
    // and 21 parts in steps of 8 give 16.
    for (const auto& c : std::vector<Case>{{300, 200, 192}, {40, 21, 16}}) {
        SCOPED_TRACE(c.parts);
        TestHTTPServer server;
        const int n = c.parts;
        const std::string stalled = "/s" + std::to_string(c.stallAt) + ".ts";
        std::string list = "#EXTM3U\n";
        for (int i = 0; i < n; ++i) list += "#EXTINF:1,\ns" + std::to_string(i) + ".ts\n";
        server.serveBody("/long.m3u8", list);
        // Read by the server's handler and changed by the test while the server is running, hence
        // atomic.
        std::atomic<bool> hold{true};
        server.routePrefix("/s", [&](const support::TestHTTPRequest& r) {
            // Every segment's content is its own path, so a part stored in the wrong place can be
            // recognized by its text.
            auto answer = Response::text("segment " + r.path);
            if (hold && r.path == stalled) {
                answer.stallAfterBytes = 0;
                answer.stallSeconds = 30;
            }
            return answer;
        });
        auto manager = BPDownloadManager::instance();
        manager->setClearFinishedDownloads(0);
        auto d = ns::cast<BPM3U8Download>(manager->queueM3U8Download(server.url("/long.m3u8"), "long.m3u8"));
        // An open connection at this index means that the stalled part has been requested and all
        // those before it are done.
        ASSERT_TRUE(support::runUntil([&] { return d->index() == c.stallAt && d->connection(); }));
        std::string statePath = d->restoreFilePath();
        ns::Value state = ns::PropertyList::readFile(statePath);
        // The part list and the playlist text do not change during the download. Keeping them out
        // leaves the state file, which is written again and again, below 2000 bytes for either
        // length.
        EXPECT_FALSE(state.contains("downloads"));
        EXPECT_FALSE(state.contains("m3u8Content"));
        EXPECT_EQ(state["downloadsFile"].asString(), "long.m3u8.plist.parts");
        // A relaunch fetches at most the parts since the last write again.
        EXPECT_EQ(state["index"].asInt(), c.savedIndex);
        EXPECT_LT(readFile(statePath).size(), 2000u);
        ns::Value side = ns::PropertyList::readFile(d->partsFilePath());
        EXPECT_EQ(side["downloads"].asArray().size(), std::size_t(n));

        // A relaunch: the list comes back from beside the state file.
        manager->freeze();
        // Released before the restore, as the restored download asks for the held part again.
        hold = false;
        manager->restore();
        ASSERT_EQ(manager->count(), 1);
        auto again = ns::cast<BPM3U8Download>(manager->downloadAtIndex(0));
        ASSERT_TRUE(again);
        // The restored download goes on from the saved index, not from where the old one stood:
        // with 300 parts, 192 to 199 are fetched a second time.
        EXPECT_EQ(again->index(), c.savedIndex);
        EXPECT_EQ(again->m3u8Content(), d->m3u8Content());
        // The restored download is not started here; it takes up its work by itself.
        ASSERT_TRUE(runUntilSettled(again));
        EXPECT_EQ(again->status(), BPDownloadStatusFinished);
        ASSERT_EQ(again->downloads().size(), std::size_t(n));
        const std::string last = "/s" + std::to_string(n - 1) + ".ts";
        EXPECT_EQ(readFile(again->downloads()[std::size_t(n - 1)]["tmpFilePath"].asString()), "segment " + last);
        // A part well before the saved index, 96 or 8, has been requested only once: what was
        // finished at the last write is not fetched again.
        EXPECT_EQ(server.requestsFor("/s" + std::to_string(c.savedIndex / 2) + ".ts").size(), 1u);
        manager->clearFinished();
        // The list file goes together with the finished download; left behind, it would have no
        // state file that refers to it.
        EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(again->partsFilePath()));
        manager->clearAllDownloads();
    }
}

TEST(HLSDownload, AStateFileOfAnOlderVersionStillLoads) {
    installServices();
    TestHTTPServer server;
    server.serveBody("/o/1.ts", "second");
    // Parts right in the work folder, all made up front, the list in the state file.
    std::string unfinished = BPDownload::unfinishedFolder();
    auto& fm = ns::FileManager::defaultManager();
    fm.createDirectoryAtPath(unfinished, true);
    fm.createDirectoryAtPath(BPDownload::restoreFolder(), true);
    // The first part is already complete and the second is an empty file, which matches the saved
    // index of 1.
    fm.createFileAtPath(unfinished + "/0.ts", ns::Bytes{'f', 'i', 'r', 's', 't'});
    fm.createFileAtPath(unfinished + "/1.ts", ns::Bytes());
    auto part = [&](int i) {
        return ns::Value::dict({{"URL", server.url("/o/" + std::to_string(i) + ".ts")},
                                {"fileName", std::to_string(i) + ".ts"},
                                {"tmpFilePath", "Library/Private Documents/Downloads/Unfinished/" + std::to_string(i) + ".ts"}});
    };
    // This layout has neither a segmentFolder nor a downloadsFile entry. Loading must cope with
    // their absence and take the parts and the playlist text from the state file itself.
    ns::PropertyList::writeFile(ns::Value::dict({{"URL", server.url("/o/list.m3u8")},
                                                 {"saveDirectory", "Documents/"},
                                                 {"saveFileName", "old.m3u8"},
                                                 {"index", 1},
                                                 {"fileSize", 0},
                                                 {"status", 2},
                                                 {"m3u8Content", "#EXTM3U\n#EXTINF:1,\n0.ts\n#EXTINF:1,\n1.ts\n"},
                                                 {"downloads", ns::Value::array({part(0), part(1)})}}),
                                BPDownload::restoreFolder() + "/old.m3u8.plist", ns::PropertyList::Format::XML);
    auto manager = BPDownloadManager::instance();
    manager->setClearFinishedDownloads(0);
    manager->restore();
    ASSERT_EQ(manager->count(), 1);
    auto d = ns::cast<BPM3U8Download>(manager->downloadAtIndex(0));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->fileName(), "old.m3u8 (2/2)");
    // The folder stays empty instead of being made up: the parts remain at the paths in the saved
    // list, directly in the work folder.
    EXPECT_TRUE(d->segmentFolder().empty());
    d->start();
    ASSERT_TRUE(runUntilSettled(d));
    EXPECT_EQ(d->status(), BPDownloadStatusFinished);
    EXPECT_EQ(readFile(unfinished + "/0.ts"), "first");
    EXPECT_EQ(readFile(unfinished + "/1.ts"), "second");
    // The server has no answer for the first part, so fetching it again would have failed the
    // download as well.
    EXPECT_TRUE(server.requestsFor("/o/0.ts").empty());
}

TEST(HLSDownload, APlaylistBeyondTheCapFailsWithItsReason) {
    installServices();
    TestHTTPServer server;
    std::string list = "#EXTM3U\n";
    // The loop includes kMaxFiles itself, which makes one segment more than allowed.
    for (int i = 0; i <= BPM3U8Processor::kMaxFiles; ++i) list += "#EXTINF:1,\ns" + std::to_string(i) + ".ts\n";
    server.serveBody("/huge.m3u8", list);
    auto d = BPDownloadManager::instance()->queueM3U8Download(server.url("/huge.m3u8"), "huge.m3u8");
    ASSERT_TRUE(runUntilSettled(d));
    EXPECT_EQ(d->status(), BPDownloadStatusError);
    ASSERT_TRUE(d->error());
    // The number is written out here, while the parser's test builds it from the constant, so a
    // change of the limit has to be made here too.
    EXPECT_NE(d->error()->localizedDescription().find("more than 50000 segments"), std::string::npos)
        << d->error()->localizedDescription();
    // The list is refused before any file or folder is made for it, so the work folder stays
    // empty.
    EXPECT_TRUE(ns::FileManager::defaultManager().contentsOfDirectoryAtPath(BPDownload::unfinishedFolder()).empty());
}
