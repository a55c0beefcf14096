// An HLS filing killed with SIGKILL in a child process after its move list was
// written and some segments moved is completed by the replay at the next launch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/BPUtils.h"
#include "core/settings/MDSettings.h"
#include "downloads/logic/BPDownload.h"
#include "downloads/logic/BPDownloadManager.h"
#include "foundation/Container.h"
#include "foundation/DataIO.h"
#include "foundation/Strings.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "shell/ZQTabBarController+Filing.h"
#include "support/ChildProcess.h"
#include "support/RunLoopHelpers.h"
#include "support/TestHTTPServer.h"

using Filing = ZQTabBarControllerFiling;
namespace fs = std::filesystem;

namespace {

// The count is large so that the parent, which polls from another process, can catch the filing
// with some segments moved and others not.
constexpr int kSegments = 400;

// Bodies differ by index, "segment 7" for 7, so a filed segment can be told by its contents
// whatever its file name is.
std::string segmentBody(int i) { return "segment " + std::to_string(i); }

void setUpLibrary() {
    auto engine = ZeltoMediaEngine::sharedEngine();
    engine->setSupportedVideoExtensions({"mp4", "m3u8", "ts"});
    MDSettings::instance()->setAutoRenameOnDownload(0);
}

// The parent polls this before the child may have made the folder. With the error code a missing
// folder yields an empty iteration, and so false, instead of an exception.
bool hasMoveList() {
    std::error_code ec;
    for (auto& e : fs::directory_iterator(Filing::moveListFolder(), ec))
        if (ns::strings::hasSuffix(e.path().filename().string(), ".restore")) return true;
    return false;
}

// The child adds files while the parent counts, so both opening and stepping report through the
// error code; a range-for would throw when a step fails. A missing folder counts as 0.
std::size_t filesIn(const std::string& dir) {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
    return n;
}

} // namespace

// Runs only as the child of FilingKill.RelaunchCompletesAKilledHLSFiling.
TEST(FilingKillChild, Files) {
    // Both variables come from the parent's spawn call. In an ordinary run of the whole suite they
    // are unset and the test skips.
    const char* base = std::getenv("TROVANE_FILING_CHILD_CONTAINER");
    const char* url = std::getenv("TROVANE_FILING_CHILD_URL");
    if (!base || !url) GTEST_SKIP() << "run by FilingKill.RelaunchCompletesAKilledHLSFiling";
    // The child works in the parent's own container, so what it leaves behind at the kill is what
    // the parent replays.
    ASSERT_TRUE(ns::Container::setUp(base));
    setUpLibrary();
    // A plain object is enough as the observer. It has to be registered before the download is
    // queued, or a finish could go by with nobody filing it.
    auto controller = ns::make<ns::Object>();
    Filing::addObservers(controller);
    BPDownloadManager::instance()->queueDownload(url, "clip.m3u8", BPUtils::documentsFolder());
    // Runs until the parent kills it.
    support::runUntil([] { return false; }, 600);
    FAIL() << "not killed";
}

TEST(FilingKill, RelaunchCompletesAKilledHLSFiling) {
    support::TestHTTPServer server;
    std::string playlistText = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n";
    for (int i = 0; i < kSegments; ++i) {
        std::string name = "/seg" + std::to_string(i) + ".ts";
        server.serveBody(name, segmentBody(i), "video/mp2t");
        playlistText += "#EXTINF:1.0,\nseg" + std::to_string(i) + ".ts\n";
    }
    playlistText += "#EXT-X-ENDLIST\n";
    server.serveBody("/clip.m3u8", playlistText, "application/vnd.apple.mpegurl");

    // The child runs the test above as a separate process, because SIGKILL has to end the filing
    // without any cleanup running.
    pid_t pid = support::spawnTestChild("FilingKillChild.Files",
                                        {"TROVANE_FILING_CHILD_CONTAINER=" + ns::Container::baseDirectory(),
                                         "TROVANE_FILING_CHILD_URL=" + server.url("/clip.m3u8")});
    ASSERT_GE(pid, 0);
    std::string segmentsFolder = BPUtils::documentsFolder() + "/clip";
    // The list is written before the first move, so both together mean mid-filing.
    bool reached = support::runUntil([&] { return hasMoveList() && filesIn(segmentsFolder) > 0; }, 120);
    // The kill comes before the assertion on reached, so a child that never began filing is ended
    // too.
    bool killed = support::killChild(pid);
    ASSERT_TRUE(reached) << "the child did not start filing";
    ASSERT_TRUE(killed);
    // Checked again after the kill: the child kept running between the last poll and the signal
    // and could have finished its list.
    ASSERT_TRUE(hasMoveList());
    // The child is dead by now, so this count no longer changes.
    std::size_t movedBeforeKill = filesIn(segmentsFolder);
    EXPECT_LT(movedBeforeKill, std::size_t(kSegments)) << "the filing finished before the kill";

    // The relaunch over the same container.
    setUpLibrary();
    Filing::processForgottenFiles(nullptr);

    EXPECT_FALSE(hasMoveList());
    auto engine = ZeltoMediaEngine::sharedEngine();
    std::string playlist = BPUtils::documentsFolder() + "/clip.m3u8";
    EXPECT_TRUE(fs::exists(playlist));
    EXPECT_TRUE(engine->itemForPath(playlist));
    // Contents are compared rather than names; a lost or cut-off segment leaves its body out of
    // the set.
    std::set<std::string> bodies;
    for (auto& e : fs::directory_iterator(segmentsFolder)) {
        std::string path = e.path().string();
        // A segment moved just before the kill has no source left in the list.
        EXPECT_TRUE(engine->itemForPath(path)) << path << " is in place but not in the library";
        bodies.insert(ns::DataIO::readText(path).value_or(""));
    }
    std::set<std::string> expected;
    for (int i = 0; i < kSegments; ++i) expected.insert(segmentBody(i));
    EXPECT_EQ(bodies, expected);
    // Nothing left behind in the work folder.
    std::size_t leftSegments = 0;
    std::error_code ec;
    // The error code lets a work folder that is gone count as holding no segments.
    for (auto& e : fs::directory_iterator(BPDownload::unfinishedFolder(), ec))
        if (ns::strings::hasSuffix(e.path().filename().string(), ".ts")) ++leftSegments;
    EXPECT_EQ(leftSegments, 0u);
}
