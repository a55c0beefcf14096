// The folder monitor with the live update on: a file copied slowly into a media
// folder is read once, when it is whole, and many media folders share one
// change queue.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "LibraryFixtures.h"
#include "foundation/Container.h"
#include "foundation/DataIO.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaItem.h"
#include "medialibrary/ZeltoMediaItemInternal.h"
#include "support/MediaFixtures.h"
#include "support/RunLoopHelpers.h"
#include "uikit/ViewController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

using namespace fixtures;
namespace fs = std::filesystem;
namespace t = ui::testing;

namespace {

ns::Ref<ZeltoMediaEngine> engine() { return ZeltoMediaEngine::sharedEngine(); }

bool runUpdate() {
    engine()->updateLibrary();
    return support::runUntil([] { return !engine()->isScanning() && engine()->mainThreadQueue().empty(); }, 60);
}

// The inotify queues this process holds.
int changeQueues() {
    int n = 0;
    std::error_code ec;
    for (auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link;
        if (fs::read_symlink(entry.path(), link).string() == "anon_inode:inotify") ++n;
    }
    return n;
}

// Waits until the monitor has taken in a change of the folder: its report is
// due later than before.
bool reportMovedPast(const std::string& folder, std::optional<ns::Date> before) {
    return support::runUntil([&] {
        auto due = engine()->fileChangeReportDate(folder);
        return due && (!before || before->timeIntervalSince(*due) < 0);
    });
}

class FolderMonitor : public ::testing::Test {
protected:
    void SetUp() override {
        window = t::showWindow(ns::make<ui::ViewController>());
        engine();
        t::settle();
        ASSERT_TRUE(runUpdate());
    }
    void TearDown() override { engine()->setEnableLiveSyncUpdate(false); }
    ns::Ref<ui::Window> window;
};

} // namespace

// A copy that takes longer than the quiet time: each write and the close after
// writing start the wait over, so the file is read once, whole.
TEST_F(FolderMonitor, ASlowCopyIsReadOnceItIsWhole) {
    TROVANE_REQUIRE_FFMPEG();
    std::string work = ns::Container::baseDirectory() + "/tmp/source";
    fs::create_directories(work);
    std::string source = support::media::makeMP4(work, "clip.mp4", 2);
    ASSERT_FALSE(source.empty());
    auto bytes = ns::DataIO::readFile(source).value_or(ns::Bytes{});
    ASSERT_GT(bytes.size(), 1000u);

    engine()->setEnableLiveSyncUpdate(true);
    ASSERT_EQ(engine()->monitoredPaths(), std::vector<std::string>{docs()});
    std::string target = doc("slow.mp4");
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(reportMovedPast(docs(), std::nullopt)) << "the new entry is seen";

    // Four pieces, each a little before the quiet time ends: four times that in all.
    const std::size_t pieces = 4, piece = bytes.size() / pieces + 1;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        support::advance(ZeltoMediaEngine::kFileChangeReportDelay - 1);
        EXPECT_FALSE(engine()->isScanning()) << "read while being written, at byte " << at;
        EXPECT_FALSE(engine()->itemForPath(target));
        auto before = engine()->fileChangeReportDate(docs());
        std::size_t n = std::min(piece, bytes.size() - at);
        ASSERT_EQ(::write(fd, bytes.data() + at, n), ssize_t(n));
        ASSERT_TRUE(reportMovedPast(docs(), before)) << "a write starts the wait over, at byte " << at;
    }
    support::advance(ZeltoMediaEngine::kFileChangeReportDelay - 1);
    EXPECT_FALSE(engine()->itemForPath(target));
    auto before = engine()->fileChangeReportDate(docs());
    ::close(fd);
    ASSERT_TRUE(reportMovedPast(docs(), before)) << "the close after writing starts the wait over";

    support::advance(ZeltoMediaEngine::kFileChangeReportDelay - 1);
    EXPECT_FALSE(engine()->isScanning());
    EXPECT_FALSE(engine()->itemForPath(target));
    support::advance(1.5);
    ASSERT_TRUE(support::runUntil(
        [&] { return !engine()->isScanning() && engine()->itemForPath(target) != nullptr; }, 30));
    auto item = engine()->itemForPath(target);
    EXPECT_EQ(item->size(), bytes.size());
    EXPECT_GT(item->internal()->duration(), 1.5) << "read whole";
    // The library's own reading writes nothing: no further update is asked for.
    support::spin();
    EXPECT_TRUE(engine()->pathUpdatesInLieu().empty());
}

TEST_F(FolderMonitor, ManyMediaFoldersShareOneChangeQueue) {
    constexpr int kFolders = 200;
    std::set<std::string> folders;
    for (int i = 0; i < kFolders; ++i) {
        std::string folder = doc("Many/F" + std::to_string(i));
        fs::create_directories(folder);
        folders.insert(folder);
    }
    engine()->setMediaFolders(folders);
    int queues = changeQueues();
    engine()->setEnableLiveSyncUpdate(true);
    EXPECT_EQ(engine()->monitoredPaths().size(), std::size_t(kFolders));
    EXPECT_EQ(changeQueues(), queues + 1);

    // Changes in two of them: each folder's own report.
    std::string first = doc("Many/F0"), last = doc("Many/F" + std::to_string(kFolders - 1));
    writeFile(last + "/a.mp3", 64);
    writeFile(first + "/b.mp3", 64);
    ASSERT_TRUE(support::runUntil([&] { return engine()->pathUpdatesInLieu().size() == 2; }));
    EXPECT_EQ(std::set<std::string>(engine()->pathUpdatesInLieu().begin(), engine()->pathUpdatesInLieu().end()),
              (std::set<std::string>{first, last}));
    support::advance(ZeltoMediaEngine::kFileChangeReportDelay + 1);
    ASSERT_TRUE(support::runUntil([&] {
        return !engine()->isScanning() && engine()->itemForPath(last + "/a.mp3") && engine()->itemForPath(first + "/b.mp3");
    }, 30));

    // A watched folder that goes is dropped; the others stay watched on the same queue.
    fs::remove_all(first);
    ASSERT_TRUE(support::runUntil([&] { return engine()->monitoredPaths().size() == std::size_t(kFolders - 1); }));
    writeFile(last + "/c.mp3", 64);
    ASSERT_TRUE(support::runUntil([&] { return engine()->fileChangeReportDate(last).has_value(); }));
    EXPECT_EQ(changeQueues(), queues + 1);

    engine()->setEnableLiveSyncUpdate(false);
    EXPECT_TRUE(engine()->monitoredPaths().empty());
    EXPECT_EQ(changeQueues(), queues);
}
