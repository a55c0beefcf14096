// A first library update killed with SIGKILL in a child process, at several
// points of a 1,500-file index, is taken up again by the next launch: every file
// becomes an item, none twice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "LibraryFixtures.h"
#include "foundation/Container.h"
#include "foundation/DataIO.h"
#include "foundation/Notification.h"
#include "foundation/PathUtilities.h"
#include "foundation/Strings.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "support/ChildProcess.h"
#include "support/MediaFixtures.h"
#include "support/RunLoopHelpers.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

using namespace fixtures;
namespace fs = std::filesystem;
namespace t = ui::testing;

namespace {

constexpr int kFolders = 15;
constexpr int kPerFolder = 100;
// Every tenth file of a folder is an archive; the rest are videos.
constexpr int kArchiveEvery = 10;

// The engine as the application configures it: videos and archives.
ns::Ref<ZeltoMediaEngine> configuredEngine() {
    auto engine = ZeltoMediaEngine::sharedEngine();
    engine->setSupportedAudioExtensions({"aiff", "mp3", "wav", "m4a", "m4b", "aac"});
    engine->setSupportedVideoExtensions({"mp4", "m4v", "mov", "3gp", "3g2"});
    engine->setSupportedOtherExtensions({"zip", "gzip", "rar", "tar", "cbr", "cbz", "toc"});
    return engine;
}

std::string relativeName(int folder, int i) {
    std::string dir = "Clips " + std::to_string(folder) + (folder % 3 == 0 ? "/Deeper" : "");
    std::string ext = i % kArchiveEvery == kArchiveEvery - 1 ? ".zip" : ".mp4";
    return dir + "/clip " + std::to_string(folder * kPerFolder + i) + ext;
}

// 1,500 files: copies of one small video and one archive, each made a file of
// its own by a few bytes of its name at its end (players read neither tail).
std::vector<std::string> makeFiles(const std::string& work) {
    support::media::VideoOptions small;
    small.seconds = 0.4;
    small.width = 32;
    small.height = 24;
    small.fps = 5;
    small.audio = false;
    std::string video = support::media::makeMP4(work, "one.mp4", small);
    if (video.empty()) return {};
    ns::DataIO::writeText(work + "/inside.txt", "an archived note");
    std::string archive = work + "/one.zip";
    if (support::media::runProgram({"zip", "-q", "-j", archive, work + "/inside.txt"}) != 0) {
        ADD_FAILURE() << "zip cannot make an archive";
        return {};
    }
    std::vector<std::string> paths;
    for (int folder = 0; folder < kFolders; ++folder)
        for (int i = 0; i < kPerFolder; ++i) {
            std::string path = doc(relativeName(folder, i));
            fs::create_directories(fs::path(path).parent_path());
            fs::copy_file(ns::strings::hasSuffix(path, ".zip") ? archive : video, path);
            std::ofstream(path, std::ios::app) << "\n" << path;
            paths.push_back(path);
        }
    return paths;
}

int progressIn(const std::string& file) {
    auto text = ns::DataIO::readText(file);
    return text && !text->empty() ? std::atoi(text->c_str()) : -1;
}

struct KillCase {
    const char* name;
    // For each killed launch: the number of files it has added when it is killed
    // (0: as soon as its update has been asked for).
    std::vector<int> killAfter;
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

class FirstUpdateKill : public ::testing::TestWithParam<KillCase> {};

} // namespace

// Runs only as the child of FirstUpdateKill: a launch that indexes until it is killed.
TEST(FirstUpdateKillChild, Indexes) {
    const char* base = std::getenv("TROVANE_INDEX_CHILD_CONTAINER");
    const char* progress = std::getenv("TROVANE_INDEX_CHILD_PROGRESS");
    if (!base || !progress) GTEST_SKIP() << "run by FirstUpdateKill";
    ASSERT_TRUE(ns::Container::setUp(base));
    auto window = t::showWindow(ns::make<ui::ViewController>());
    auto engine = configuredEngine();
    std::string file = progress;
    // The progress of the run: how many of its operations are done.
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        ZeltoMediaEngineDidChangeScanProgressNotification, ns::Value(), [engine, file](const ns::Notification& n) {
            double p = n.userInfo["progress"].asDouble();
            int done = int(p * engine->initialOperationsCount() + 0.5);
            ns::DataIO::writeText(file, std::to_string(done));
        });
    engine->updateLibraryIfNeeded();
    ns::DataIO::writeText(file, "0");
    support::runUntil([] { return false; }, 600);
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    FAIL() << "not killed";
}

TEST_P(FirstUpdateKill, TheNextLaunchMakesEveryFileAnItem) {
    TROVANE_REQUIRE_FFMPEG();
    std::string work = ns::Container::baseDirectory() + "/tmp/fixtures";
    fs::create_directories(work);
    auto files = makeFiles(work);
    ASSERT_EQ(files.size(), std::size_t(kFolders * kPerFolder));

    std::string progress = ns::Container::baseDirectory() + "/tmp/progress";
    for (int point : GetParam().killAfter) {
        SCOPED_TRACE("killed after " + std::to_string(point) + " files");
        fs::remove(progress);
        pid_t pid = support::spawnTestChild("FirstUpdateKillChild.Indexes",
                                            {"TROVANE_INDEX_CHILD_CONTAINER=" + ns::Container::baseDirectory(),
                                             "TROVANE_INDEX_CHILD_PROGRESS=" + progress});
        ASSERT_GE(pid, 0);
        bool reached = support::runUntil([&] { return progressIn(progress) >= point; }, 240);
        bool killed = support::killChild(pid);
        ASSERT_TRUE(reached) << "the child's update did not get that far";
        ASSERT_TRUE(killed) << "the child ended before it was killed";
    }

    // The launch after: the same container, the application's configuration.
    auto window = t::showWindow(ns::make<ui::ViewController>());
    auto engine = configuredEngine();
    EXPECT_FALSE(engine->databaseWasInitialized()) << "the killed launch made the store";
    engine->updateLibraryIfNeeded();
    EXPECT_TRUE(engine->isScanning()) << "an unfinished store is updated";
    ASSERT_TRUE(support::runUntil([&] { return !engine->isScanning() && engine->mainThreadQueue().empty(); }, 240));

    std::multiset<std::string> items;
    for (auto& item : engine->items()) items.insert(item->path());
    std::multiset<std::string> expected(files.begin(), files.end());
    EXPECT_EQ(items.size(), expected.size());
    std::vector<std::string> missing;
    for (auto& path : files)
        if (!items.count(path)) missing.push_back(path);
    EXPECT_TRUE(missing.empty()) << missing.size() << " files are no items, the first " << missing.front();
    for (auto& path : items) EXPECT_EQ(items.count(path), 1u) << path;
    auto clip = engine->itemForPath(doc(relativeName(4, 2)));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->type(), ZeltoMediaItem::kVideo);
    auto archive = engine->itemForPath(doc(relativeName(4, kArchiveEvery - 1)));
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->type(), ZeltoMediaItem::kOther);

    // Finished now: the launch after that does not update again.
    EXPECT_FALSE(engine->isStoreUnfinished());
}

INSTANTIATE_TEST_SUITE_P(, FirstUpdateKill,
                         ::testing::Values(KillCase{"AtTheStart", {0}}, KillCase{"AfterTheFirstFile", {1}},
                                           KillCase{"HalfWay", {750}}, KillCase{"NearTheEnd", {1400}},
                                           KillCase{"TwiceOnTheWay", {400, 600}}),
                         [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });
