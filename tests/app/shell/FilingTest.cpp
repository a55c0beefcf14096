// Filing of finished downloads with the real download engine and a local server:
// single files, multi-part downloads and HLS copies land in their folders under
// free names and in the library; the replay at launch completes an interrupted HLS filing and refuses
// move lists that reach outside the download work folder or Documents.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/BPUtils.h"
#include "core/settings/MDSettings.h"
#include "downloads/logic/BPDownload.h"
#include "downloads/logic/BPDownloadManager.h"
#include "downloads/logic/BPM3U8Download.h"
#include "downloads/logic/BPMultipleDownload.h"
#include "foundation/DataIO.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/PropertyList.h"
#include "foundation/Strings.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "shell/ZQTabBarController+Filing.h"
#include "support/MediaFixtures.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"
#include "support/TestHTTPServer.h"
#include "foundation/UserDefaults.h"
#include "uikit/AlertView.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

using Filing = ZQTabBarControllerFiling;
namespace media = support::media;
namespace fs = std::filesystem;
namespace t = ui::testing;

namespace {

std::string docs() { return BPUtils::documentsFolder(); }
std::string doc(const std::string& rel) { return ns::strings::appendingPathComponent(docs(), rel); }
// symlink_status does not follow links, so a link whose target is gone still counts as existing.
bool exists(const std::string& p) { return fs::exists(fs::symlink_status(p)); }
void touch(const std::string& p, const std::string& contents = "x") {
    fs::create_directories(fs::path(p).parent_path());
    ns::DataIO::writeText(p, contents, true);
}

// Gives bare file names, not paths. Files in the folder without the .restore suffix are passed
// over.
std::vector<std::string> moveLists() {
    std::vector<std::string> out;
    for (auto& n : ns::FileManager::defaultManager().contentsOfDirectoryAtPath(Filing::moveListFolder()))
        if (ns::strings::hasSuffix(n, ".restore")) out.push_back(n);
    return out;
}

// The library with the types the downloads use, and a filing observer.
struct Fixture {
    // The members are built before this body runs, so controller is ready to be registered.
    // Automatic renaming is off by default here, so a test that wants names from tags must turn it
    // on itself.
    Fixture() {
        auto engine = ZeltoMediaEngine::sharedEngine();
        engine->setSupportedAudioExtensions({"mp3"});
        engine->setSupportedVideoExtensions({"mp4", "m3u8", "ts"});
        MDSettings::instance()->setAutoRenameOnDownload(0);
        Filing::addObservers(controller);
    }
    ns::Ref<ZeltoMediaItem> item(const std::string& path) { return ZeltoMediaEngine::sharedEngine()->itemForPath(path); }
    // A set of one small variant made in source.
    media::HLSSet hls(media::HLSOptions options = {}) {
        // Replaces whatever variants the caller set and keeps the other options, such as the
        // length.
        options.variants = {{160, 120, 200000}};
        return media::makeHLS(source.path(), "set", options);
    }
    // A multi-part download "Album" of the server's paths (the manager answers nothing for it).
    ns::Ref<BPMultipleDownload> queueParts(const std::vector<std::string>& paths, const std::vector<std::string>& names,
                                           const std::string& folder) {
        std::vector<std::string> urls;
        for (const auto& p : paths) urls.push_back(server.url(p));
        auto manager = BPDownloadManager::instance();
        manager->queueMultipleDownload(urls, names, folder, "Album");
        // Index 0 is the new download just when the manager was empty before, so a test must let
        // an earlier download finish or remove it before queueing the next.
        return manager->count() ? ns::cast<BPMultipleDownload>(manager->downloadAtIndex(0)) : nullptr;
    }
    ns::Ref<ns::Object> controller = ns::make<ns::Object>();
    ns::Ref<ui::Window> window = t::showWindow(ns::make<ui::ViewController>());
    support::TestHTTPServer server;
    support::TempDir source;
};

// Both paths are relative to the container, as in "Documents/clip/0.ts". Nothing is checked here,
// so a test can also build entries that the replay has to refuse.
ns::Value moveEntry(const std::string& from, const std::string& to) {
    ns::Value e = ns::Value::dict();
    e["from"] = from;
    e["to"] = to;
    return e;
}

std::string rel(const std::string& absolute) { return BPUtils::relativePathFromAbsolutePath(absolute); }

// The assertion needs a void function and on failure leaves this helper alone; the calling test
// carries on.
void writeList(const std::string& name, const std::vector<ns::Value>& entries) {
    ns::Value list = ns::Value::array();
    for (auto& e : entries) list.push(e);
    fs::create_directories(Filing::moveListFolder());
    ASSERT_TRUE(ns::PropertyList::writeFile(list, Filing::moveListFolder() + "/" + name, ns::PropertyList::Format::XML));
}

} // namespace

// With "song.mp3" and "song (1).mp3" taken, the first free number is 2 and goes before the
// extension. "notes" has no extension, so its number goes at the end. A free path comes back
// unchanged.
TEST(Filing, UniqueNamesCountFromOneWithAndWithoutExtension) {
    touch(doc("song.mp3"));
    touch(doc("song (1).mp3"));
    touch(doc("notes"));
    fs::create_directories(doc("box"));
    EXPECT_EQ(Filing::uniqueFilePath(doc("song.mp3")), doc("song (2).mp3"));
    EXPECT_EQ(Filing::uniqueFilePath(doc("notes")), doc("notes (1)"));
    EXPECT_EQ(Filing::uniqueFilePath(doc("free.mp3")), doc("free.mp3"));
    EXPECT_EQ(Filing::uniqueFolderPath(doc("box")), doc("box (1)"));
    EXPECT_EQ(Filing::uniqueFolderPath(doc("other")), doc("other"));
}

TEST(Filing, FinishedSingleDownloadsLandUnderFreeNamesAndInTheLibrary) {
    TROVANE_REQUIRE_FFMPEG();
    Fixture f;
    media::Tags tags;
    tags.title = "Song";
    tags.artist = "A/B";
    auto mp3 = media::makeMP3(f.source.path(), "song.mp3", 1, tags);
    ASSERT_FALSE(mp3.empty());
    f.server.serveFile("/song.mp3", mp3);
    std::string music = doc("Music");
    // Takes the plain name and number 1, which leaves "song (2).mp3" for the first case.
    touch(music + "/song.mp3");
    touch(music + "/song (1).mp3");

    // A folder without a value stands for a download queued with no destination.
    struct Case {
        const char* name;
        std::optional<std::string> folder;
        std::string fileName;
        bool autoRename;
        std::string expected;
    };
    // The slashes in "../../evil.mp3" become underscores, giving ".._.._evil.mp3" inside Music.
    // The tag "A/B" likewise becomes "A_B" in "A_B - Song.mp3". Files from earlier cases stay, so
    // the expected paths must all differ.
    std::vector<Case> cases = {
        {"taken twice", music, "song.mp3", false, music + "/song (2).mp3"},
        {"no folder: Documents", std::nullopt, "song.mp3", false, doc("song.mp3")},
        {"name from outside", music, "../../evil.mp3", false, music + "/.._.._evil.mp3"},
        {"from tags", music, "song.mp3", true, music + "/A_B - Song.mp3"},
        {"new folder", doc("Fresh"), "song.mp3", false, doc("Fresh/song.mp3")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set for every case, since the setting is shared and would otherwise carry over from the
        // case before.
        MDSettings::instance()->setAutoRenameOnDownload(c.autoRename ? 1 : 0);
        auto d = BPDownloadManager::instance()->queueDownload(f.server.url("/song.mp3"), c.fileName, c.folder);
        // Waits for the library row as well as the file, because the two need not appear in the
        // same turn of the run loop.
        ASSERT_TRUE(support::runUntil([&] { return exists(c.expected) && f.item(c.expected); }));
        EXPECT_EQ(fs::file_size(c.expected), fs::file_size(mp3));
        EXPECT_FALSE(exists(d->tmpFilePath()));
    }
    ASSERT_TRUE(Filing::renameAlertIsShowing());
    // Five filings leave one alert on screen, not one per download.
    ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
    EXPECT_TRUE(t::tap("Don't show"));
    t::settle();
    EXPECT_FALSE(Filing::renameAlertIsShowing());
    // The button has to store the choice, not just close the alert.
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults()->integerForKey(AUTORENAME_DONTSHOWAGAIN), 1);
}

// The failure has to leave enough behind for a retry: the downloaded file, its restore file and
// the entry in the manager.
TEST(Filing, AFailedMoveKeepsTheFileAndTheDownloadForARetry) {
    Fixture f;
    f.server.serveBody("/a.bin", "payload");
    // A file in place of the destination folder makes every move into it fail.
    touch(doc("Blocked"));
    // "Blocked" is a regular file, so "Blocked/Inner" cannot be created and the filing fails after
    // the download itself has succeeded.
    auto d = BPDownloadManager::instance()->queueDownload(f.server.url("/a.bin"), "a.bin", doc("Blocked/Inner"));
    ASSERT_TRUE(support::runUntil([&] { return d->status() == BPDownloadStatusError; }));
    EXPECT_TRUE(exists(d->tmpFilePath()));
    EXPECT_TRUE(exists(d->restoreFilePath()));
    EXPECT_TRUE(BPDownloadManager::instance()->containsDownload(d.get()));
    // A file operation left open by the failed move would still be reported here.
    EXPECT_FALSE(ZeltoMediaEngine::sharedEngine()->someFileOperationIsInProgress());
    EXPECT_EQ(ui::AlertView::visibleAlerts().size(), 1u);

    // Once the way is free, a restart files it.
    fs::remove(doc("Blocked"));
    // The same download object is started again, with no new one queued, and its restore file must
    // go once the file is in place.
    d->start();
    ASSERT_TRUE(support::runUntil([&] { return exists(doc("Blocked/Inner/a.bin")); }));
    EXPECT_EQ(*ns::DataIO::readText(doc("Blocked/Inner/a.bin")), "payload");
    EXPECT_FALSE(exists(d->restoreFilePath()));
}

// True for either outcome, so a wait ends on the wrong one too and the status check after it
// reports the failure at once instead of by timeout.
bool settled(const ns::Ref<BPDownload>& d) {
    return d->status() == BPDownloadStatusFinished || d->status() == BPDownloadStatusError;
}

// Both downloads are called "Album" and go to the same folder, so the second must get a folder of
// its own, "Album (1)", rather than mix its parts into the first.
TEST(Filing, FinishedMultiPartDownloadsLandInAFolderOfTheirOwnAndInTheLibrary) {
    Fixture f;
    // Two parts share a name; the second download has the same names and other bodies.
    const std::vector<std::string> names = {"a.mp3", "b.mp3", "a.mp3"};
    // Same order as the parts: the third part, also named "a.mp3", is expected as "a (1).mp3", and
    // its body is found at the same index.
    const std::vector<std::string> filed = {"a.mp3", "b.mp3", "a (1).mp3"};
    struct Run {
        std::vector<std::string> bodies;
        std::string folder;
    };
    std::string music = doc("Music");
    const std::vector<Run> runs = {{{"first a", "first b", "first a again"}, music + "/Album"},
                                   {{"second a", "second b", "second a again"}, music + "/Album (1)"}};
    for (std::size_t r = 0; r < runs.size(); ++r) {
        SCOPED_TRACE(runs[r].folder);
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Gives paths such as "/1/2" for the third part of the second run, so equal file names
            // still fetch different bodies.
            paths.push_back("/" + std::to_string(r) + "/" + std::to_string(i));
            f.server.serveBody(paths.back(), runs[r].bodies[i]);
        }
        auto d = f.queueParts(paths, names, music);
        ASSERT_TRUE(d);
        ASSERT_TRUE(support::runUntil([&] { return settled(d); }));
        EXPECT_EQ(d->status(), BPDownloadStatusFinished);
        // The manager has to let go of the finished download; the next run's queueParts takes the
        // one at index 0.
        EXPECT_FALSE(BPDownloadManager::instance()->containsDownload(d.get()));
        EXPECT_FALSE(exists(d->restoreFilePath()));
        for (const auto& part : d->downloads()) EXPECT_FALSE(exists(part["tmpFilePath"].asString()));
    }
    // Checked after both runs, so that a second filing which overwrote files of the first would
    // show.
    for (const auto& run : runs) {
        // The count catches extra files, which the check by name below would not notice.
        std::size_t files = 0;
        for (auto it = fs::directory_iterator(run.folder); it != fs::directory_iterator(); ++it) ++files;
        EXPECT_EQ(files, filed.size()) << run.folder;
        for (std::size_t i = 0; i < filed.size(); ++i) {
            std::string path = run.folder + "/" + filed[i];
            EXPECT_EQ(ns::DataIO::readText(path).value_or(""), run.bodies[i]) << path;
            EXPECT_TRUE(f.item(path)) << path;
        }
        auto row = ZeltoMediaFolder::folderForPath(run.folder);
        ASSERT_TRUE(row) << run.folder;
        EXPECT_TRUE(row->isSystem());
    }
    EXPECT_FALSE(ZeltoMediaEngine::sharedEngine()->someFileOperationIsInProgress());
}

// The two cases fail at different points. With the folder blocked nothing is moved; with the
// second part missing the first has already been moved and must be put back.
TEST(Filing, AFailedMultiPartMoveKeepsThePartsAndTheDownloadForARetry) {
    Fixture f;
    const std::vector<std::string> names = {"a.mp3", "b.mp3", "c.mp3"};
    const std::vector<std::string> bodies = {"part a", "part b", "part c"};
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < names.size(); ++i) {
        paths.push_back("/p" + std::to_string(i));
        f.server.serveBody(paths.back(), bodies[i]);
    }
    // A file in place of the destination folder fails the first move; a part gone
    // missing fails a later one, after the first part was moved.
    struct Case {
        // A missingPart of -1 means that no part is taken away.
        const char* name;
        std::string folder;
        bool blockFolder;
        int missingPart;
    };
    const std::vector<Case> cases = {{"folder blocked", doc("Blocked/Inner"), true, -1},
                                     {"a part missing", doc("Music"), false, 1}};

    // Runs before the filing.
    auto& center = ns::NotificationCenter::defaultCenter();
    // Taken off here and added again below, so that the test's own observer is registered ahead of
    // the one that files.
    center.removeObserver(f.controller.get());
    int takePart = -1;
    std::string missing, saved = f.source.path() + "/saved";
    auto finished = center.addObserver(DOWNLOADMANAGER_FINISHED_SINGLE_DOWNLOAD, ns::Value(), [&](const ns::Notification& n) {
        auto d = n.object.as<BPMultipleDownload>();
        // takePart is negative in the blocked case and after a part has been taken, and then the
        // observer does nothing.
        if (!d || takePart < 0) return;
        missing = d->downloads()[std::size_t(takePart)]["tmpFilePath"].asString();
        fs::rename(missing, saved);
        // Cleared so that the finish after the restart does not take the part away again.
        takePart = -1;
    });
    Filing::addObservers(f.controller);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.blockFolder) touch(doc("Blocked"));
        takePart = c.missingPart;
        auto d = f.queueParts(paths, names, c.folder);
        ASSERT_TRUE(d);
        ASSERT_TRUE(support::runUntil([&] { return settled(d); }));
        EXPECT_EQ(d->status(), BPDownloadStatusError);
        // Every part that was there is back in the work folder; no parts folder stays.
        for (std::size_t i = 0; i < names.size(); ++i) {
            // This part sits in the saved file at the moment, so it cannot be in the work folder.
            if (int(i) == c.missingPart) continue;
            EXPECT_EQ(ns::DataIO::readText(d->downloads()[i]["tmpFilePath"].asString()).value_or(""), bodies[i]);
        }
        // A folder left behind, on disk or as a library row, could take the name, and the retry is
        // expected to land in "Album" itself.
        EXPECT_FALSE(exists(c.folder + "/Album"));
        EXPECT_FALSE(ZeltoMediaFolder::folderForPath(c.folder + "/Album"));
        EXPECT_TRUE(exists(d->restoreFilePath()));
        EXPECT_TRUE(BPDownloadManager::instance()->containsDownload(d.get()));
        EXPECT_FALSE(ZeltoMediaEngine::sharedEngine()->someFileOperationIsInProgress());
        // The alert is closed before going on, because the next case again expects exactly one.
        ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
        EXPECT_TRUE(t::tap("OK"));
        t::settle();

        // Once the way is free, a restart files every part.
        if (c.blockFolder) fs::remove(doc("Blocked"));
        // missing is empty in the blocked case, where there is nothing to put back.
        if (!missing.empty()) fs::rename(saved, missing);
        missing.clear();
        d->start();
        // The status was Error before the restart, so start must have changed it by the first poll
        // or this wait ends too early.
        ASSERT_TRUE(support::runUntil([&] { return settled(d); }));
        EXPECT_EQ(d->status(), BPDownloadStatusFinished);
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string path = c.folder + "/Album/" + names[i];
            EXPECT_EQ(ns::DataIO::readText(path).value_or(""), bodies[i]) << path;
            EXPECT_TRUE(f.item(path)) << path;
        }
        EXPECT_FALSE(exists(d->restoreFilePath()));
        EXPECT_FALSE(BPDownloadManager::instance()->containsDownload(d.get()));
    }
    // The observer refers to local variables of this test and must be gone before they are.
    center.removeObserver(finished);
}

// Follows a whole HLS filing: the segments move into a folder beside the playlist, each gets a
// library row, and the move list is gone at the end.
TEST(Filing, FinishedHLSCopyMovesItsSegmentsThenRegistersThePlaylist) {
    TROVANE_REQUIRE_FFMPEG();
    Fixture f;
    media::HLSOptions options;
    // Twelve seconds in pieces of two give about six segments. More than five are needed for the
    // reload after the fifth to be distinct from the one at the end.
    options.seconds = 12;
    options.segmentSeconds = 2;
    auto set = f.hls(options);
    ASSERT_FALSE(set.dir.empty());
    std::string url = media::serveHLS(f.server, set);
    fs::create_directories(doc("clip")); // only a folder takes the name

    std::vector<std::string> reloads;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        FILEMANAGER_FORCE_RELOAD_ITEMS, ns::Value(), [&](const ns::Notification& n) { reloads.push_back(n.name); });
    auto d = ns::cast<BPM3U8Download>(BPDownloadManager::instance()->queueDownload(url, "clip.m3u8", docs()));
    ASSERT_TRUE(d);
    // "clip.m3u8" itself is free, but its segments need the folder "clip", which is taken.
    // Playlist and folder therefore move on together to "clip(1)", here without a space before the
    // number.
    std::string playlist = doc("clip(1).m3u8");
    // Waits for the list to go as well as for the playlist's row, since the filing is over when
    // both have happened.
    ASSERT_TRUE(support::runUntil([&] { return f.item(playlist) && moveLists().empty(); }, 30));
    ns::NotificationCenter::defaultCenter().removeObserver(token);

    ASSERT_GE(d->downloads().size(), 6u);
    // The segments came from a folder of the download's own, which went with them.
    std::string own = ns::strings::deletingLastPathComponent(d->downloads()[0]["tmpFilePath"].asString());
    EXPECT_EQ(ns::strings::deletingLastPathComponent(own), BPDownload::unfinishedFolder());
    EXPECT_FALSE(exists(own));
    for (const auto& part : d->downloads()) {
        EXPECT_FALSE(exists(part["tmpFilePath"].asString()));
        std::string to = doc("clip(1)/" + part["fileName"].asString());
        EXPECT_TRUE(exists(to)) << to;
        EXPECT_TRUE(f.item(to)) << to;
    }
    // The playlist is filed with the text the download holds, not a changed copy.
    EXPECT_EQ(*ns::DataIO::readText(playlist), *d->m3u8Content());
    // The playlist's row carries the summed size of its segments, not the few bytes of the
    // playlist file.
    std::int64_t total = 0;
    for (auto& e : fs::directory_iterator(doc("clip(1)"))) total += std::int64_t(e.file_size());
    EXPECT_EQ(f.item(playlist)->size(), total);
    // After the fifth segment and at the end.
    EXPECT_EQ(reloads.size(), 2u);
    // Every segment's bracket was closed.
    EXPECT_FALSE(ZeltoMediaEngine::sharedEngine()->someFileOperationIsInProgress());
}

// Builds by hand the state a kill leaves and runs the replay over it, once for each place the
// segments can be in.
TEST(Filing, TheReplayCompletesAnInterruptedHLSFiling) {
    TROVANE_REQUIRE_FFMPEG();
    Fixture f;
    auto set = f.hls();
    ASSERT_FALSE(set.dir.empty());
    const auto& segments = set.segments[0];
    // One segment is laid down as already moved, so at least two remain for the replay to move.
    ASSERT_GE(segments.size(), 3u);

    // Segments right in the work folder (copies begun by older versions) or in
    // the download's own folder there.
    for (std::string sub : {"", "clip"}) {
        SCOPED_TRACE(sub.empty() ? "work folder" : "own folder");
        std::string from_folder = BPDownload::unfinishedFolder() + (sub.empty() ? "" : "/" + sub);
        // As a kill leaves it: playlist and list written, the first segment moved.
        fs::create_directories(from_folder);
        fs::create_directories(doc("clip"));
        touch(doc("clip.m3u8"), *ns::DataIO::readText(set.variantPlaylists[0]));
        std::vector<ns::Value> entries;
        std::vector<std::string> targets;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            std::string from = from_folder + "/" + std::to_string(i) + ".ts";
            std::string to = doc("clip/" + std::to_string(i) + ".ts");
            // Segment 0 goes straight to its target and has no source, though its entry below
            // still names both paths. The replay must take that as done, not as a failure.
            fs::copy_file(segments[i], i == 0 ? to : from);
            entries.push_back(moveEntry(rel(from), rel(to)));
            targets.push_back(to);
        }
        writeList("downloads_crash.restore", entries);
        // Has another suffix, so the replay must neither read nor delete it.
        touch(Filing::moveListFolder() + "/other.plist", "<plist/>");

        // Passes no window, so the replay has to work without one.
        Filing::processForgottenFiles(nullptr);
        EXPECT_TRUE(moveLists().empty());
        for (std::size_t i = 0; i < targets.size(); ++i) {
            EXPECT_TRUE(exists(targets[i])) << targets[i];
            EXPECT_FALSE(exists(from_folder + "/" + std::to_string(i) + ".ts"));
            // Also the one moved before the interruption but never registered.
            EXPECT_TRUE(f.item(targets[i])) << targets[i];
        }
        EXPECT_TRUE(f.item(doc("clip.m3u8")));
        EXPECT_TRUE(exists(Filing::moveListFolder() + "/other.plist"));
        // The emptied own folder goes; the work folder stays.
        EXPECT_EQ(exists(from_folder), sub.empty());
        // Clears the row, the segments and the playlist for the second pass. copy_file fails on a
        // target that exists, and an old row would make the library checks pass by themselves.
        f.item(doc("clip.m3u8"))->remove(true);
        fs::remove_all(doc("clip"));
        fs::remove(doc("clip.m3u8"));
    }
}

// Uses two lists to tell refusal from failure: the one whose entries are all refused goes away,
// while the one whose move fails stays for another launch.
TEST(Filing, TheReplayRefusesMovesOutsideItsFoldersAndDeletesNothing) {
    Fixture f;
    std::string unfinished = BPDownload::unfinishedFolder();
    std::string caches = BPUtils::libraryFolder() + "/Caches";
    std::string outsideSource = doc("mine.mp3");
    std::string goodSource = unfinished + "/0.ts";
    std::string failingSource = unfinished + "/1.ts";
    touch(outsideSource);
    touch(goodSource);
    touch(failingSource);
    fs::create_directories(caches);

    // The third target starts with "Documents" but resolves to "Library/0.ts". The fourth source
    // starts in the work folder and climbs two levels out of it. The fifth lies two folders down,
    // where one, the download's own, is allowed.
    writeList("downloads_crash.restore",
              {
                  moveEntry(rel(outsideSource), rel(doc("Music/mine.mp3"))),               // not from the work folder
                  moveEntry(rel(goodSource), rel(caches + "/0.ts")),                       // not into Documents
                  moveEntry(rel(goodSource), "Documents/../Library/0.ts"),                 // climbs out
                  moveEntry("Library/Private Documents/Downloads/Unfinished/../../x", "Documents/x"),
                  moveEntry("Library/Private Documents/Downloads/Unfinished/a/b/0.ts", "Documents/0.ts"), // too deep
              });
    // A move into a folder that does not exist fails: the source and the entry stay.
    writeList("downloads_crash (1).restore", {moveEntry(rel(failingSource), rel(doc("Gone/1.ts")))});

    Filing::processForgottenFiles(nullptr);
    EXPECT_TRUE(exists(outsideSource));
    EXPECT_TRUE(exists(goodSource));
    // This source was acceptable and its move failed because the target folder "Gone" is missing,
    // so the file must still be there for a later try.
    EXPECT_TRUE(exists(failingSource));
    EXPECT_FALSE(exists(doc("Music/mine.mp3")));
    EXPECT_FALSE(exists(caches + "/0.ts"));
    // Where the entry that climbs out of Documents would have landed.
    EXPECT_FALSE(exists(BPUtils::libraryFolder() + "/0.ts"));
    // The numbered list alone remains; the refused one is dropped, so it is not tried again at
    // every launch.
    EXPECT_EQ(moveLists(), std::vector<std::string>{"downloads_crash (1).restore"});
    auto kept = ns::PropertyList::readFile(Filing::moveListFolder() + "/downloads_crash (1).restore");
    ASSERT_TRUE(kept.isArray());
    EXPECT_EQ(kept.asArray().size(), 1u);
}

// Lets the filing fail on the second segment, then puts that segment back and replays the list as
// a new launch would.
TEST(Filing, AFailedSegmentMoveKeepsTheListAndTheNextLaunchFinishes) {
    TROVANE_REQUIRE_FFMPEG();
    Fixture f;
    auto set = f.hls();
    ASSERT_FALSE(set.dir.empty());
    std::string url = media::serveHLS(f.server, set);

    // Runs before the filing: one part goes missing, so its move fails.
    auto& center = ns::NotificationCenter::defaultCenter();
    // Registered again below, after the observer that takes the segment away.
    center.removeObserver(f.controller.get());
    std::string missing, saved = f.source.path() + "/saved.ts";
    auto finished = center.addObserver(DOWNLOADMANAGER_FINISHED_SINGLE_DOWNLOAD, ns::Value(), [&](const ns::Notification& n) {
        auto d = n.object.as<BPM3U8Download>();
        // With three segments there is one before the missing one and one after it, and both are
        // checked later.
        if (!d || d->downloads().size() < 3) return;
        missing = d->downloads()[1]["tmpFilePath"].asString();
        fs::rename(missing, saved);
    });
    Filing::addObservers(f.controller);
    int reloads = 0;
    auto reload = center.addObserver(FILEMANAGER_FORCE_RELOAD_ITEMS, ns::Value(), [&](const ns::Notification&) { ++reloads; });
    auto d = ns::cast<BPM3U8Download>(BPDownloadManager::instance()->queueDownload(url, "clip.m3u8", docs()));
    // The filing fails here, so the test cannot wait for the playlist's row; the first reload
    // notice serves as the sign instead.
    ASSERT_TRUE(support::runUntil([&] { return reloads > 0; }, 30));
    center.removeObserver(finished);
    center.removeObserver(reload);

    std::string playlist = doc("clip.m3u8");
    EXPECT_TRUE(exists(playlist));
    // The playlist file is written before the segments move, but it enters the library after they
    // are all in place, so a half-filed copy does not show up there.
    EXPECT_FALSE(f.item(playlist));
    ASSERT_EQ(moveLists().size(), 1u);
    EXPECT_TRUE(exists(doc("clip/" + d->downloads()[0]["fileName"].asString())));
    // The segment after the failed one has not been moved: the filing stops at the first failure
    // and leaves the rest to the replay.
    EXPECT_TRUE(exists(d->downloads()[2]["tmpFilePath"].asString()));
    EXPECT_FALSE(ZeltoMediaEngine::sharedEngine()->someFileOperationIsInProgress());

    // The part is back when the next launch replays the list.
    fs::rename(saved, missing);
    // The replay must cope with a mixed list, where segment 0 is already in place and the others
    // are still in the work folder.
    Filing::processForgottenFiles(f.window);
    EXPECT_TRUE(moveLists().empty());
    for (const auto& part : d->downloads())
        EXPECT_TRUE(exists(doc("clip/" + part["fileName"].asString()))) << part["fileName"].asString();
    EXPECT_TRUE(f.item(playlist));
}

// Here the filing fails before any segment moves, so no move list may stay behind; the retry goes
// through the download itself and not through the replay at launch.
TEST(Filing, AnHLSFilingThatCannotBeginKeepsTheSegmentsAndTheDownloadForARetry) {
    TROVANE_REQUIRE_FFMPEG();
    Fixture f;
    auto set = f.hls();
    ASSERT_FALSE(set.dir.empty());
    std::string url = media::serveHLS(f.server, set);
    struct Case {
        const char* name;
        std::string folder;
        bool blockFolder;
    };
    // A file in place of the folder fails the playlist's write; a folder outside
    // Documents takes the playlist but has no library row for the segments.
    const std::vector<Case> cases = {{"folder blocked", doc("Blocked/Inner"), true},
                                     {"outside the library", f.source.path() + "/out", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.blockFolder) touch(doc("Blocked"));
        else fs::create_directories(c.folder);
        auto d = ns::cast<BPM3U8Download>(BPDownloadManager::instance()->queueDownload(url, "clip.m3u8", c.folder));
        ASSERT_TRUE(d);
        ASSERT_TRUE(support::runUntil([&] { return settled(d); }, 30));
        // Lets pending interface work finish, so that the alert is up before it is counted.
        t::settle();
        EXPECT_EQ(d->status(), BPDownloadStatusError);
        EXPECT_TRUE(exists(d->restoreFilePath()));
        EXPECT_TRUE(BPDownloadManager::instance()->containsDownload(d.get()));
        // Without a part the loop below would check nothing and pass.
        ASSERT_GE(d->downloads().size(), 1u);
        for (const auto& part : d->downloads()) EXPECT_TRUE(exists(part["tmpFilePath"].asString()));
        // In the second case the playlist could be written, so it has to be taken away again when
        // the segments cannot follow.
        EXPECT_FALSE(exists(c.folder + "/clip.m3u8"));
        EXPECT_FALSE(exists(c.folder + "/clip"));
        EXPECT_TRUE(moveLists().empty());
        EXPECT_FALSE(ZeltoMediaEngine::sharedEngine()->someFileOperationIsInProgress());
        ASSERT_EQ(ui::AlertView::visibleAlerts().size(), 1u);
        EXPECT_TRUE(t::tap("OK"));
        t::settle();
        // This folder stays outside the library, so a retry would fail in the same way. The
        // download is removed so that it does not linger in the manager.
        if (!c.blockFolder) {
            BPDownloadManager::instance()->removeDownload(d);
            continue;
        }
        // Once the way is free, a restart files it.
        fs::remove(doc("Blocked"));
        d->start();
        // The playlist is expected under its plain name, which shows that the failed attempt left
        // nothing that takes "clip".
        ASSERT_TRUE(support::runUntil([&] { return f.item(c.folder + "/clip.m3u8") && moveLists().empty(); }, 30));
        for (const auto& part : d->downloads())
            EXPECT_TRUE(exists(c.folder + "/clip/" + part["fileName"].asString())) << part["fileName"].asString();
        EXPECT_FALSE(exists(d->restoreFilePath()));
    }
}
