// Tags changed in the library reach the files: one item at a time and through
// the engine's tag-writing run, read back by an independent reader, with the
// run's progress display and its pause between files, and the player stopped
// and started again around a write.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "FakePlayer.h"
#include "LibraryFixtures.h"
#include "TagFixtures.h"
#include "core/widgets/ZeltoMediaHud.h"
#include "foundation/Clock.h"
#include "foundation/FileManager.h"
#include "medialibrary/ZeltoMediaAlbum+Merging.h"
#include "medialibrary/ZeltoMediaAlbum.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaEngineSyncToFileItemOperation.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "support/MediaFixtures.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

using namespace fixtures;
namespace fs = std::filesystem;
namespace t = ui::testing;

namespace {

ns::Ref<ZeltoMediaEngine> engine() { return ZeltoMediaEngine::sharedEngine(); }

bool runEnded() { return !engine()->isScanning() && engine()->mainThreadQueue().empty(); }

std::string frameText(const ns::Value& dump, const std::string& id) {
    for (const auto& f : dump["frames"].asArray())
        if (f["id"].asString() == id) return f["text"].at(0).asString();
    return "<none>";
}

// The tags ffmpeg writes; the artist is also the album artist.
support::media::Tags tags(const std::string& title, const std::string& artist = "", const std::string& album = "") {
    support::media::Tags t;
    t.title = title;
    t.artist = t.albumArtist = artist;
    t.album = album;
    return t;
}

bool hasFrame(const ns::Value& dump, const std::string& id) { return frameText(dump, id) != "<none>"; }

ns::Value fileDate(const std::string& path) {
    return ns::FileManager::defaultManager().attributesOfItemAtPath(path)[ns::FileModificationDate];
}

class TagWriting : public ::testing::Test {
protected:
    void SetUp() override {
        window = t::showWindow(ns::make<ui::ViewController>());
        engine();
        t::settle();
        ZeltoMediaItem::setEnableTagsSynchronizationWithFiles(true);
    }
    void TearDown() override {
        ZeltoMediaItem::setEnableTagsSynchronizationWithFiles(false);
        ZeltoMediaPlayerServices::install(nullptr);
    }

    // Real MP3 files under Documents/Music, indexed by a library update.
    void index(const std::vector<std::pair<std::string, support::media::Tags>>& files) {
        fs::create_directories(doc("Music"));
        for (auto& [name, tags] : files) {
            std::string made = support::media::makeMP3(scratch.path(), name, 0.3, tags);
            ASSERT_FALSE(made.empty());
            fs::copy_file(made, doc("Music/" + name));
        }
        engine()->updateLibrary();
        ASSERT_TRUE(support::runUntil(runEnded, 60));
        ASSERT_EQ(engine()->items().size(), files.size());
    }
    ns::Ref<ZeltoMediaItem> item(const std::string& name) { return engine()->itemForPath(doc("Music/" + name)); }

    support::TempDir scratch;
    ns::Ref<ui::Window> window;
};

} // namespace

TEST_F(TagWriting, ATitleAndAnAlbumChangedInTheLibraryEndInTheFilesThroughTheRun) {
    TROVANE_REQUIRE_FFMPEG();
    index({{"a.mp3", tags("First", "Band", "Old LP")},
           {"b.mp3", tags("Second", "Band", "Old LP")},
           {"c.mp3", tags("Third", "Other", "Single")}});
    auto a = item("a.mp3");
    ASSERT_TRUE(a);
    // As the tag editor does: the item in its bracket, the album through its rename.
    a->beginUpdate();
    a->setSafeTitle("Premier");
    a->endUpdate();
    ZeltoMediaAlbumMerging::applyTitle(a->album(), std::string("New LP"), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_EQ(a->album()->title(), "New LP");

    // The run: one write per item, 0.05 s of loop between two of them.
    ns::Clock::setVirtual(true);
    std::vector<double> progressAt;
    std::vector<std::string> labels;
    std::vector<int> modes;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        ZeltoMediaEngineDidChangeScanProgressNotification, ns::Value(), [&](const ns::Notification&) {
            progressAt.push_back(ns::Clock::monotonic());
            if (auto hud = ZeltoMediaHud::existingGlobalHUD()) {
                labels.push_back(hud->labelText());
                modes.push_back(hud->mode());
            }
        });
    double start = ns::Clock::monotonic();
    engine()->writeTagsToFile();
    EXPECT_TRUE(engine()->isScanning());
    bool cancelShown = false;
    ASSERT_TRUE(t::runUntil([&] {
        if (auto hud = ZeltoMediaHud::existingGlobalHUD(); hud && hud->superview()) cancelShown |= hud->showCancel();
        return runEnded();
    }));
    double end = ns::Clock::monotonic();
    ns::NotificationCenter::defaultCenter().removeObserver(token);

    ASSERT_EQ(progressAt.size(), 2u); // three files: the last one ends the run
    EXPECT_NEAR(progressAt[1] - progressAt[0], 0.05, 1e-6);
    EXPECT_NEAR(end - start, 0.10, 1e-3);
    EXPECT_EQ(labels, (std::vector<std::string>(2, "Writing tags...")));
    EXPECT_EQ(modes, (std::vector<int>(2, ZeltoMediaHud::Determinate)));
    EXPECT_TRUE(cancelShown);
    auto hud = ZeltoMediaHud::existingGlobalHUD();
    EXPECT_TRUE(!hud || !hud->superview());

    auto dumpA = tagfixtures::mutagenDump(doc("Music/a.mp3"));
    auto dumpB = tagfixtures::mutagenDump(doc("Music/b.mp3"));
    auto dumpC = tagfixtures::mutagenDump(doc("Music/c.mp3"));
    EXPECT_EQ(frameText(dumpA, "TIT2"), "Premier");
    EXPECT_EQ(frameText(dumpA, "TALB"), "New LP");
    EXPECT_EQ(frameText(dumpA, "TPE2"), "Band");
    EXPECT_EQ(frameText(dumpB, "TIT2"), "Second");
    EXPECT_EQ(frameText(dumpB, "TALB"), "New LP");
    EXPECT_EQ(frameText(dumpC, "TALB"), "Single");
    // The items keep the dates of their rewritten files, so the next update reads nothing again.
    for (auto* name : {"a.mp3", "b.mp3", "c.mp3"}) {
        auto it = item(name);
        ASSERT_TRUE(it && it->modificationDate()) << name;
        EXPECT_EQ(ns::Value(*it->modificationDate()), fileDate(doc(std::string("Music/") + name))) << name;
    }
}

TEST_F(TagWriting, CancellingTheRunStopsTheWritesThatWait) {
    TROVANE_REQUIRE_FFMPEG();
    index({{"a.mp3", tags("A", "", "LP")}, {"b.mp3", tags("B", "", "LP")}});
    for (auto& it : engine()->items()) {
        it->beginUpdate();
        it->setSafeTitle("Changed " + it->title());
        it->endUpdate();
    }
    ns::Clock::setVirtual(true);
    engine()->writeTagsToFile();
    // The first write happens; the cancel comes during the pause after it.
    ASSERT_TRUE(t::runUntil([] { return engine()->mainThreadQueue().size() == 1; }));
    auto hud = ZeltoMediaHud::existingGlobalHUD();
    ASSERT_TRUE(hud);
    ns::NotificationCenter::defaultCenter().post("ZeltoMediaHudDidClickedCancelNotification", ns::Value(hud));
    ASSERT_TRUE(t::runUntil(runEnded));
    support::advance(1);
    int written = 0;
    for (auto* name : {"a.mp3", "b.mp3"})
        written += frameText(tagfixtures::mutagenDump(doc(std::string("Music/") + name)), "TIT2").rfind("Changed", 0) == 0;
    EXPECT_EQ(written, 1);
}

TEST_F(TagWriting, WhatOneItemWriteAnswersAndTouches) {
    TROVANE_REQUIRE_FFMPEG();
    index({{"a.mp3", tags("A", "Singer", "LP")}});
    std::string m4a = support::media::makeM4A(doc("Music"), "b.m4a", 0.3, tags("B"));
    ASSERT_FALSE(m4a.empty());
    auto mp3 = item("a.mp3");
    auto other = makeItem({.path = "Music/b.m4a", .title = "Other"});
    other->setModificationDate(ns::Date::now());
    auto unread = makeItem({.path = "Music/c.mp3", .title = "Unread"});
    auto song = makeIpodSong("Song");
    auto video = makeItem({.path = "Music/v.mp4", .type = ZeltoMediaItem::kVideo, .title = "Video"});
    video->setModificationDate(ns::Date::now());

    struct Case {
        const char* name;
        ns::Ref<ZeltoMediaItem> item;
        bool switchOn;
        bool offMainThread;
        bool answer;
        bool fileChanges;
    };
    const Case cases[] = {
        {"an MP3 is written", mp3, true, false, true, true},
        {"with the switch off nothing is written", mp3, false, false, false, false},
        {"off the main thread nothing is written", mp3, true, true, false, false},
        {"an m4a file is left alone", other, true, false, true, false},
        {"an item never read from its file is left alone", unread, true, false, true, false},
        {"a music-library song has no file", song, true, false, true, false},
        {"a video is left alone", video, true, false, true, false},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZeltoMediaItem::setEnableTagsSynchronizationWithFiles(c.switchOn);
        std::string path = c.item->path();
        auto before = ns::FileManager::defaultManager().contentsAtPath(path);
        c.item->beginUpdate();
        c.item->setSafeTitle("Title " + std::to_string(++n));
        c.item->endUpdate();
        bool answer = false;
        if (c.offMainThread) std::thread([&] { answer = c.item->syncToFile(); }).join();
        else answer = c.item->syncToFile();
        EXPECT_EQ(answer, c.answer);
        auto after = ns::FileManager::defaultManager().contentsAtPath(path);
        EXPECT_EQ(before != after, c.fileChanges);
        if (c.fileChanges) {
            EXPECT_EQ(frameText(tagfixtures::mutagenDump(path), "TIT2"), "Title " + std::to_string(n));
        }
    }
    EXPECT_TRUE(mp3->supportsTagsWriting());
    EXPECT_FALSE(other->supportsTagsWriting());
    EXPECT_FALSE(video->supportsTagsWriting());
}

TEST_F(TagWriting, UnknownTitlesLeaveNoFramesAndRatingGoesIntoThePopularityFrame) {
    TROVANE_REQUIRE_FFMPEG();
    index({{"a.mp3", tags("A", "Singer", "LP")}});
    auto a = item("a.mp3");
    auto e = engine();
    a->beginUpdate();
    a->setSafeTitle(std::nullopt);
    a->setSinger(e->findOrCreateSingerWithTitle(std::nullopt));
    a->attachToAlbum(e->findOrCreateAlbumWithTitle(std::nullopt, 0, e->findOrCreateArtistWithTitle(std::nullopt)));
    a->setRating(0.5f);
    a->setPlaysCount(7);
    a->endUpdate();
    ASSERT_TRUE(a->syncToFile());
    auto dump = tagfixtures::mutagenDump(a->path());
    for (auto* id : {"TIT2", "TPE1", "TPE2", "TALB", "USLT"}) EXPECT_FALSE(hasFrame(dump, id)) << id;
    bool popm = false;
    for (const auto& f : dump["frames"].asArray())
        if (f["id"].asString() == "POPM") {
            popm = true;
            EXPECT_EQ(f["rating"].asInt(), 127);
            EXPECT_EQ(f["count"].asInt(), 7);
        }
    EXPECT_TRUE(popm);
    EXPECT_EQ(a->normalizedTitle(), "Unknown title");
}

TEST_F(TagWriting, ThePlayerIsStoppedAroundTheWriteAndStartedAgain) {
    TROVANE_REQUIRE_FFMPEG();
    index({{"a.mp3", tags("A")}, {"b.mp3", tags("B")}});
    struct Case {
        const char* name;
        const char* playing; // the item the player plays
        bool paused;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"the playing item is stopped and played again", "a.mp3", false, {"stop", "play"}},
        {"a paused item is paused again", "a.mp3", true, {"stop", "play", "pause"}},
        {"another item plays on", "b.mp3", false, {}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = ns::make<FakePlayer>();
        player->item = item(c.playing);
        player->paused = c.paused;
        ZeltoMediaPlayerServices::install(player);
        auto a = item("a.mp3");
        EXPECT_TRUE(a->prepareFileForModification());
        player->calls.clear();
        player->playing = true;
        EXPECT_TRUE(a->syncToFile());
        EXPECT_EQ(player->calls, c.calls);
    }
}
