// The queue: the simultaneous limit, oldest-first starts, notification order,
// settings, removal, restore and freeze, and the kill-and-restore of a big
// download in a child process.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <set>

#include "DownloadTestSupport.h"
#include "downloads/logic/BPM3U8Download.h"
#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/PropertyList.h"
#include "foundation/Singletons.h"
#include "foundation/UserDefaults.h"
#include "support/ChildProcess.h"
#include "support/RunLoopHelpers.h"
#include "support/TempDir.h"
#include "support/TestHTTPServer.h"
#include "uikit/AlertView.h"

using namespace dltest;
using support::TestHTTPServer;
using Response = support::TestHTTPResponse;

namespace {

// Holds each answer back until the test releases its path.
class Gate {
public:
    // Any answer still blocked in wait() is let go before the mutex and the condition variable are
    // destroyed.
    ~Gate() { openAll(); }
    // Blocks the thread that is answering the request. The condition is tested under the lock
    // before sleeping, so a path opened before its request arrives passes straight through.
    Response wait(const std::string& path) {
        std::unique_lock l(m_);
        cv_.wait(l, [&] { return all_ || open_.count(path); });
        return Response::text("body of " + path);
    }
    // Opened paths stay open. All waiters are woken because each waits for its own path, and
    // waking just one could pick a thread that has to go back to sleep.
    void open(const std::string& path) {
        std::lock_guard l(m_);
        open_.insert(path);
        cv_.notify_all();
    }
    // The flag is not taken back, so later requests pass as well.
    void openAll() {
        std::lock_guard l(m_);
        all_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::set<std::string> open_;
    bool all_ = false;
};

// The manager with a limit, and a server whose "/q/..." answers wait for the gate.
struct GatedQueue {
    // The members below are already built when this body runs. The route takes its own copy of the
    // shared pointer, so the gate lives as long as the handler does.
    explicit GatedQueue(std::int32_t limit) {
        server.routePrefix("/q/", [gate = gate](const support::TestHTTPRequest& r) { return gate->wait(r.path); });
        manager->setSimultaneousCount(limit);
    }
    // Before the server goes, so that no answer still waits.
    ~GatedQueue() { gate->openAll(); }
    // The declaration order is the order of construction: the services are installed before the
    // manager is first asked for. The gate comes before the server, so the server is destroyed
    // first.
    ns::Ref<RecordingServices> services = installServices();
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    TestHTTPServer server;
    ns::Ref<BPDownloadManager> manager = BPDownloadManager::instance();
};

// Gives positions in the order of queueing, which is the reverse of the manager's own newest-first
// list.
std::vector<int> activeIndexes(const std::vector<ns::Ref<BPDownload>>& queued) {
    std::vector<int> out;
    for (std::size_t i = 0; i < queued.size(); ++i)
        if (queued[i]->isActive()) out.push_back(int(i));
    return out;
}

} // namespace

TEST(DownloadQueue, TwelveDownloadsRespectTheLimitOldestFirst) {
    GatedQueue q(3);
    NotificationLog log;
    std::vector<ns::Ref<BPDownload>> queued; // oldest first
    for (int i = 0; i < 12; ++i)
        queued.push_back(q.manager->queueDownload(q.server.url("/q/" + std::to_string(i)), "f" + std::to_string(i) + ".txt"));
    // The first three start as they are queued, since the limit of three is not yet reached. The
    // other nine wait.
    EXPECT_EQ(activeIndexes(queued), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(q.manager->activeCount(), 3);
    EXPECT_EQ(q.manager->downloadAtIndex(0), queued[11]); // newest first
    EXPECT_EQ(q.manager->waitCount(), 9);

    // Each finish starts the oldest waiting one; the started notification of the
    // next comes before the finished one of the last.
    for (int done = 0; done < 12; ++done) {
        // Cleared in each round, so the log holds only what this one finish causes.
        log.clear();
        // Only this answer is released, so the downloads finish in a known order even though three
        // run at once.
        q.gate->open("/q/" + std::to_string(done));
        ASSERT_TRUE(runUntilSettled(queued[std::size_t(done)]));
        ASSERT_EQ(queued[std::size_t(done)]->status(), BPDownloadStatusFinished);
        std::vector<int> expected;
        // The active ones form a window of up to three behind the finished one: 1, 2, 3 after 0,
        // then 10 and 11 after 9, and none after 11.
        for (int j = done + 1; j < std::min(12, done + 4); ++j) expected.push_back(j);
        EXPECT_EQ(activeIndexes(queued), expected) << "after " << done;
        auto names = log.names();
        std::vector<std::string> want;
        // True up to done = 8, where number 11 is the last waiting one to be started. The count
        // drops to 2 when the finished one leaves and is back at 3 once the next has started.
        if (done + 3 < 12)
            // clearFinished, the next start (its own update), checkQueueAndRun, then the filing.
            want = {"DOWNLOAD_SIZE_DETECTED", "UPDATE_UI 2", "STARTED", "UPDATE_UI 3", "UPDATE_UI 3", "FINISHED",
                    "UPDATE_UI 3"};
        else {
            // With nobody left to start, the count only falls: 2 after number 9, 1 after 10, 0
            // after 11.
            std::string left = "UPDATE_UI " + std::to_string(11 - done);
            want = {"DOWNLOAD_SIZE_DETECTED", left, left, "FINISHED", left};
        }
        EXPECT_EQ(names, want) << "after " << done;
    }
    // A finished download leaves the list by itself, so nothing has to be cleared here.
    EXPECT_EQ(q.manager->count(), 0);
    // "Download complete" once, when nothing is left running.
    EXPECT_EQ(q.services->localNotifications, (std::vector<std::string>{"Download complete|View"}));
}

TEST(DownloadQueue, StopStartsTheOldestWaitingAndFinishedStateFileGoesAfterFiling) {
    GatedQueue q(1);
    auto a = q.manager->queueDownload(q.server.url("/q/a"), "a.txt");
    auto b = q.manager->queueDownload(q.server.url("/q/b"), "b.txt");
    auto c = q.manager->queueDownload(q.server.url("/q/c"), "c.txt");
    ASSERT_TRUE(a->isActive());
    NotificationLog log;
    // The freed place is filled from inside stop(), so b is active as soon as the call returns.
    a->stop();
    EXPECT_TRUE(b->isActive());
    EXPECT_EQ(c->status(), BPDownloadStatusWaiting);
    // The order is the other way round from a finish: the stop is announced before the next start,
    // while a finish is announced after it.
    EXPECT_EQ(log.names(false), (std::vector<std::string>{"STOPPED", "STARTED"}));

    // The observer of the finished notification (the shell) still finds the state
    // file and the temp file; the state file goes afterwards.
    bool stateFileAtFiling = false;
    std::string filePath;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        DOWNLOADMANAGER_FINISHED_SINGLE_DOWNLOAD, ns::Value(), [&](const ns::Notification& n) {
            // Both facts are taken inside the handler, because the state file is deleted once the
            // notification has returned.
            auto d = n.object.as<BPDownload>();
            stateFileAtFiling = ns::FileManager::defaultManager().fileExistsAtPath(d->restoreFilePath());
            filePath = n.userInfo["filePath"].asString();
        });
    q.gate->open("/q/b");
    ASSERT_TRUE(runUntilSettled(b));
    // Removed before c can finish, so the two captured values remain those of b.
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_TRUE(stateFileAtFiling);
    EXPECT_EQ(filePath, b->tmpFilePath());
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(b->restoreFilePath()));
    EXPECT_FALSE(q.manager->containsDownload(b.get()));
    // The finish of b has freed the only place, and c was the last one waiting.
    EXPECT_TRUE(c->isActive());

    // Removing a stopped entry deletes its temp and state files.
    q.manager->removeDownload(a);
    // Stopping left a in the list. Only the removal takes its files away.
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(a->tmpFilePath()));
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(a->restoreFilePath()));
    q.gate->openAll();
}

TEST(DownloadQueue, StartsThatFailAtOnceDoNotOverrunTheLimit) {
    GatedQueue q(1);
    // Takes the single place and holds it at the gate, so the entries queued next all have to
    // wait.
    auto blocker = q.manager->queueDownload(q.server.url("/q/b"), "b.bin");
    std::vector<ns::Ref<BPDownload>> queued;
    // The manager accepts this address into the queue. The error comes only when the download is
    // started.
    queued.push_back(q.manager->queueDownload("ftp://127.0.0.1/x", "bad.bin"));
    for (int i = 0; i < 3; ++i) queued.push_back(q.manager->queueDownload(q.server.url("/q/" + std::to_string(i)), "ok.bin"));
    // The failing start runs the queue from inside and fills the two free places.
    q.manager->setSimultaneousCount(3);
    EXPECT_EQ(queued[0]->status(), BPDownloadStatusError);
    EXPECT_EQ(q.manager->activeCount(), 3);
    EXPECT_TRUE(queued[1]->isActive());
    EXPECT_TRUE(queued[2]->isActive());
    EXPECT_EQ(queued[3]->status(), BPDownloadStatusWaiting);
    q.gate->openAll();
}

TEST(DownloadQueue, SettingsAreClampedToOneToTen) {
    struct Case {
        ns::Value stored;
        std::int32_t loaded;
    };
    // Values outside the range move to the nearer end, 7 is kept, and with nothing stored the
    // limit is 5.
    for (const auto& c : std::vector<Case>{{12, 10}, {0, 1}, {-3, 1}, {7, 7}, {ns::Value(), 5}}) {
        // The manager reads the setting when it is created, so each case needs a fresh one and
        // must store its value before the first instance() call.
        ns::Singletons::resetAll();
        ns::UserDefaults::standardUserDefaults()->setObject(c.stored, SETINGS_DOWNLOADING_SIMULTANEOUSCOUNT);
        EXPECT_EQ(BPDownloadManager::instance()->simultaneousCount(), c.loaded) << c.stored.description();
    }
    auto manager = BPDownloadManager::instance();
    manager->setSimultaneousCount(12);
    EXPECT_EQ(manager->simultaneousCount(), 10);
    manager->setSimultaneousCount(0);
    EXPECT_EQ(manager->simultaneousCount(), 1);
    // The setter stores the clamped value, so the settings hold 1 and not the 0 that was passed.
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults()->integerForKey(SETINGS_DOWNLOADING_SIMULTANEOUSCOUNT), 1);
}

TEST(DownloadQueue, QueueingPicksTheKindAndTheFolder) {
    installServices();
    auto manager = BPDownloadManager::instance();
    manager->setSimultaneousCount(1);
    // Takes the only place, so the entries below stay in the queue while their kind and folder are
    // looked at.
    auto blocker = manager->queueDownload("http://127.0.0.1:9/b", "b.bin");
    auto hls = manager->queueDownload("http://127.0.0.1:9/x.m3u8", "Show.M3U8");
    // The ordinary queueDownload chose this kind by itself; the call made for playlists was not
    // used.
    EXPECT_TRUE(ns::isKindOf<BPM3U8Download>(hls));
    auto plain = manager->queueDownload("http://127.0.0.1:9/p", "p.mp3");
    // Without a folder the download goes to the documents folder. In both cases the stored folder
    // ends in a slash, even when the caller gave none.
    EXPECT_EQ(*plain->saveDirectory(), ns::Container::documentsDirectory() + "/");
    auto music = manager->queueDownload("http://127.0.0.1:9/p", "p.mp3", "/some/Music");
    EXPECT_EQ(*music->saveDirectory(), "/some/Music/");
}

TEST(DownloadQueue, FreezeAndRestoreKeepOrderKindAndStatus) {
    GatedQueue q(1);
    std::vector<ns::Ref<BPDownload>> queued;
    // The names are deliberately not in alphabetical order. A restore that followed the file
    // listing and not the saved order would fail the comparison below.
    queued.push_back(q.manager->queueDownload(q.server.url("/q/0"), "zeta.bin"));
    queued.push_back(q.manager->queueM3U8Download(q.server.url("/q/1.m3u8"), "alpha.m3u8"));
    queued.push_back(q.manager->queueDownload(q.server.url("/q/2"), "mid.bin"));
    queued.push_back(q.manager->queueDownload(q.server.url("/q/3"), "beta.bin"));
    // Gives the list its third status: the first entry is active, this one stopped and the other
    // two waiting.
    queued[2]->stop();
    ASSERT_TRUE(queued[0]->isActive());
    std::vector<std::string> before;
    // Name, kind and status are joined into one string for each entry, so one comparison covers
    // all three together with the order.
    for (auto& d : q.manager->downloads()) before.push_back(d->fileName() + "/" + d->kind() + "/" + std::to_string(d->status()));

    // freeze() empties the list as well as saving it, which restore() depends on. The first one
    // queued was the active one, and it comes back at index 3 because the list is newest first.
    q.manager->freeze();
    EXPECT_EQ(q.manager->count(), 0);
    q.manager->restore();
    std::vector<std::string> after;
    for (auto& d : q.manager->downloads()) after.push_back(d->fileName() + "/" + d->kind() + "/" + std::to_string(d->status()));
    EXPECT_EQ(after, before);
    // The one saved as active resumed at once.
    EXPECT_TRUE(q.manager->downloadAtIndex(3)->isActive());
    // Restore does nothing while the list holds entries.
    q.manager->restore();
    EXPECT_EQ(q.manager->count(), 4);
    q.gate->openAll();
}

TEST(DownloadQueue, RestoreSetsDamagedStateFilesAsideAndReadsOldOnes) {
    installServices();
    // The folders are made by hand because the manager must not be created before the files are in
    // place.
    std::string restore = BPDownload::restoreFolder();
    ns::FileManager::defaultManager().createDirectoryAtPath(restore, true);
    ns::FileManager::defaultManager().createDirectoryAtPath(BPDownload::unfinishedFolder(), true);
    auto& fm = ns::FileManager::defaultManager();
    // The damaged files fail in different ways: this one is no property list, the next is cut off,
    // and the third is empty.
    fm.createFileAtPath(restore + "/garbage.plist", ns::Bytes{'x', 'y'});
    fm.createFileAtPath(restore + "/lost.mp4.plist", ns::Bytes{'<', 'p'});
    fm.createFileAtPath(restore + "/clip.m3u8.plist", ns::Bytes{});
    // A readable property list that lacks the address is treated as damaged too, since there would
    // be nothing to fetch.
    ns::PropertyList::writeFile(ns::Value::dict({{"status", 2}}), restore + "/nourl.plist",
                                ns::PropertyList::Format::XML);
    // The address is present here, but the temp path climbs out of the container, which is enough
    // for the file to be set aside.
    ns::PropertyList::writeFile(
        ns::Value::dict({{"URL", "http://127.0.0.1:9/e"}, {"status", 2}, {"tmpFilePath", "Documents/../../../etc/passwd"}}),
        restore + "/escape.plist", ns::PropertyList::Format::XML);
    // An older state file: absolute "/var/" paths, no order or kind keys.
    std::string container = ns::strings::lastPathComponent(ns::Container::homeDirectory());
    // These ten bytes are what the restored download later reports as its size so far, against the
    // total of 100 in its state file.
    fm.createFileAtPath(BPDownload::unfinishedFolder() + "/old.mp3", ns::Bytes(10, 'a'));
    // The temp path names the present container and the save folder a different one called OLD.
    // Both have to be mapped to where the container is now.
    ns::PropertyList::writeFile(
        ns::Value::dict({{"URL", "http://127.0.0.1:9/old.mp3"},
                         {"status", 2},
                         {"fileSize", 100},
                         {"tmpFilePath", "/var/mobile/Applications/" + container +
                                             "/Library/Private Documents/Downloads/Unfinished/old.mp3"},
                         {"saveDirectory", "/var/mobile/Applications/OLD/Documents/"}}),
        restore + "/old.mp3.plist", ns::PropertyList::Format::XML);
    // The partial file of a damaged state file, and segments an interrupted filing still has to move.
    std::string unfinished = BPDownload::unfinishedFolder();
    // The damaged entry has both a partial file and a folder named without the extension, and both
    // must move aside with it.
    fm.createFileAtPath(unfinished + "/lost.mp4", ns::Bytes(10, 'l'));
    fm.createDirectoryAtPath(unfinished + "/lost", true);
    fm.createFileAtPath(unfinished + "/lost/0.ts", ns::Bytes(10, 'l'));
    fm.createDirectoryAtPath(unfinished + "/clip", true);
    fm.createFileAtPath(unfinished + "/clip/0.ts", ns::Bytes(10, 'c'));
    // This folder belongs to no state file. It is named as a source in the list of moves written
    // next, and so has to stay where it is.
    fm.createDirectoryAtPath(unfinished + "/filing", true);
    fm.createFileAtPath(unfinished + "/filing/0.ts", ns::Bytes(10, 'f'));
    ns::PropertyList::writeFile(ns::Value::array({ns::Value::dict({{"from", "Library/Private Documents/Downloads/Unfinished/filing/0.ts"},
                                                                   {"to", "Documents/clip/0.ts"}})}),
                                restore + "/downloads_crash.restore", ns::PropertyList::Format::XML);
    auto manager = BPDownloadManager::instance();
    manager->restore();
    // Of the six state files only old.mp3 can be used.
    ASSERT_EQ(manager->count(), 1);
    // The damaged files are kept aside, and not read again.
    auto names = fm.contentsOfDirectoryAtPath(restore);
    // A folder listing comes in no promised order, so it is sorted before being compared.
    std::sort(names.begin(), names.end());
    // Only lost.mp4 and clip.m3u8 had partial data, so only they get a folder ending in .data. The
    // other damaged files just gain the suffix, which keeps a later restore from reading them
    // again.
    EXPECT_EQ(names, (std::vector<std::string>{"clip.m3u8.plist.corrupt", "clip.m3u8.plist.corrupt.data",
                                               "downloads_crash.restore", "escape.plist.corrupt", "garbage.plist.corrupt",
                                               "lost.mp4.plist.corrupt", "lost.mp4.plist.corrupt.data",
                                               "nourl.plist.corrupt", "old.mp3.plist"}));
    // What the damaged states had downloaded is kept beside them, not deleted.
    EXPECT_FALSE(fm.fileExistsAtPath(unfinished + "/lost.mp4"));
    EXPECT_FALSE(fm.fileExistsAtPath(unfinished + "/lost"));
    EXPECT_FALSE(fm.fileExistsAtPath(unfinished + "/clip"));
    EXPECT_EQ(readFile(restore + "/lost.mp4.plist.corrupt.data/lost.mp4"), std::string(10, 'l'));
    EXPECT_EQ(readFile(restore + "/clip.m3u8.plist.corrupt.data/clip/0.ts"), std::string(10, 'c'));
    // Each kept once.
    int keptLost = 0;
    // The path under an ordinary file cannot exist, so only a data folder can be counted. Exactly
    // one means the segments were not kept twice under different names.
    for (const auto& n : names)
        if (fm.fileExistsAtPath(restore + "/" + n + "/lost/0.ts")) ++keptLost;
    EXPECT_EQ(keptLost, 1);
    // The user is told which downloads were lost.
    auto alerts = ui::AlertView::visibleAlerts();
    // One alert covers all five lost downloads, so the user does not have to dismiss one for each.
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->title(), "Downloads lost");
    for (const char* lostName : {"lost.mp4", "clip.m3u8", "garbage", "nourl", "escape"})
        EXPECT_NE(alerts[0]->message().find(lostName), std::string::npos) << lostName;
    EXPECT_EQ(alerts[0]->message().find("old.mp3"), std::string::npos);
    EXPECT_TRUE(fm.fileExistsAtPath(unfinished + "/filing/0.ts"));
    EXPECT_TRUE(fm.fileExistsAtPath(unfinished + "/old.mp3"));
    auto d = manager->downloadAtIndex(0);
    EXPECT_EQ(d->tmpFilePath(), BPDownload::unfinishedFolder() + "/old.mp3");
    EXPECT_EQ(*d->saveDirectory(), ns::Container::documentsDirectory() + "/");
    // Taken from the ten bytes on disk and not from the fileSize of 100 in the state file.
    EXPECT_EQ(d->downloadedSize(), 10);
    EXPECT_EQ(d->fileName(), "old.mp3");
    // The old file's status of 2 is still read as stopped, so the download does not start by
    // itself.
    EXPECT_EQ(d->status(), BPDownloadStatusStopped);
}

TEST(DownloadQueue, RestoreHandsOverAFinishedDownloadThatWasNeverFiled) {
    installServices();
    auto manager = BPDownloadManager::instance();
    support::TempDir dir;
    TestHTTPServer server;
    server.serveBody("/f.txt", "finished body");
    auto d = manager->queueDownload(server.url("/f.txt"), "f.txt");
    // The process "dies" with the finished notification: nobody files the file.
    bool killedHere = false;
    // This observer only notes the notification and leaves the file alone, so the finished body
    // stays at its temp path for the restore to find.
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        DOWNLOADMANAGER_FINISHED_SINGLE_DOWNLOAD, ns::Value(), [&](const ns::Notification&) { killedHere = true; });
    ASSERT_TRUE(runUntilSettled(d));
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_TRUE(killedHere);
    // Simulate the kill before the state file went: write it again as it was.
    d->saveState();
    std::string tmp = d->tmpFilePath();
    // The reset discards the manager, and the new one starts with an empty list as restore()
    // requires. The services have to be installed anew for it.
    ns::Singletons::resetAll();
    installServices();
    NotificationLog log;
    std::string filed;
    // Registered before restore(), because the finished download is handed over during that call.
    // The observer is removed directly afterwards, with no run loop in between.
    token = ns::NotificationCenter::defaultCenter().addObserver(
        DOWNLOADMANAGER_FINISHED_SINGLE_DOWNLOAD, ns::Value(), [&](const ns::Notification& n) {
            // The file is read and then taken away, as a real filing would do, so nothing is left
            // at the temp path.
            filed = readFile(n.userInfo["filePath"].asString());
            ns::FileManager::defaultManager().removeItemAtPath(n.userInfo["filePath"].asString());
        });
    BPDownloadManager::instance()->restore();
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(filed, "finished body");
    // With neither a list entry nor a state file left, the next restore cannot hand the same file
    // over again.
    EXPECT_EQ(BPDownloadManager::instance()->count(), 0);
    EXPECT_TRUE(ns::FileManager::defaultManager().contentsOfDirectoryAtPath(BPDownload::restoreFolder()).empty());
}

// --- killed in a child process, resumed in this one ---

// Runs only as the child of KillAndRestoreResumesByteIdentical.
TEST(DownloadKill, Child) {
    // Both variables are set only by a parent test. An ordinary run of the whole suite finds them
    // missing and skips this one.
    const char* base = std::getenv("TROVANE_DL_CHILD_CONTAINER");
    const char* url = std::getenv("TROVANE_DL_CHILD_URL");
    if (!base || !url) GTEST_SKIP() << "run by DownloadQueue.KillAndRestoreResumesByteIdentical";
    // The child works in its parent's container, which lets the parent watch the partial file and
    // later restore from it. This must come before the manager is used.
    ASSERT_TRUE(ns::Container::setUp(base));
    installServices();
    // The file name has to stay big.bin, because the parents look for the temp file and the state
    // file under it.
    auto d = BPDownloadManager::instance()->queueDownload(url, "big.bin");
    // Runs until the parent kills it.
    support::runUntil([] { return false; }, 600);
    // Reached only if the whole 600 seconds pass without a kill.
    FAIL() << "not killed";
}

TEST(DownloadQueue, KillAndRestoreResumesByteIdentical) {
    installServices();
    support::TempDir dir;
    const std::int64_t size = bigTestBytes(200);
    const std::int64_t half = size / 2;
    std::string source = dir.file("big.bin");
    // The hash of the source is the measure for the joined file at the end.
    std::string sha = writePatternFile(source, size);
    TestHTTPServer server;
    // Atomic because the handler runs on the server's threads.
    std::atomic<bool> stallFirst{true};
    server.route("/big.bin", [&](const support::TestHTTPRequest&) {
        auto r = Response::file(source);
        r.honourRange = true;
        // exchange() returns true just once, so only the child's request stalls and the resume
        // runs through.
        if (stallFirst.exchange(false)) {
            // The answer pauses at half the file, so the child has a known amount on disk but
            // cannot finish before it is killed.
            r.stallAfterBytes = half;
            r.stallSeconds = 120;
        }
        return r;
    });

    // The child gets this process's container and the server's address through its environment.
    pid_t pid = support::spawnTestChild("DownloadKill.Child",
                                        {"TROVANE_DL_CHILD_CONTAINER=" + ns::Container::baseDirectory(),
                                         "TROVANE_DL_CHILD_URL=" + server.url("/big.bin")});
    ASSERT_GE(pid, 0);
    std::string tmp = BPDownload::unfinishedFolder() + "/big.bin";
    bool reached = support::runUntil(
        [&] {
            // Gives 0 while the file does not exist yet, so the polling can begin before the child
            // has written anything.
            auto s = ns::FileManager::defaultManager().attributesOfItemAtPath(tmp)[ns::FileSize].asInt(0);
            return s >= half;
        },
        120);
    // The kill comes before the assertions, so a test that fails here leaves no child running.
    bool killed = support::killChild(pid);
    ASSERT_TRUE(reached) << "the child did not get half the file";
    ASSERT_TRUE(killed);

    // The state file as the child left it.
    auto names = ns::FileManager::defaultManager().contentsOfDirectoryAtPath(BPDownload::restoreFolder());
    ASSERT_EQ(names, (std::vector<std::string>{"big.bin.plist"}));
    ns::Value state = ns::PropertyList::readFile(BPDownload::restoreFolder() + "/big.bin.plist");
    EXPECT_EQ(state["URL"].asString(), server.url("/big.bin"));
    // Both paths are stored relative to the container, so they stay valid if the container is
    // moved.
    EXPECT_EQ(state["tmpFilePath"].asString(), "Library/Private Documents/Downloads/Unfinished/big.bin");
    EXPECT_EQ(state["saveDirectory"].asString(), "Documents/");
    EXPECT_EQ(state["fileSize"].asInt(), size);
    // The kill left no chance to write another status. Saved as active, the download is resumed by
    // restore() without being asked.
    EXPECT_EQ(state["status"].asInt(), BPDownloadStatusActive);
    EXPECT_EQ(state["originalFileName"].asString(), "big.bin");

    std::string filePath;
    // Registered before restore(), which sets the download going again at once.
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        DOWNLOADMANAGER_FINISHED_SINGLE_DOWNLOAD, ns::Value(),
        [&](const ns::Notification& n) { filePath = n.userInfo["filePath"].asString(); });
    auto manager = BPDownloadManager::instance();
    manager->restore();
    ASSERT_EQ(manager->count(), 1);
    auto d = manager->downloadAtIndex(0);
    ASSERT_TRUE(runUntilSettled(d, 300));
    ns::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(d->status(), BPDownloadStatusFinished);
    auto requests = server.requestsFor("/big.bin");
    // One request came from the child and one from the resume, so the file was not started over.
    ASSERT_EQ(requests.size(), 2u);
    // The first six characters are "bytes=", and stoll stops at the closing dash. For
    // "bytes=1000-" this gives 1000.
    std::int64_t held = std::stoll(requests[1].header("Range").substr(6));
    // The child may have written more after the size was last read, so the resume point is at
    // least half, not exactly half.
    EXPECT_GE(held, half);
    EXPECT_EQ(requests[1].header("Range"), "bytes=" + std::to_string(held) + "-");
    EXPECT_EQ(filePath, tmp);
    // The hash covers the seam as well: a gap or an overlap where the two parts meet would change
    // it.
    EXPECT_EQ(sha1OfFile(tmp), sha);
}

TEST(DownloadQueue, AFileChangedBetweenAKillAndTheResumeEndsAsTheNewFile) {
    // The same size, so that only the validators tell the two versions apart.
    for (bool honourIfRange : {true, false}) {
        SCOPED_TRACE(honourIfRange ? "If-Range honoured" : "If-Range ignored");
        installServices();
        support::TempDir dir;
        // 4 << 20 is 4194304 bytes, so the first answer stalls after 2097152.
        const std::int64_t size = 4 << 20;
        const std::int64_t half = size / 2;
        std::string v1 = dir.file("v1.bin"), v2 = dir.file("v2.bin");
        writePatternFile(v1, size);
        std::string other(std::size_t(size), '\0');
        // The bytes begin 5, 18, 31 and repeat only after 253, so a piece placed at a wrong offset
        // would nearly always change the hash.
        for (std::size_t i = 0; i < other.size(); ++i) other[i] = char((i * 13 + 5) % 253);
        dir.write("v2.bin", other);
        std::string sha2 = sha1OfFile(v2);
        TestHTTPServer server;
        std::atomic<bool> stallFirst{true};
        std::atomic<bool> changed{false};
        server.route("/big.bin", [&](const support::TestHTTPRequest& req) {
            // The tag follows the file being served, as a server's validator does when the content
            // is replaced.
            std::string tag = changed ? "\"2\"" : "\"1\"";
            auto r = Response::file(changed ? v2 : v1);
            r.header("ETag", tag);
            // After the change the resume sends "1" while the tag is "2". A server that honours
            // If-Range then ignores the range and sends the new file whole. One that ignores the
            // header serves the range, which is the second half of the new file.
            r.honourRange = !honourIfRange || !req.hasHeader("If-Range") || req.header("If-Range") == tag;
            if (stallFirst.exchange(false)) {
                r.stallAfterBytes = half;
                r.stallSeconds = 120;
            }
            return r;
        });
        pid_t pid = support::spawnTestChild("DownloadKill.Child",
                                            {"TROVANE_DL_CHILD_CONTAINER=" + ns::Container::baseDirectory(),
                                             "TROVANE_DL_CHILD_URL=" + server.url("/big.bin")});
        ASSERT_GE(pid, 0);
        std::string tmp = BPDownload::unfinishedFolder() + "/big.bin";
        bool reached = support::runUntil(
            [&] { return ns::FileManager::defaultManager().attributesOfItemAtPath(tmp)[ns::FileSize].asInt(0) >= half; },
            120);
        bool killed = support::killChild(pid);
        ASSERT_TRUE(reached) << "the child did not get half the file";
        ASSERT_TRUE(killed);
        // The tag is saved with its quotes, exactly as the server sent it, because the resume has
        // to send it back unchanged.
        EXPECT_EQ(ns::PropertyList::readFile(BPDownload::restoreFolder() + "/big.bin.plist")["etag"].asString(), "\"1\"");

        // Switched only after the child is dead, so the first half on disk is certain to be the
        // old version.
        changed = true;
        std::string filePath;
        auto token = ns::NotificationCenter::defaultCenter().addObserver(
            DOWNLOADMANAGER_FINISHED_SINGLE_DOWNLOAD, ns::Value(),
            [&](const ns::Notification& n) { filePath = n.userInfo["filePath"].asString(); });
        auto manager = BPDownloadManager::instance();
        manager->restore();
        ASSERT_EQ(manager->count(), 1);
        auto d = manager->downloadAtIndex(0);
        ASSERT_TRUE(runUntilSettled(d, 300));
        ns::NotificationCenter::defaultCenter().removeObserver(token);
        EXPECT_EQ(d->status(), BPDownloadStatusFinished);
        auto requests = server.requestsFor("/big.bin");
        // Two requests suffice when the answer to the resume is already the whole new file. When a
        // range of it comes back instead, that part cannot follow the old half, and a third
        // request fetches the file again.
        ASSERT_EQ(requests.size(), honourIfRange ? 2u : 3u);
        EXPECT_EQ(requests[1].header("If-Range"), "\"1\"");
        EXPECT_EQ(filePath, tmp);
        // Both versions have the same length, so only the hash can reveal an old first half joined
        // to a new second half.
        EXPECT_EQ(sha1OfFile(tmp), sha2);
        // The next round calls restore() again, and that does nothing while the list holds
        // entries.
        manager->clearAllDownloads();
        // The shell would have filed it; the next round's child starts afresh.
        ns::FileManager::defaultManager().removeItemAtPath(tmp);
    }
}
