// The library update over a generated tree of real media files: what a first
// index makes of them, what a relaunch leaves alone, what a second look reads
// again or drops, the acceptance rules, the cleanup, and folder identity.
#include <gtest/gtest.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "LibraryFixtures.h"
#include "TagFixtures.h"
#include "foundation/Date.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/Singletons.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaArtist.h"
#include "medialibrary/ZeltoMediaArtwork.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaReadAhead.h"
#include "medialibrary/ZeltoMediaSinger.h"
#include "support/MediaFixtures.h"
#include "support/RunLoopHelpers.h"
#include "uikit/Application.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

using namespace fixtures;
namespace fs = std::filesystem;
namespace t = ui::testing;

namespace {

ns::Ref<ZeltoMediaEngine> engine() { return ZeltoMediaEngine::sharedEngine(); }

// Runs one requested update to its end.
bool runUpdate() {
    engine()->updateLibrary();
    return support::runUntil(
        [] { return !engine()->isScanning() && engine()->mainThreadQueue().empty(); }, 60);
}

std::string cyrillic(const std::string& utf8) { return tagfixtures::cp1251(utf8); }

void writeID3v1(const std::string& path, const std::string& latin1Title, const std::string& artist,
                const std::string& album, unsigned year, unsigned track) {
    TagLib::MPEG::File file(path.c_str(), false);
    auto* tag = file.ID3v1Tag(true);
    tag->setTitle(TagLib::String(latin1Title, TagLib::String::Latin1));
    tag->setArtist(TagLib::String(artist, TagLib::String::Latin1));
    tag->setAlbum(TagLib::String(album, TagLib::String::Latin1));
    tag->setYear(year);
    tag->setTrack(track);
    ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripNone));
}

void setModified(const std::string& path, double secondsFromNow) {
    ns::FileManager::defaultManager().setAttributes(
        ns::Value::dict({{ns::FileModificationDate, ns::Value(ns::Date::sinceNow(secondsFromNow))}}), path);
}

ns::Bytes pngBytes(const std::string& dir) {
    std::string p = support::media::makeImage(dir, ".cover.png", 32, 32);
    auto data = ns::FileManager::defaultManager().contentsAtPath(p);
    fs::remove(p);
    return data.value_or(ns::Bytes{});
}

void writeFileText(const std::string& path, const std::string& text) {
    ns::FileManager::defaultManager().createFileAtPath(path, ns::Bytes(text.begin(), text.end()));
}

// Items of the files a test made, not of the fixtures' hidden base copies.
std::size_t visibleItemCount() {
    std::size_t n = 0;
    for (auto& item : engine()->items())
        if (item->lastPathComponent()[0] != '.') ++n;
    return n;
}

std::string titleOf(const ns::Ref<ZeltoMediaGroupingObject>& g) { return g ? g->title() : "<none>"; }

class LibraryUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        window = t::showWindow(ns::make<ui::ViewController>());
        engine();
        t::settle();
    }

    // The tree of every kind of file the library takes.
    void makeTree() {
        TROVANE_REQUIRE_FFMPEG();
        using namespace tagfixtures;
        std::string music = doc("Music");
        fs::create_directories(music);
        auto cover = pngBytes(music);
        mp3WithFrames(music, "v23.mp3",
                      {latin1Frame("TIT2", "Song 23"), latin1Frame("TPE1", "Singer A"), latin1Frame("TPE2", "Band"),
                       latin1Frame("TALB", "Album X"), latin1Frame("TRCK", "3/12"), latin1Frame("TDRC", "2011"),
                       picture(3, "image/png", cover)},
                      3);
        mp3WithFrames(music, "v24.mp3",
                      {unicodeFrame("TIT2", "Song 24", false), unicodeFrame("TPE1", "Singer B", false),
                       unicodeFrame("TALB", "Album Y", false)},
                      4);
        std::string v1 = plainMP3(music, "v1.mp3");
        writeID3v1(v1, "Old song", "Old band", "Old album", 1999, 7);
        std::string ru = doc("Russian");
        fs::create_directories(ru);
        mp3WithFrames(ru, "ru.mp3",
                      {latin1Frame("TIT2", cyrillic("Привет мир")), latin1Frame("TPE1", cyrillic("Кино")),
                       latin1Frame("TALB", cyrillic("Группа крови"))},
                      3);
        support::media::Tags m4aTags;
        m4aTags.title = "M4A song";
        m4aTags.artist = "M4A singer";
        m4aTags.album = "M4A album";
        support::media::makeM4A(doc("Music"), "song.m4a", 1, m4aTags);
        std::string video = doc("Video");
        fs::create_directories(video);
        std::string mp4 = support::media::makeMP4(video, "clip.mp4", 2);
        ASSERT_FALSE(mp4.empty());
        ASSERT_EQ(support::media::runProgram({"ffmpeg", "-loglevel", "error", "-y", "-i", mp4, "-c", "copy",
                                              ns::strings::appendingPathComponent(video, "clip.mkv")}),
                  0);
        support::media::makeImage(doc("Pictures"), "pic.png", 48, 32);
        // An HLS copy: the playlist next to its segment folder of the same base name.
        std::string hls = doc("HLS");
        fs::create_directories(hls);
        auto set = support::media::makeHLS(hls, "show", {.variants = {{160, 120, 200000}}, .seconds = 4});
        ASSERT_FALSE(set.dir.empty());
        // The copy's playlist names its segments inside that folder.
        auto text = ns::FileManager::defaultManager().contentsAtPath(set.variantPlaylists[0]).value_or(ns::Bytes{});
        std::string lines(text.begin(), text.end()), out, line;
        std::string prefix = "show/" + ns::strings::deletingLastPathComponent(set.relative(set.variantPlaylists[0]));
        for (std::size_t i = 0; i <= lines.size(); ++i) {
            if (i < lines.size() && lines[i] != '\n') {
                line += lines[i];
                continue;
            }
            if (!line.empty() && line[0] != '#') line = prefix + "/" + line;
            out += line + "\n";
            line.clear();
        }
        writeFileText(ns::strings::appendingPathComponent(hls, "show.m3u8"), out);
    }

    ns::Ref<ui::Window> window;
};

} // namespace

TEST_F(LibraryUpdate, AGeneratedTreeIndexesIntoTheExpectedItems) {
    makeTree();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_TRUE(runUpdate());

    struct Expected {
        const char* path;
        const char* type;
        std::string title, album, artist, singer;
        bool artwork;
    };
    const std::string unknown = ZeltoMediaUnknownTitleMarker;
    const Expected table[] = {
        {"Music/v23.mp3", "audio", "Song 23", "Album X", "Band", "Singer A", true},
        {"Music/v24.mp3", "audio", "Song 24", "Album Y", "Singer B", "Singer B", false},
        {"Music/v1.mp3", "audio", "Old song", "Old album", "Old band", "Old band", false},
        {"Russian/ru.mp3", "audio", "Привет мир", "Группа крови", "Кино", "Кино", false},
        {"Music/song.m4a", "audio", "M4A song", "M4A album", "M4A singer", "M4A singer", false},
        {"Video/clip.mp4", "video", "clip", "", "", "", true},
        {"Video/clip.mkv", "video", "clip", "", "", "", true},
        {"Pictures/pic.png", "image", "pic", "", "", "", true},
        {"HLS/show.m3u8", "video", "show", "", "", "", false},
    };
    for (auto& e : table) {
        SCOPED_TRACE(e.path);
        auto item = engine()->itemForPath(doc(e.path));
        ASSERT_TRUE(item);
        EXPECT_TRUE(item->completed());
        EXPECT_EQ(item->type(), e.type);
        EXPECT_EQ(item->title(), e.title);
        ASSERT_TRUE(item->folder());
        EXPECT_EQ(item->folder()->fullPath(), ns::strings::deletingLastPathComponent(doc(e.path)));
        EXPECT_TRUE(item->modificationDate());
        if (std::string(e.type) == "audio") {
            EXPECT_EQ(titleOf(item->album()), e.album);
            EXPECT_EQ(titleOf(item->album() ? item->album()->artist() : nullptr), e.artist);
            EXPECT_EQ(titleOf(item->singer()), e.singer);
            EXPECT_GT(item->bitrate(), 0u);
        }
        if (e.artwork) {
            EXPECT_FALSE(item->artwork().empty());
            EXPECT_FALSE(item->artworkThumb().empty());
        }
        if (std::string(e.type) != "image") {
            EXPECT_GT(item->internal()->duration(), 0.5);
        }
    }
    auto v23 = engine()->itemForPath(doc("Music/v23.mp3"));
    EXPECT_EQ(v23->track(), 3u);
    EXPECT_EQ(v23->album()->year(), 2011u);
    auto v1 = engine()->itemForPath(doc("Music/v1.mp3"));
    EXPECT_EQ(v1->track(), 7u);
    EXPECT_EQ(v1->album()->year(), 1999u);
    // The HLS segments are video files too; the playlist's size is its segment folder's.
    auto show = engine()->itemForPath(doc("HLS/show.m3u8"));
    EXPECT_NE(show->size(), fs::file_size(doc("HLS/show.m3u8")));
}

TEST_F(LibraryUpdate, ARelaunchWithNothingChangedDoesNotListTheDisk) {
    writeFile(doc("Music/a.mp3"), 64);
    writeFile(doc("Music/b.mp3"), 64);
    ASSERT_TRUE(runUpdate());
    ASSERT_EQ(engine()->items().size(), 2u);

    // A second update of the same process sees the folders' own attributes unchanged.
    auto listed = ZeltoMediaEngine::directoryListingCount();
    ASSERT_TRUE(runUpdate());
    EXPECT_EQ(ZeltoMediaEngine::directoryListingCount(), listed);

    // A relaunch over a healthy store decides not to update at all.
    ns::Singletons::resetAll();
    window = t::showWindow(ns::make<ui::ViewController>());
    engine()->updateLibraryIfNeeded();
    support::spin();
    EXPECT_FALSE(engine()->isScanning());
    EXPECT_EQ(ZeltoMediaEngine::directoryListingCount(), listed);
    EXPECT_EQ(engine()->items().size(), 2u);

    // A new file directly in Documents changes the signature: the next update looks.
    writeFile(doc("c.mp3"), 64);
    ASSERT_TRUE(runUpdate());
    EXPECT_GT(ZeltoMediaEngine::directoryListingCount(), listed);
    EXPECT_EQ(engine()->items().size(), 3u);
}

TEST_F(LibraryUpdate, AStoreWithoutFolderRowsOrJustMadeIsUpdatedAtLaunch) {
    writeFile(doc("a.mp3"), 64);
    // The store was made by this engine: the launch updates.
    EXPECT_TRUE(engine()->databaseWasInitialized());
    engine()->updateLibraryIfNeeded();
    EXPECT_TRUE(engine()->isScanning());
    ASSERT_TRUE(support::runUntil([] { return !engine()->isScanning(); }, 30));
    auto item = engine()->itemForPath(doc("a.mp3"));
    ASSERT_TRUE(item);

    // An item that lost its folder row makes the next launch update, which gives it its row back.
    item->setFolder(nullptr);
    engine()->save();
    ns::Singletons::resetAll();
    window = t::showWindow(ns::make<ui::ViewController>());
    EXPECT_FALSE(engine()->databaseWasInitialized());
    engine()->updateLibraryIfNeeded();
    EXPECT_TRUE(engine()->isScanning());
    ASSERT_TRUE(support::runUntil([] { return !engine()->isScanning(); }, 30));
    item = engine()->itemForPath(doc("a.mp3"));
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->folder());
}

TEST_F(LibraryUpdate, StaleTagWriteCopiesAreSweptAndLiveOnesKept) {
    TROVANE_REQUIRE_FFMPEG();
    std::string music = doc("Music");
    fs::create_directories(music + "/Deep");
    std::string song = tagfixtures::plainMP3(music, "song.mp3");
    // A process that has ended: a child that is reaped.
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    std::string copy(2000, 'x');
    struct Case {
        std::string name;
        bool swept;
    } cases[] = {
        {"Music/.song.mp3.0123456789abcdef.tagwrite", true},                             // named without a writer
        {"Music/Deep/.song.mp3." + std::to_string(gone) + "-00000000deadbeef.tagwrite", true}, // its writer is gone
        {"Music/.song.mp3." + std::to_string(::getpid()) + "-0000000000000001.tagwrite", true}, // this process, done
        {"Music/.song.mp3.1-00000000000000aa.tagwrite", false}, // a live process may still write it
        {"Music/.notes.tagwrite", false},                       // not a working copy's name
    };
    for (const auto& c : cases) std::ofstream(doc(c.name)) << copy;
    ASSERT_TRUE(runUpdate());
    for (const auto& c : cases) EXPECT_EQ(fs::exists(doc(c.name)), !c.swept) << c.name;
    EXPECT_TRUE(engine()->itemForPath(song));
}

TEST_F(LibraryUpdate, UnfinishedExtractionsAreNoMediaAndKilledOnesGo) {
    TROVANE_REQUIRE_FFMPEG();
    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    std::string killed = doc("Music/.album." + std::to_string(gone) + "-0badf00d.extracting");
    std::string running = doc("Music/.other.1-00c0ffee.extracting");
    std::string a = tagfixtures::plainMP3(killed + "/Disc", "half.mp3");
    std::string b = tagfixtures::plainMP3(running, "coming.mp3");
    std::string keep = tagfixtures::plainMP3(doc("Music"), "keep.mp3");
    ASSERT_TRUE(runUpdate());
    EXPECT_FALSE(fs::exists(killed)) << "its process is gone";
    EXPECT_TRUE(fs::exists(b)) << "a live process may still be unpacking it";
    EXPECT_FALSE(engine()->itemForPath(a));
    EXPECT_FALSE(engine()->itemForPath(b));
    EXPECT_TRUE(engine()->itemForPath(keep));
    EXPECT_FALSE(ZeltoMediaFolder::folderForPath(running, false));
}

TEST_F(LibraryUpdate, TouchedFilesAreReadAgainAndDeletedOnesLeave) {
    TROVANE_REQUIRE_FFMPEG();
    using namespace tagfixtures;
    std::string music = doc("Music");
    fs::create_directories(music);
    mp3WithFrames(music, "keep.mp3", {latin1Frame("TIT2", "First title")});
    mp3WithFrames(music, "same.mp3", {latin1Frame("TIT2", "Same title")});
    plainMP3(music, "gone.mp3");
    ASSERT_TRUE(runUpdate());
    ASSERT_EQ(engine()->itemForPath(doc("Music/keep.mp3"))->title(), "First title");
    ASSERT_TRUE(engine()->itemForPath(doc("Music/gone.mp3")));

    {
        TagLib::MPEG::File file(doc("Music/keep.mp3").c_str(), false);
        file.ID3v2Tag(true)->setTitle("Second title");
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone));
    }
    setModified(doc("Music/keep.mp3"), 30);
    // A tag changed behind the library with the old date and size kept is not looked at.
    auto sameDate = engine()->itemForPath(doc("Music/same.mp3"))->modificationDate();
    fs::remove(doc("Music/gone.mp3"));
    std::string fresh = plainMP3(doc("Music/Sub"), "new.mp3");

    // The next process compares in full (the deepest changes leave the signature alone).
    ns::Singletons::resetAll();
    window = t::showWindow(ns::make<ui::ViewController>());
    ASSERT_TRUE(runUpdate());
    EXPECT_EQ(engine()->itemForPath(doc("Music/keep.mp3"))->title(), "Second title");
    EXPECT_EQ(engine()->itemForPath(doc("Music/same.mp3"))->modificationDate(), sameDate);
    EXPECT_FALSE(engine()->itemForPath(doc("Music/gone.mp3")));
    auto added = engine()->itemForPath(fresh);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->title(), "new");
    EXPECT_EQ(added->folder()->name(), "Sub");
    EXPECT_EQ(visibleItemCount(), 3u);
}

// A file rewritten under its name with another size is read again and keeps
// the new size, so the next update does not take it for changed once more.
TEST_F(LibraryUpdate, ARewrittenFileKeepsItsNewSize) {
    fs::create_directories(doc("Files"));
    writeFileText(doc("Files/pages.zip"), "short");
    ASSERT_TRUE(runUpdate());
    ASSERT_EQ(engine()->itemForPath(doc("Files/pages.zip"))->size(), 5u);

    writeFileText(doc("Files/pages.zip"), "a longer text than before");
    setModified(doc("Files/pages.zip"), 30);
    ns::Singletons::resetAll();
    window = t::showWindow(ns::make<ui::ViewController>());
    ASSERT_TRUE(runUpdate());
    auto item = engine()->itemForPath(doc("Files/pages.zip"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->size(), fs::file_size(doc("Files/pages.zip")));
}

// Folders whose own entries did not change since their last listing are not
// listed again by a comparing update; their files are still compared one by one.
TEST_F(LibraryUpdate, AComparingUpdateListsOnlyTheFoldersThatChanged) {
    TROVANE_REQUIRE_FFMPEG();
    using namespace tagfixtures;
    ZeltoMediaEngine::setFolderListingSettleSeconds(0);
    fs::create_directories(doc("Music/A"));
    mp3WithFrames(doc("Music/A"), "a1.mp3", {latin1Frame("TIT2", "First title")});
    for (const char* f : {"Music/A/a2.mp3", "Music/B/b1.mp3", "Music/B/b2.mp3", "Music/C/c1.mp3"}) writeFile(doc(f), 64);
    ASSERT_TRUE(runUpdate());
    ASSERT_EQ(visibleItemCount(), 5u);

    struct Step {
        const char* what;
        std::function<void()> change;
        std::uint64_t listings;
        std::size_t items;
    } steps[] = {
        {"nothing changed", [] {}, 0, 5},
        {"a file's tags rewritten in place",
         [] {
             TagLib::MPEG::File file(doc("Music/A/a1.mp3").c_str(), false);
             file.ID3v2Tag(true)->setTitle("Second title");
             file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone);
             setModified(doc("Music/A/a1.mp3"), 30);
         },
         0, 5},
        {"a file deleted and one added", [] {
             fs::remove(doc("Music/B/b1.mp3"));
             writeFile(doc("Music/C/c2.mp3"), 64);
         },
         2, 5},
        {"a new folder", [] { writeFile(doc("Music/D/d1.mp3"), 64); }, 2, 6},
        // The restored date leaves a new status-change time behind.
        {"a file added and the folder's date put back", [] {
             auto date = fs::last_write_time(doc("Music/D"));
             writeFile(doc("Music/D/d2.mp3"), 64);
             fs::last_write_time(doc("Music/D"), date);
         },
         1, 7},
    };
    for (auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Each step's update runs in a new process, which compares the disk in full.
        ns::Singletons::resetAll();
        window = t::showWindow(ns::make<ui::ViewController>());
        auto listed = ZeltoMediaEngine::directoryListingCount();
        ASSERT_TRUE(runUpdate());
        EXPECT_EQ(ZeltoMediaEngine::directoryListingCount() - listed, step.listings);
        EXPECT_EQ(visibleItemCount(), step.items);
    }
    ZeltoMediaEngine::setFolderListingSettleSeconds(2);
    EXPECT_EQ(engine()->itemForPath(doc("Music/A/a1.mp3"))->title(), "Second title");
    EXPECT_FALSE(engine()->itemForPath(doc("Music/B/b1.mp3")));
    EXPECT_TRUE(engine()->itemForPath(doc("Music/C/c2.mp3")));
    EXPECT_TRUE(engine()->itemForPath(doc("Music/D/d2.mp3")));
    ASSERT_TRUE(engine()->itemForPath(doc("Music/D/d1.mp3")));
    EXPECT_EQ(engine()->itemForPath(doc("Music/D/d1.mp3"))->folder()->name(), "D");
}

// Right after the first full index, in the same process: once an entry directly
// in the media folder changes the signature, the update sees every change below,
// in folders whose listings it kept as well.
TEST_F(LibraryUpdate, ASecondUpdateOfTheProcessSeesTheChangesInSubFolders) {
    TROVANE_REQUIRE_FFMPEG();
    using namespace tagfixtures;
    ZeltoMediaEngine::setFolderListingSettleSeconds(0);
    fs::create_directories(doc("Sub/Deep"));
    mp3WithFrames(doc("Sub"), "touched.mp3", {latin1Frame("TIT2", "First title")});
    for (const char* f : {"Sub/Deep/gone.mp3", "Sub/Deep/kept.mp3", "Sub/Other/gone too.mp3", "top.mp3"})
        writeFile(doc(f), 64);
    ASSERT_TRUE(runUpdate());
    ASSERT_EQ(visibleItemCount(), 5u);

    {
        TagLib::MPEG::File file(doc("Sub/touched.mp3").c_str(), false);
        file.ID3v2Tag(true)->setTitle("Second title");
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone));
    }
    setModified(doc("Sub/touched.mp3"), 30);
    fs::remove(doc("Sub/Deep/gone.mp3"));
    fs::remove(doc("Sub/Other/gone too.mp3"));
    writeFile(doc("Sub/Deep/new.mp3"), 64);
    fs::remove(doc("top.mp3"));
    ASSERT_TRUE(runUpdate());
    ZeltoMediaEngine::setFolderListingSettleSeconds(2);
    EXPECT_EQ(engine()->itemForPath(doc("Sub/touched.mp3"))->title(), "Second title");
    EXPECT_FALSE(engine()->itemForPath(doc("Sub/Deep/gone.mp3")));
    EXPECT_FALSE(engine()->itemForPath(doc("Sub/Other/gone too.mp3")));
    EXPECT_FALSE(engine()->itemForPath(doc("top.mp3")));
    EXPECT_TRUE(engine()->itemForPath(doc("Sub/Deep/kept.mp3")));
    EXPECT_TRUE(engine()->itemForPath(doc("Sub/Deep/new.mp3")));
    EXPECT_EQ(visibleItemCount(), 3u);
}

TEST_F(LibraryUpdate, AnInterruptedAddingIsDroppedAndNotAddedAgainByThatUpdate) {
    writeFile(doc("half.mp3"), 64);
    auto item = makeItem({.path = "half.mp3"});
    item->setCompleted(false);
    engine()->save();
    ns::Singletons::resetAll();
    window = t::showWindow(ns::make<ui::ViewController>());
    ASSERT_TRUE(runUpdate());
    EXPECT_FALSE(engine()->itemForPath(doc("half.mp3")));
    EXPECT_TRUE(exists(doc("half.mp3")));
}

TEST_F(LibraryUpdate, AcceptanceRulesDecideTheType) {
    auto e = engine();
    struct Case {
        const char* name;
        std::set<std::string> other;
        const char* type;
    };
    const Case cases[] = {
        {"a.mp3", {}, "audio"},       {"clip.MP4", {}, "video"},   {"pic.JPG", {}, "image"},
        {"seg0.ts", {}, "video"},     {"list.m3u8", {}, "video"},  {"README", {}, "other"},
        {"notes.txt", {}, "other"},   {"README", {"pdf"}, ""},     {"notes.txt", {"pdf"}, ""},
        {"doc.PDF", {"pdf"}, "other"}, {"seg0.ts", {"pdf"}, "video"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        e->setSupportedOtherExtensions(c.other);
        EXPECT_EQ(e->typeForPath(doc(c.name)), c.type);
    }
    // What is not a library file never becomes an item.
    e->setSupportedOtherExtensions({"pdf"});
    writeFile(doc("notes.txt"));
    writeFile(doc("Clip.MP4"));
    ASSERT_TRUE(runUpdate());
    EXPECT_FALSE(e->itemForPath(doc("notes.txt")));
    ASSERT_TRUE(e->itemForPath(doc("Clip.MP4")));
    EXPECT_EQ(e->itemForPath(doc("Clip.MP4"))->type(), "video");
}

TEST_F(LibraryUpdate, FoldersAreTheirExactNamesAndSiblingsStayApart) {
    writeFile(doc("Resume/a.mp3"));
    writeFile(doc("Résumé/b.mp3"));
    writeFile(doc("A/c.mp3"));
    writeFile(doc("A2/d.mp3"));
    ASSERT_TRUE(runUpdate());
    auto resume = ZeltoMediaFolder::folderForPath(doc("Resume"));
    auto accented = ZeltoMediaFolder::folderForPath(doc("Résumé"));
    ASSERT_TRUE(resume);
    ASSERT_TRUE(accented);
    EXPECT_NE(resume, accented);
    EXPECT_EQ(resume->items().size(), 1u);
    EXPECT_EQ(accented->items().size(), 1u);

    // The cleanup keeps both: they are two directories, not duplicates.
    engine()->removeGhostFolders();
    EXPECT_TRUE(engine()->itemForPath(doc("Resume/a.mp3")));
    EXPECT_TRUE(engine()->itemForPath(doc("Résumé/b.mp3")));

    // An update of the folder A alone leaves the items of its sibling A2 alone.
    ns::Singletons::resetAll();
    window = t::showWindow(ns::make<ui::ViewController>());
    engine()->setMediaFolders({doc("A")});
    ASSERT_TRUE(runUpdate());
    EXPECT_TRUE(engine()->itemForPath(doc("A/c.mp3")));
    EXPECT_TRUE(engine()->itemForPath(doc("A2/d.mp3")));
}

TEST_F(LibraryUpdate, TheFirstUpdateCleansUpLeftovers) {
    writeFile(doc("a.mp3"));
    writeFile(doc("b.mp3"));
    writeFile(doc("c.mp3"));
    ASSERT_TRUE(runUpdate());
    // A lyrics page on the disk stays with its item; one that went away is forgotten.
    std::string pages = engine()->lyricsWebArchiveStoreURL();
    writeFile(ns::strings::appendingPathComponent(pages, "kept.lwa"));
    engine()->itemForPath(doc("b.mp3"))->setLegalLyricsWebArchive("kept.lwa");
    engine()->itemForPath(doc("c.mp3"))->setLegalLyricsWebArchive("missing.lwa");
    auto item = engine()->itemForPath(doc("a.mp3"));
    ns::Bytes art = {1, 2, 3, 4};
    item->setArtworkAndThumb(art);
    engine()->save();
    std::string used = item->internal()->artwork();
    ASSERT_FALSE(used.empty());
    std::string jpg = engine()->jpgCoversFolder();
    writeFile(ns::strings::appendingPathComponent(jpg, used));
    writeFile(ns::strings::appendingPathComponent(jpg, "stale.jpg"));
    writeFile(ns::strings::appendingPathComponent(engine()->coversFolder(), "stale.png"));
    writeFile(ns::strings::appendingPathComponent(engine()->lyricsWebArchiveStoreURL(), "old.lwa"));
    // A folder row whose directory went away behind the library's back.
    ZeltoMediaFolder::folderForPath(doc("Gone"), true);
    fs::remove_all(doc("Gone"));
    engine()->save();

    ns::Singletons::resetAll();
    window = t::showWindow(ns::make<ui::ViewController>());
    ASSERT_TRUE(runUpdate());
    EXPECT_TRUE(exists(ns::strings::appendingPathComponent(jpg, used)));
    EXPECT_FALSE(exists(ns::strings::appendingPathComponent(jpg, "stale.jpg")));
    EXPECT_FALSE(exists(ns::strings::appendingPathComponent(engine()->coversFolder(), "stale.png")));
    EXPECT_TRUE(exists(ns::strings::appendingPathComponent(engine()->coversFolder(), used)));
    EXPECT_FALSE(exists(ns::strings::appendingPathComponent(engine()->lyricsWebArchiveStoreURL(), "old.lwa")));
    EXPECT_TRUE(exists(ns::strings::appendingPathComponent(pages, "kept.lwa")));
    EXPECT_EQ(engine()->itemForPath(doc("b.mp3"))->legalLyricsWebArchive(), "kept.lwa");
    EXPECT_EQ(engine()->itemForPath(doc("c.mp3"))->legalLyricsWebArchive(), "");
    EXPECT_FALSE(ZeltoMediaFolder::folderForPath(doc("Gone")));
    EXPECT_FALSE(exists(doc("Gone")));
}

TEST_F(LibraryUpdate, RegisteringFilesAndFoldersAddsOrReadsAgain) {
    TROVANE_REQUIRE_FFMPEG();
    using namespace tagfixtures;
    std::string dir = doc("Drop");
    fs::create_directories(dir);
    mp3WithFrames(dir, "one.mp3", {latin1Frame("TIT2", "One")});
    plainMP3(dir, "two.mp3");
    writeFile(doc("Drop/Deep/three.mp3"));
    engine()->addItemsAtFolderPath(dir);
    EXPECT_EQ(visibleItemCount(), 3u);
    EXPECT_EQ(engine()->itemForPath(doc("Drop/one.mp3"))->title(), "One");

    {
        TagLib::MPEG::File file(doc("Drop/one.mp3").c_str(), false);
        file.ID3v2Tag(true)->setTitle("Uno");
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone));
    }
    setModified(doc("Drop/one.mp3"), 30);
    engine()->addItemAtPath(doc("Drop/one.mp3"));
    EXPECT_EQ(engine()->itemForPath(doc("Drop/one.mp3"))->title(), "Uno");
    EXPECT_EQ(visibleItemCount(), 3u);
    // Relative paths are no registrations.
    fs::remove(doc("Drop/two.mp3"));
    plainMP3(doc("Other"), "two.mp3");
    engine()->addItemAtPath("Documents/Other/two.mp3");
    EXPECT_FALSE(engine()->itemForPath(doc("Other/two.mp3")));
}

// A crash between two commits would leave a half-made item in the store. (Audio
// also saves the album and artist it makes, as their creation does.)
TEST_F(LibraryUpdate, AVideoRegisteredAloneIsSavedWholeInOneCommit) {
    std::string path = doc("Drop/seg0.ts");
    writeFile(path);
    ZeltoMediaFolder::create(doc("Drop"));
    engine()->save();
    std::vector<bool> whole; // at each save: the item has its folder and is complete
    auto ctx = engine()->managedObjectContext();
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        cd::ManagedObjectContextDidSaveNotification, ns::Value(ctx), [&](const ns::Notification&) {
            auto item = engine()->itemForPath(path);
            whole.push_back(item && item->completed() && item->folder());
        });
    engine()->addItemAtPath(path);
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(whole, std::vector<bool>{true});
    ASSERT_TRUE(engine()->itemForPath(path));
    EXPECT_FALSE(ctx->hasChanges());
}

TEST_F(LibraryUpdate, AnUpdateRequestedInTheBackgroundDoesNothing) {
    writeFile(doc("a.mp3"));
    auto app = ui::Application::sharedApplication();
    app->enterBackground();
    engine()->updateLibrary();
    EXPECT_FALSE(engine()->isScanning());
    support::spin();
    EXPECT_FALSE(engine()->itemForPath(doc("a.mp3")));
    app->enterForeground();
    ASSERT_TRUE(runUpdate());
    EXPECT_TRUE(engine()->itemForPath(doc("a.mp3")));
}

TEST_F(LibraryUpdate, WithTheLiveUpdateOnAFileWrittenIntoDocumentsIsIndexed) {
    ASSERT_TRUE(runUpdate());
    // Off at creation: nothing is watched.
    engine()->setupFileMonitor();
    EXPECT_TRUE(engine()->monitoredPaths().empty());

    engine()->setEnableLiveSyncUpdate(true);
    EXPECT_EQ(engine()->monitoredPaths(), std::vector<std::string>{docs()});
    writeFile(doc("live.mp3"), 64);
    ASSERT_TRUE(support::runUntil([] { return !engine()->pathUpdatesInLieu().empty(); }, 10));
    EXPECT_EQ(engine()->pathUpdatesInLieu(), std::vector<std::string>{docs()});
    // Nothing is read while the folder may still be written.
    support::advance(ZeltoMediaEngine::kFileChangeReportDelay - 1);
    EXPECT_FALSE(engine()->itemForPath(doc("live.mp3")));
    support::advance(1.5);
    ASSERT_TRUE(support::runUntil(
        [] { return !engine()->isScanning() && engine()->itemForPath(doc("live.mp3")) != nullptr; }, 30));
    EXPECT_TRUE(engine()->pathUpdatesInLieu().empty());

    // A file operation of the application's own is not watched: its bracket does the work.
    engine()->willMakeSomeFileOperation();
    EXPECT_TRUE(engine()->monitoredPaths().empty());
    engine()->didMakeSomeFileOperation();
    EXPECT_EQ(engine()->monitoredPaths(), std::vector<std::string>{docs()});

    // Switched off, a new file waits for the next update.
    engine()->setEnableLiveSyncUpdate(false);
    EXPECT_TRUE(engine()->monitoredPaths().empty());
    writeFile(doc("later.mp3"), 64);
    support::runFor(0.2);
    support::advance(ZeltoMediaEngine::kFileChangeReportDelay + 1);
    support::spin();
    EXPECT_FALSE(engine()->isScanning());
    EXPECT_FALSE(engine()->itemForPath(doc("later.mp3")));
}

TEST_F(LibraryUpdate, AChangeReportCoversTheFoldersBelowIt) {
    engine()->fileChanged("/x/a/b");
    engine()->fileChanged("/x/ab");
    EXPECT_EQ(engine()->pathUpdatesInLieu(), (std::vector<std::string>{"/x/a/b", "/x/ab"}));
    engine()->fileChanged("/x/a");
    EXPECT_EQ(engine()->pathUpdatesInLieu(), (std::vector<std::string>{"/x/ab", "/x/a"}));
    engine()->fileChanged("/x/a/b/c");  // waits with its folder's report
    engine()->fileChanged("/x/a");      // starts its wait over
    EXPECT_EQ(engine()->pathUpdatesInLieu(), (std::vector<std::string>{"/x/ab", "/x/a"}));
    engine()->shutdownFileMonitor();
    EXPECT_TRUE(engine()->pathUpdatesInLieu().empty());
    support::advance(ZeltoMediaEngine::kFileChangeReportDelay + 1);
    EXPECT_FALSE(engine()->isScanning()) << "a stopped monitor reports nothing";
}

TEST_F(LibraryUpdate, ReInitialisationEmptiesTheLibraryAndIndexesTheDiskAfresh) {
    writeFile(doc("Keep/a.mp3"));
    writeFile(doc("Keep/b.mp3"));
    ASSERT_TRUE(runUpdate());
    auto before = engine()->itemForPath(doc("Keep/a.mp3"));
    ASSERT_TRUE(before);
    before->setRating(5);
    engine()->save();
    const std::size_t folders = engine()->folders().size();
    engine()->reInitilize();
    EXPECT_EQ(visibleItemCount(), 0u);
    EXPECT_TRUE(engine()->albums().empty());
    EXPECT_EQ(engine()->folders().size(), folders) << "folder rows stay";
    ASSERT_TRUE(support::runUntil([] { return !engine()->isScanning() && engine()->mainThreadQueue().empty(); }, 60));
    auto after = engine()->itemForPath(doc("Keep/a.mp3"));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->rating(), 0.0f) << "a fresh item";
    EXPECT_TRUE(engine()->itemForPath(doc("Keep/b.mp3")));
}

TEST_F(LibraryUpdate, ItemsAreReadAgainOneByOneOrByFolder) {
    TROVANE_REQUIRE_FFMPEG();
    using namespace tagfixtures;
    std::string dir = doc("Again");
    fs::create_directories(dir);
    mp3WithFrames(dir, "one.mp3", {latin1Frame("TIT2", "One")});
    mp3WithFrames(dir, "two.mp3", {latin1Frame("TIT2", "Two")});
    engine()->addItemsAtFolderPath(dir);
    auto retitle = [](const std::string& path, const char* title) {
        TagLib::MPEG::File file(path.c_str(), false);
        file.ID3v2Tag(true)->setTitle(title);
        ASSERT_TRUE(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone));
    };
    retitle(doc("Again/one.mp3"), "Uno");
    retitle(doc("Again/two.mp3"), "Dos");
    engine()->updateItemAtPath(doc("Again/one.mp3"));
    EXPECT_EQ(engine()->itemForPath(doc("Again/one.mp3"))->title(), "Uno");
    EXPECT_EQ(engine()->itemForPath(doc("Again/two.mp3"))->title(), "Two");
    engine()->updateItemAtPath(doc("Again/none.mp3"));  // no item: nothing
    EXPECT_FALSE(engine()->itemForPath(doc("Again/none.mp3")));
    engine()->updateItemsAtFolderPath(dir);
    EXPECT_EQ(engine()->itemForPath(doc("Again/two.mp3"))->title(), "Dos");
}

// Videos are read ahead on other threads; what the library stores is what a
// read of each file on its own gives, in the queue's order.
TEST_F(LibraryUpdate, VideosReadAheadStoreWhatASerialReadGives) {
    TROVANE_REQUIRE_FFMPEG();
    std::string clips = doc("Clips");
    fs::create_directories(clips);
    std::vector<std::string> paths;
    const char* names[] = {"a.mp4", "b.mkv", "c.webm", "d.avi", "e.mp4", "f.mkv", "g.mp4", "h.webm", "i.avi"};
    int n = 0;
    for (const char* name : names) {
        support::media::VideoOptions options;
        options.seconds = 0.5 + 0.25 * n;
        options.width = 96 + 16 * n;
        options.rotation = n == 4 ? 90 : 0;
        ++n;
        paths.push_back(support::media::makeVideo(clips, name, options));
        ASSERT_FALSE(paths.back().empty()) << name;
    }
    paths.push_back(ns::strings::appendingPathComponent(clips, "broken.mp4"));
    writeFileText(paths.back(), std::string(5000, 'x'));
    ASSERT_TRUE(runUpdate());
    EXPECT_EQ(ZeltoMediaReadAhead::shared().count(), 0u);
    std::set<std::string> names_;
    for (const auto& p : paths) {
        SCOPED_TRACE(p);
        auto item = engine()->itemForPath(p);
        ASSERT_TRUE(item);
        auto facts = ZeltoMediaReadAhead::readVideoFacts(p);
        EXPECT_EQ(item->artwork(), facts.artwork);
        if (facts.artwork.empty()) {
            EXPECT_TRUE(item->artworkThumb().empty());
            EXPECT_EQ(item->title(), "broken");
            continue;
        }
        EXPECT_EQ(item->duration(), facts.duration);
        EXPECT_EQ(item->artworkThumb(), ZeltoMediaArtwork::thumbnailPNG(ui::Image::imageWithData(item->artwork())));
        // Each item its own files.
        EXPECT_TRUE(names_.insert(item->internal()->artwork()).second);
    }
}

// A comparison over the saved items: an unchanged HLS copy (whose stored size
// is its segment folder's) is not read again; a touched file is, a removed one
// leaves and a new one is listed. The same holds when the context has unsaved
// changes to items, which the store's file does not know of yet.
TEST_F(LibraryUpdate, TheComparisonFindsJustTheChangesWithOrWithoutUnsavedEdits) {
    struct Case {
        const char* folder;
        bool unsavedEdit;
    };
    const Case cases[] = {{"Saved", false}, {"Unsaved", true}};
    auto file = [](const Case& c, const char* name) { return doc(std::string("Files/") + c.folder + "/" + name); };
    makeTree();
    if (HasFatalFailure()) return;
    for (const Case& c : cases) {
        fs::create_directories(file(c, ""));
        writeFileText(file(c, "a.zip"), "a");
        writeFileText(file(c, "b.zip"), "bb");
        writeFileText(file(c, "c.zip"), "ccc");
    }
    ASSERT_TRUE(runUpdate());
    ASSERT_TRUE(engine()->itemForPath(doc("HLS/show.m3u8")));
    auto ctx = engine()->managedObjectContext();
    std::vector<std::string> added;
    std::vector<ns::Ref<ZeltoMediaItem>> modified;
    engine()->collectInContext(ctx, added, modified);
    EXPECT_TRUE(added.empty());
    std::vector<std::string> names;
    for (auto& item : modified) names.push_back(item->relativePath());
    EXPECT_EQ(names, std::vector<std::string>{}) << "an unchanged library looks changed";
    ASSERT_FALSE(ctx->hasChanges());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        auto kept = engine()->itemForPath(file(c, "a.zip"));
        ASSERT_TRUE(kept && engine()->itemForPath(file(c, "c.zip")));
        // Unsaved edits to an item that stays and to one whose file goes.
        if (c.unsavedEdit) {
            kept->setRating(4);
            engine()->itemForPath(file(c, "c.zip"))->setRating(2);
            ASSERT_TRUE(ctx->hasChanges());
        }
        writeFileText(file(c, "b.zip"), "longer");
        setModified(file(c, "b.zip"), 30);
        fs::remove(file(c, "c.zip"));
        writeFileText(file(c, "d.zip"), "dddd");
        engine()->collectInContext(ctx, added, modified);
        EXPECT_NE(std::find(added.begin(), added.end(), file(c, "d.zip")), added.end());
        // The earlier case's changes were only found, not read again: they show once more.
        std::vector<std::string> here;
        for (auto& item : modified)
            if (item->path().rfind(file(c, ""), 0) == 0) here.push_back(item->path());
        EXPECT_EQ(here, std::vector<std::string>{file(c, "b.zip")});
        EXPECT_FALSE(engine()->itemForPath(file(c, "c.zip")));
        ASSERT_TRUE(engine()->itemForPath(file(c, "a.zip")));
        EXPECT_EQ(engine()->itemForPath(file(c, "a.zip"))->rating(), c.unsavedEdit ? 4.0f : 0.0f);
        ctx->save();
    }
}
