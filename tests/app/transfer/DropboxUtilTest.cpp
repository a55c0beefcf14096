// The Dropbox transfer engine against a fake of the service on 127.0.0.1: real
// HTTP, real files in Documents and in the fake's tree.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <fstream>
#include <sstream>

#include "FakeDropbox.h"
#include "LibraryFixtures.h"
#include "core/DReachability.h"
#include "foundation/Container.h"
#include "foundation/Strings.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/ZeltoMediaEngine+Playlists.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaPlaylist.h"
#include "support/PatternFile.h"
#include "support/RunLoopHelpers.h"
#include "transfer/dropbox/DropboxUtil.h"
#include "transfer/dropbox/PlaylistUtil.h"
#include "uikit/AlertView.h"
#include "uikit/testing/Testing.h"

namespace fs = std::filesystem;
using fixtures::FakeDropbox;

namespace {

// A file that cannot be opened gives an empty string, not a failure, so a comparison with expected
// text also catches a missing file. Binary mode keeps the bytes as they are on disk.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Records every message as a line, with the values the cases look at.
class Recorder : public ns::Object, public DropboxProgressDelegate {
public:
    // Lines are kept in order of arrival with a fixed wording, for example "mkdir " plus a path.
    // The cases match whole lines, so changing a wording here means changing the expectations too.
    std::vector<std::string> events;
    // Null both before a listing arrives and after one that failed. metadataLoaded tells the two
    // apart, which is why waits look at the flag and not at this pointer.
    ns::Ref<DropboxMetadata> metadata;
    bool metadataLoaded = false;
    // Empty before the answer and also when the answer carries no list, so listDone is the flag to
    // wait on.
    std::optional<DropboxEntries> list;
    bool listDone = false;
    bool transferDone = false;
    // Shared by the transfer and delete callbacks and not reset by either. A case that starts a
    // second operation makes a new Recorder, so an earlier error or a flag already set cannot
    // satisfy its checks.
    std::optional<ns::Error> error;
    std::int64_t freeBytes = 0, required = 0;
    bool spaceDone = false;
    bool deleteDone = false;
    std::vector<std::string> completed;
    // Optional hook, run after the event and the path have been recorded, so it can already see
    // both.
    std::function<void(const std::string&)> onComplete;

    void dropboxMetadataDidLoad(const ns::Ref<DropboxMetadata>& m) override {
        metadata = m;
        metadataLoaded = true;
        events.push_back(m ? "loaded " + m->path() : "loaded nil");
    }
    // Runs inside the callback, before control returns to the engine. A case can use it to change
    // the service's tree between the announcement of a file and what the engine does next.
    std::function<void(const std::string&)> onBegun;
    void dropboxFileTransferBegun(const std::string& p) override {
        events.push_back("begun " + p);
        if (onBegun) onBegun(p);
    }
    void dropboxFileTransferComplete(const std::string& p) override {
        events.push_back("complete " + p);
        completed.push_back(p);
        if (onComplete) onComplete(p);
    }
    // A null error means success and records "done". Otherwise the error is copied, because the
    // pointer is only looked at during the call, and the line carries its code, as in "failed
    // 503".
    void dropboxTransferCompleteWithError(const ns::Error* e) override {
        transferDone = true;
        if (e) error = *e;
        events.push_back(e ? "failed " + std::to_string(e->code()) : "done");
    }
    // A deletion without a path is recorded as "deleted nil", so the absence can be checked like
    // any other event.
    void dropboxFile(const std::optional<std::string>& p, const ns::Error* e) override {
        deleteDone = true;
        if (e) error = *e;
        events.push_back("deleted " + p.value_or("nil"));
    }
    void dropboxCreateLocalFolder(const std::string& p) override { events.push_back("mkdir " + p); }
    void dropboxUploadFolderBegun(const std::string& p) override { events.push_back("folder begun " + p); }
    void dropboxUploadFolderComplete(const std::string& p) override { events.push_back("folder complete " + p); }
    void dropboxRequestListBegun() override { events.push_back("list begun"); }
    void dropboxRequestListComplete(const std::optional<DropboxEntries>& l) override {
        list = l;
        listDone = true;
        events.push_back(l ? "list " + std::to_string(l->size()) : "list nil");
    }
    void dropboxRequestSpaceRequiredBegun() override { events.push_back("space begun"); }
    // Leaves no event line; a case has to wait on spaceDone and read the two numbers. The flag is
    // set last, once both are stored.
    void dropboxRequestSpaceRequiredComplete(std::int64_t f, std::int64_t r) override {
        freeBytes = f;
        required = r;
        spaceDone = true;
    }
    void dropboxNeedReauthenticate() override { events.push_back("reauthenticate"); }

    // Compares whole lines, not parts of them: "complete /here.mp3" does not match a line that
    // holds the full local path of the same file.
    bool has(const std::string& e) const { return std::find(events.begin(), events.end(), e) != events.end(); }
};

// Gives each case its own fake service and recorder. The usual course is to fill the fake's tree
// and Documents, start an operation with delegate(), wait for a flag of the recorder, and then
// compare files, events and the requests the fake has seen.
class DropboxUtilTest : public ::testing::Test {
protected:
    // Reachability is reached through a shared instance, so it is set to WiFi here for each case
    // instead of relying on what an earlier one left. The new recorder starts with all flags
    // false, which the waits depend on.
    void SetUp() override {
        DReachability::instance()->reachabilityChanged(net::ReachableViaWiFi);
        fake.install();
        recorder = ns::make<Recorder>();
    }
    // The delegate is a weak reference, so the fixture's Ref is what keeps the recorder alive.
    // Cases with further recorders must likewise hold them in a named Ref until the wait is over.
    DropboxUtil::Delegate delegate() { return ns::Weak<DropboxProgressDelegate>(recorder); }
    static bool waitFor(const std::function<bool()>& cond) { return fixtures::waitFor(cond); }
    // Plain concatenation: rel has to begin with a slash.
    std::string docs(const std::string& rel) { return DropboxUtil::documentsPath() + rel; }
    // Takes the last of the visible alerts and gives an empty string when there is none, so it can
    // be called without checking first.
    std::string alertMessage() {
        auto alerts = ui::AlertView::visibleAlerts();
        return alerts.empty() ? "" : alerts.back()->message();
    }
    // Turns the asynchronous listing into a plain call by waiting with a recorder of its own,
    // which leaves the events of the fixture's recorder untouched. A listing that ends with null
    // metadata gives an empty list and does not fail the case by itself.
    DropboxEntries listFolder(const std::string& path) {
        auto r = ns::make<Recorder>();
        DropboxUtil::updateFolder(path, ns::Weak<DropboxProgressDelegate>(r));
        EXPECT_TRUE(waitFor([&] { return r->metadataLoaded; }));
        return r->metadata ? r->metadata->contents() : DropboxEntries{};
    }

    // Declared before the recorder, so it is destroyed after it: members go in reverse order.
    FakeDropbox fake;
    ns::Ref<Recorder> recorder;
};

} // namespace

TEST_F(DropboxUtilTest, BrowsesAFolderAcrossPagesOfTheListing) {
    fake.put("/Files/b.mp3", "bbb");
    fake.put("/Files/a.mp3", "a");
    fake.makeFolder("/Files/Movies");
    // With two entries a page, the three entries need a first page and one continuation, which is
    // what the request count below checks.
    fake.setPageSize(2);
    DropboxUtil::updateFolder("/Files", delegate());
    ASSERT_TRUE(waitFor([&] { return recorder->metadataLoaded; }));
    ASSERT_TRUE(recorder->metadata);
    EXPECT_TRUE(recorder->metadata->isDirectory());
    std::vector<std::string> paths;
    // The trailing slash marks folders, so one comparison covers order, path and kind. The
    // expected order is folders first and then files by name, though b.mp3 was put before a.mp3.
    for (auto& e : recorder->metadata->contents()) paths.push_back(e->path() + (e->isDirectory() ? "/" : ""));
    EXPECT_EQ(paths, (std::vector<std::string>{"/Files/Movies/", "/Files/a.mp3", "/Files/b.mp3"}));
    EXPECT_EQ(recorder->metadata->contents()[2]->totalBytes(), 3);
    EXPECT_FALSE(recorder->metadata->contents()[2]->rev().empty());
    EXPECT_EQ(fake.requestsFor("/2/files/list_folder/continue").size(), 1u);
    EXPECT_EQ(fake.requestsFor("/2/files/list_folder")[0].header("Authorization"),
              std::string("Bearer ") + FakeDropbox::kToken);
    // Once the listing has been delivered, no operation counts as current any more.
    EXPECT_FALSE(DropboxUtil::workedUtil());
}

TEST_F(DropboxUtilTest, MissingRootFoldersListEmptyAndOtherMissingFoldersSayNotFound) {
    // The fake has no such folder. For this root it must look like an empty directory, with no
    // alert, as the user may simply not have uploaded a playlist yet.
    DropboxUtil::updateFolder("/Playlists", delegate());
    ASSERT_TRUE(waitFor([&] { return recorder->metadataLoaded; }));
    ASSERT_TRUE(recorder->metadata);
    EXPECT_TRUE(recorder->metadata->isDirectory());
    EXPECT_TRUE(recorder->metadata->contents().empty());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());

    // A new recorder is needed because metadataLoaded of the first is already true and the wait
    // would return at once.
    auto other = ns::make<Recorder>();
    DropboxUtil::updateFolder("/Elsewhere", ns::Weak<DropboxProgressDelegate>(other));
    ASSERT_TRUE(waitFor([&] { return other->metadataLoaded; }));
    EXPECT_FALSE(other->metadata);
    EXPECT_EQ(alertMessage(), "Path '/Elsewhere' not found");
}

TEST_F(DropboxUtilTest, DownloadsFilesAndFoldersIntoDocumentsDecodingNames) {
    // "%3A" is the escaped colon, so the local file must be called "a:b.mp3".
    fake.put("/Files/a%3Ab.mp3", "colon");
    fake.put("/Files/Movies/Clips/c.mp4", std::string(5000, 'c'));
    fake.put("/Files/Movies/d.mp4", "ddd");
    // Shares the beginning "/Movies" with the folder being downloaded. It would be hit if paths
    // were matched by bare prefix and not by whole path components.
    std::ofstream(docs("/Movies-old.txt")) << "keep";
    auto entries = listFolder("/Files");
    DropboxUtil::downloadFiles(entries, delegate());
    ASSERT_TRUE(waitFor([&] { return recorder->transferDone; }));
    // The message is evaluated only when the expectation fails, and then the optional holds an
    // error, so dereferencing it here is valid. The same pattern is used in other cases.
    EXPECT_FALSE(recorder->error) << recorder->error->description();
    EXPECT_EQ(readFile(docs("/a:b.mp3")), "colon");
    EXPECT_EQ(readFile(docs("/Movies/Clips/c.mp4")), std::string(5000, 'c'));
    EXPECT_EQ(readFile(docs("/Movies/d.mp4")), "ddd");
    EXPECT_EQ(readFile(docs("/Movies-old.txt")), "keep");
    EXPECT_TRUE(recorder->has("mkdir " + docs("/Movies")));
    // For a file that was really downloaded, the event names the full local path, not the remote
    // one.
    EXPECT_TRUE(recorder->has("complete " + docs("/Movies/Clips/c.mp4")));
    // No part file is left behind.
    for (auto& e : fs::directory_iterator(ns::Container::temporaryDirectory()))
        EXPECT_EQ(e.path().extension(), "") << e.path();
}

TEST_F(DropboxUtilTest, AFailedDownloadKeepsTheLocalCopy) {
    fake.put("/Files/song.mp3", "new content");
    std::ofstream(docs("/song.mp3")) << "old content";
    auto entries = listFolder("/Files");
    // Set after the listing and bound to the download endpoint, so the entries arrive normally and
    // the failure strikes the transfer of the content.
    fake.failNext("/2/files/download", 503, "Service Unavailable");
    DropboxUtil::downloadFiles(entries, delegate());
    ASSERT_TRUE(waitFor([&] { return recorder->transferDone; }));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code(), 503);
    EXPECT_EQ(DropboxUtil::errorMessage(*recorder->error), "Server error");
    // The old text must survive whole: the local file may be replaced only once the new content
    // has arrived.
    EXPECT_EQ(readFile(docs("/song.mp3")), "old content");
}

TEST_F(DropboxUtilTest, NoOverwriteSkipsExistingFilesBothWays) {
    ns::UserDefaults::standardUserDefaults()->setBool(true, DROPBOXNOOVERWRITEEXISTINGFILES);
    fake.put("/Files/here.mp3", "remote");
    std::ofstream(docs("/here.mp3")) << "local";
    DropboxUtil::downloadFiles(listFolder("/Files"), delegate());
    ASSERT_TRUE(waitFor([&] { return recorder->transferDone; }));
    EXPECT_EQ(readFile(docs("/here.mp3")), "local");
    // A skipped file is still reported as complete, so progress can move on, but under its path
    // relative to the root and not the full local path.
    EXPECT_TRUE(recorder->has("complete /here.mp3"));

    auto up = ns::make<Recorder>();
    DropboxUtil::uploadFiles({docs("/here.mp3")}, ns::Weak<DropboxProgressDelegate>(up));
    ASSERT_TRUE(waitFor([&] { return up->transferDone; }));
    EXPECT_EQ(fake.content("/Files/here.mp3"), "remote");
    // The unchanged remote content shows the result; the missing request shows that nothing was
    // sent at all.
    EXPECT_TRUE(fake.requestsFor("/2/files/upload").empty());
}

TEST_F(DropboxUtilTest, UploadsASingleFileAndReplacesARemoteOneByItsRevision) {
    fs::create_directories(docs("/Music"));
    // ":" and "?" are escaped in the remote name as "%3A" and "%3F", while the space stays a
    // space.
    std::ofstream(docs("/Music/Live: 1?.mp3")) << "first";
    // Both the folder and the file inside it are passed. The folder must be created once, and the
    // file sent once, which the request counts below confirm.
    DropboxUtil::uploadFiles({docs("/Music"), docs("/Music/Live: 1?.mp3")}, delegate());
    ASSERT_TRUE(waitFor([&] { return recorder->transferDone; }));
    EXPECT_FALSE(recorder->error) << recorder->error->description();
    EXPECT_EQ(fake.content("/Files/Music/Live%3A 1%3F.mp3"), "first");
    EXPECT_TRUE(recorder->has("folder begun /Music"));
    EXPECT_TRUE(recorder->has("complete /Files/Music/Live%3A 1%3F.mp3"));
    EXPECT_TRUE(fake.requestsFor("/2/files/create_folder_v2").size() == 1);

    // Read before the second upload, since it is compared with the revision which that upload
    // names as the one it replaces.
    std::string rev = fake.rev("/Files/Music/Live%3A 1%3F.mp3");
    std::ofstream(docs("/Music/Live: 1?.mp3"), std::ios::trunc) << "second, longer";
    auto again = ns::make<Recorder>();
    // The folder is not passed this time; the remote one from the first upload is already there.
    DropboxUtil::uploadFiles({docs("/Music/Live: 1?.mp3")}, ns::Weak<DropboxProgressDelegate>(again));
    ASSERT_TRUE(waitFor([&] { return again->transferDone; }));
    EXPECT_FALSE(again->error);
    EXPECT_EQ(fake.content("/Files/Music/Live%3A 1%3F.mp3"), "second, longer");
    auto uploads = fake.requestsFor("/2/files/upload");
    ASSERT_EQ(uploads.size(), 2u);
    // Index 1 is the second upload. Its argument header must carry the earlier revision, which
    // ties the overwrite to the copy that was seen.
    EXPECT_NE(uploads[1].header("Dropbox-API-Arg").find(rev), std::string::npos);
}

TEST_F(DropboxUtilTest, AnEmptyFolderIsCreatedAndAFileWhoseRemoteCounterpartIsAFolderIsNotSent) {
    fs::create_directories(docs("/Empty"));
    std::ofstream(docs("/clash.mp3")) << "x";
    // A folder that bears the file's name. Sending the file would need that folder replaced, so
    // the file is passed over.
    fake.makeFolder("/Files/clash.mp3");
    DropboxUtil::uploadFiles({docs("/Empty"), docs("/clash.mp3")}, delegate());
    ASSERT_TRUE(waitFor([&] { return recorder->transferDone; }));
    EXPECT_FALSE(recorder->error);
    EXPECT_TRUE(fake.isFolder("/Files/Empty"));
    EXPECT_TRUE(fake.isFolder("/Files/clash.mp3"));
    // Skipping counts as completion and not as an error, and the event uses the path relative to
    // the root, as with files skipped by the no-overwrite setting.
    EXPECT_TRUE(recorder->has("complete /clash.mp3"));
    EXPECT_TRUE(fake.requestsFor("/2/files/upload").empty());
}

TEST_F(DropboxUtilTest, ALargeFileGoesInChunksResendingAFailedChunk) {
    std::string path = docs("/big.bin");
    // Exactly the threshold size, so this also pins the boundary: a file of kChunkedUploadSize
    // bytes already goes through an upload session.
    std::string sha = support::writePatternFile(path, DropboxUtil::kChunkedUploadSize);
    fake.put("/Files/big.bin", "older");
    std::string rev = fake.rev("/Files/big.bin");
    // Three failures in a row are the most a chunk may have and still get through; the case after
    // this one uses four.
    fake.failNext("/2/files/upload_session/append_v2", 500, "oops", 3);
    DropboxUtil::uploadFiles({path}, delegate());
    ASSERT_TRUE(waitFor([&] { return recorder->transferDone; }));
    EXPECT_FALSE(recorder->error) << recorder->error->description();
    EXPECT_EQ(fs::file_size(fake.diskPath("/Files/big.bin")), std::uintmax_t(DropboxUtil::kChunkedUploadSize));
    // Comparing the whole content, and not just the size, shows that the resent chunk was neither
    // doubled nor put at a wrong offset.
    EXPECT_EQ(fake.content("/Files/big.bin"), readFile(path));
    EXPECT_TRUE(fake.requestsFor("/2/files/upload").empty());
    EXPECT_EQ(fake.requestsFor("/2/files/upload_session/start").size(), 1u);
    // 50 chunks: one start, 49 appends and the three resends.
    EXPECT_EQ(fake.requestsFor("/2/files/upload_session/append_v2").size(), 52u);
    auto finish = fake.requestsFor("/2/files/upload_session/finish");
    ASSERT_EQ(finish.size(), 1u);
    // The revision of the file being replaced goes with the finish request, the step that turns
    // the session into a file.
    EXPECT_NE(finish[0].header("Dropbox-API-Arg").find(rev), std::string::npos);
}

TEST_F(DropboxUtilTest, TheFourthFailureOfAChunkInARowEndsTheUpload) {
    std::string path = docs("/big.bin");
    support::writePatternFile(path, DropboxUtil::kChunkedUploadSize);
    // One failure more than is tolerated: the first attempt and three resends all fail, so four
    // append requests are expected and then the error of the last one.
    fake.failNext("/2/files/upload_session/append_v2", 500, "oops", 4);
    DropboxUtil::uploadFiles({path}, delegate());
    ASSERT_TRUE(waitFor([&] { return recorder->transferDone; }));
    ASSERT_TRUE(recorder->error);
    EXPECT_EQ(recorder->error->code(), 500);
    // A session that is not finished leaves no file behind on the service.
    EXPECT_FALSE(fake.exists("/Files/big.bin"));
    EXPECT_EQ(fake.requestsFor("/2/files/upload_session/append_v2").size(), 4u);
}

TEST_F(DropboxUtilTest, ServiceErrorsAreReportedWithClearTexts) {
    // Each row makes one endpoint used by an upload give a bad answer. The rows differ in how the
    // text is built: failures of the upload request itself may start with the remote path, while
    // those of the metadata and space requests do not. The dots that end the service's summary are
    // cut off.
    struct Case {
        std::string endpoint;
        int status;
        std::string body;
        // Normally the HTTP status. When the status is 200 but the body cannot be used, it is
        // kInvalidResponse, so a successful status does not hide a broken answer.
        std::int64_t code;
        std::string message;
    } cases[] = {
        {"/2/files/upload", 409, R"({"error_summary": "path/insufficient_space/..", "error": {}})", 409,
         "/Files/a.mp3\npath/insufficient_space/"},
        {"/2/files/upload", 507, "{}", 507,
         "Dropbox was unable to complete this action because of a storage quota limit"},
        {"/2/files/upload", 200, "{not json", DropboxRestClient::kInvalidResponse,
         "/Files/a.mp3\nThe server's answer could not be read"},
        {"/2/files/get_metadata", 502, "<html>bad gateway</html>", 502, "Server error"},
        {"/2/users/get_space_usage", 200, R"({"used": "lots"})", DropboxRestClient::kInvalidResponse,
         "The server's answer could not be read"},
    };
    std::ofstream(docs("/a.mp3")) << "data";
    // The rounds share one local file and one fake. They stay independent because no round leaves
    // a remote file, each has its own recorder, and open alerts are dismissed at the end.
    for (auto& c : cases) {
        SCOPED_TRACE(c.endpoint + " " + std::to_string(c.status));
        auto r = ns::make<Recorder>();
        fake.failNext(c.endpoint, c.status, c.body);
        DropboxUtil::uploadFiles({docs("/a.mp3")}, ns::Weak<DropboxProgressDelegate>(r));
        ASSERT_TRUE(waitFor([&] { return r->transferDone; }));
        ASSERT_TRUE(r->error);
        EXPECT_EQ(r->error->code(), c.code);
        EXPECT_EQ(DropboxUtil::errorMessage(*r->error), c.message);
        EXPECT_FALSE(fake.exists("/Files/a.mp3"));
        EXPECT_EQ(readFile(docs("/a.mp3")), "data");
        while (!ui::AlertView::visibleAlerts().empty()) ui::testing::tap("OK");
    }
}

TEST_F(DropboxUtilTest, ARefusedTokenAsksToReauthenticate) {
    // A token the fake does not accept: the session counts as linked, and the refusal comes from
    // the service.
    DropboxSession::sharedSession()->linkWithAccessToken("revoked");
    DropboxUtil::updateFolder("/Files", delegate());
    ASSERT_TRUE(waitFor([&] { return recorder->metadataLoaded; }));
    EXPECT_FALSE(recorder->metadata);
    EXPECT_TRUE(recorder->has("reauthenticate"));
    EXPECT_EQ(alertMessage(), "Access token revoked or expired. Need re-authenticate.");

    // The second situation has no account linked at all. The delegate gets the same request to
    // reauthenticate, and the operation still reports its end, with no path, so a waiting caller
    // is released.
    DropboxSession::sharedSession()->unlinkAll();
    EXPECT_FALSE(DropboxSession::sharedSession()->isLinked());
    auto r = ns::make<Recorder>();
    DropboxUtil::deleteDropboxPath("/Files/x", ns::Weak<DropboxProgressDelegate>(r));
    ASSERT_TRUE(waitFor([&] { return r->deleteDone; }));
    EXPECT_TRUE(r->has("reauthenticate"));
    EXPECT_TRUE(r->has("deleted nil"));
}

TEST_F(DropboxUtilTest, StoppingATransferSilencesItAndKeepsTheLocalFiles) {
    // Two files, so that there is a moment when one is complete and the transfer as a whole is
    // not.
    fake.put("/Files/one.mp3", std::string(100000, '1'));
    fake.put("/Files/two.mp3", "2");
    auto entries = listFolder("/Files");
    DropboxUtil::downloadFiles(entries, delegate());
    ASSERT_TRUE(waitFor([&] { return !recorder->completed.empty(); }));
    // Checks that the transfer is still under way; stopping a finished one would prove nothing.
    ASSERT_TRUE(DropboxUtil::workedUtil());
    DropboxUtil::stopCurrentTransfer();
    // Taken after the stop. The pauses that follow give late callbacks time to arrive, and any of
    // them would make the lists differ.
    auto seen = recorder->events;
    support::runFor(0.3);
    support::advance(1);
    EXPECT_EQ(recorder->events, seen);
    EXPECT_FALSE(DropboxUtil::workedUtil());
    // What had been completed stays in Documents, and the file that was still to come does not
    // appear.
    EXPECT_TRUE(fs::exists(docs("/one.mp3")));
    EXPECT_FALSE(fs::exists(docs("/two.mp3")));
}

TEST_F(DropboxUtilTest, TheSpaceNeededCountsWhatReplacedFilesFreeAndTheListingFindsNestedFiles) {
    // 10000 in total with 4000 used leaves the 6000 free bytes expected below.
    fake.setQuota(10000, 4000);
    fake.put("/Files/old.mp3", std::string(300, 'o'));
    std::ofstream(docs("/old.mp3")) << std::string(1000, 'n');
    std::ofstream(docs("/new.mp3")) << std::string(500, 'n');
    DropboxUtil::requestSpaceRequired({docs("/old.mp3"), docs("/new.mp3")}, delegate());
    ASSERT_TRUE(waitFor([&] { return recorder->spaceDone; }));
    EXPECT_EQ(recorder->freeBytes, 6000);
    // The two local files need 1000 + 500 bytes, and replacing the remote old.mp3 gives back its
    // 300, so 1200 are required.
    EXPECT_EQ(recorder->required, 1500 - 300);

    fake.put("/Files/A/B/deep.mp3", "d");
    fake.put("/Files/A/top.mp3", "t");
    auto r = ns::make<Recorder>();
    DropboxUtil::listAllFiles(listFolder("/Files"), ns::Weak<DropboxProgressDelegate>(r));
    ASSERT_TRUE(waitFor([&] { return r->listDone; }));
    ASSERT_TRUE(r->list);
    // A set, because the order of the listing is not part of what is checked. Folders A and B are
    // absent from it: the listing holds files only.
    std::set<std::string> found;
    for (auto& e : *r->list) found.insert(e->path());
    EXPECT_EQ(found, (std::set<std::string>{"/Files/old.mp3", "/Files/A/B/deep.mp3", "/Files/A/top.mp3"}));
}

TEST_F(DropboxUtilTest, APlaylistTravelsThroughTheExchangeFileBothWays) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto a = fixtures::makeItem({"Trip/a.mp3"});
    auto b = fixtures::makeItem({"b.mp3"});
    auto playlist = ZeltoMediaEnginePlaylists::emptyPlaylist(*engine);
    // The slash in the title has to be escaped in the file name, or it would be read as a folder;
    // it must come back as a slash on import.
    playlist->setTitle("Road/Trip");
    playlist->setContentType(ZeltoMediaPlaylistContentAudio);
    playlist->addItems({a, b});
    engine->save();

    // The exchange folder is created first, so that the file can be written into it.
    fs::create_directories(DropboxUtil::playlistFolder());
    std::string exchange = DropboxUtil::playlistFolder() + "/" + PlaylistUtil::fileNameForPlaylist(*playlist);
    ASSERT_TRUE(PlaylistUtil::writePlaylist(playlist, exchange));
    auto paths = PlaylistUtil::uploadablePaths(playlist);
    // The exchange file goes in the same list as the media files. The upload sorts them by
    // location: media end up under /Files and the list under /Playlists.
    paths.push_back(exchange);
    DropboxUtil::uploadPlaylists(paths, delegate());
    ASSERT_TRUE(waitFor([&] { return recorder->transferDone; }));
    ASSERT_FALSE(recorder->error) << recorder->error->description();
    EXPECT_TRUE(fake.exists("/Files/Trip/a.mp3"));
    EXPECT_TRUE(fake.exists("/Files/b.mp3"));
    EXPECT_TRUE(fake.exists("/Playlists/Road%2FTrip.audioplist"));
    // After a successful upload the local exchange folder is gone, so the copy found there later
    // can only come from the download.
    EXPECT_FALSE(fs::exists(DropboxUtil::playlistFolder()));

    // On a fresh device: the files go, the list names them, the download brings them back.
    fs::remove(docs("/Trip/a.mp3"));
    fs::remove(docs("/b.mp3"));
    auto remote = listFolder("/Playlists");
    ASSERT_EQ(remote.size(), 1u);
    auto lister = ns::make<Recorder>();
    // Given the entries of playlist files, this delivers the entries of the media files those
    // playlists name.
    DropboxUtil::listPlaylistsFiles(remote, ns::Weak<DropboxProgressDelegate>(lister));
    ASSERT_TRUE(waitFor([&] { return lister->listDone; }));
    ASSERT_TRUE(lister->list);
    std::set<std::string> named;
    for (auto& e : *lister->list) named.insert(e->path());
    EXPECT_EQ(named, (std::set<std::string>{"/Files/Trip/a.mp3", "/Files/b.mp3"}));

    auto down = ns::make<Recorder>();
    ns::Ref<ZeltoMediaPlaylist> imported;
    // Adds each arriving media file to the library at once, so that the import at the end can find
    // the items by their paths. The exchange file itself is left out, recognised by its folder at
    // the start of the path.
    down->onComplete = [&](const std::string& p) {
        if (p.rfind(DropboxUtil::playlistFolder(), 0) == 0) return;
        engine->addItemAtPath(p);
    };
    DropboxUtil::downloadPlaylists(remote, ns::Weak<DropboxProgressDelegate>(down));
    ASSERT_TRUE(waitFor([&] { return down->transferDone; }));
    EXPECT_FALSE(down->error);
    EXPECT_TRUE(fs::exists(docs("/Trip/a.mp3")));
    EXPECT_TRUE(fs::exists(docs("/b.mp3")));
    std::string arrived = DropboxUtil::playlistFolder() + "/Road%2FTrip.audioplist";
    EXPECT_TRUE(down->has("complete " + arrived));
    // Imported only after the transfer is done, when both items are in the library; otherwise the
    // playlist could not come back with two.
    imported = PlaylistUtil::createPlaylistWithPath(arrived);
    ASSERT_TRUE(imported);
    EXPECT_EQ(imported->title(), "Road/Trip");
    EXPECT_EQ(imported->items().size(), 2u);
}

TEST_F(DropboxUtilTest, AMissingFileOfAPlaylistAsksToSkipIt) {
    // Two playlists: Mix names the file that will vanish, and Other is empty and shows that the
    // transfer goes on after the skip.
    fake.put("/Playlists/Mix.audioplist",
             R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>items</key><array>)"
             R"(<string>/Documents/gone.mp3</string></array><key>contentType</key><string>audio</string></dict></plist>)");
    fake.put("/Playlists/Other.audioplist",
             R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>items</key><array>)"
             R"(</array><key>contentType</key><string>audio</string></dict></plist>)");
    fake.put("/Files/gone.mp3", "soon gone");
    // The entry is found, then the file goes before its download starts.
    recorder->onBegun = [&](const std::string& p) {
        // The event carries the local path, so that is compared, while the file removed is the one
        // in the fake's own tree.
        if (p == docs("/gone.mp3")) fs::remove(fake.diskPath("/Files/gone.mp3"));
    };
    DropboxUtil::downloadPlaylists(listFolder("/Playlists"), delegate());
    // The wait is for the alert and not for the end of the transfer, because the transfer pauses
    // until the question is answered.
    ASSERT_TRUE(waitFor([&] { return !ui::AlertView::visibleAlerts().empty(); }));
    EXPECT_EQ(alertMessage(), "Path '/Files/gone.mp3' not found");
    ASSERT_TRUE(ui::testing::tap("Skip"));
    ASSERT_TRUE(waitFor([&] { return recorder->transferDone; }));
    // A file the user chose to skip does not turn the whole transfer into a failed one.
    EXPECT_FALSE(recorder->error);
    EXPECT_TRUE(recorder->has("complete " + DropboxUtil::playlistFolder() + "/Other.audioplist"));
}

TEST(DropboxUtilTexts, SizesAndEscapes) {
    // The unit is chosen before rounding: 1048575 is still below 1 MB, so it is divided by 1024
    // and 1023.999 is shown as "1024.0 KB". Sizes below 1024, negative ones included, stay in
    // plain bytes.
    struct Case {
        std::int64_t size;
        std::string text;
    } sizes[] = {{-5, "-5 B"},         {1023, "1023 B"},         {1024, "1.0 KB"},
                 {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},   {1073741824, "1.0 GB"}};
    for (auto& c : sizes) EXPECT_EQ(DropboxUtil::sizeString(c.size), c.text);
    // The Documents prefix is exchanged for /Files and the special characters are escaped, but the
    // slashes between folders are kept. The next line checks that localFilePath undoes exactly
    // this.
    EXPECT_EQ(DropboxUtil::remoteFilePath(DropboxUtil::documentsPath() + "/a/b:c*.mp3"), "/Files/a/b%3Ac%2A.mp3");
    EXPECT_EQ(DropboxUtil::localFilePath("/Files/a/b%3Ac%2A.mp3"), DropboxUtil::documentsPath() + "/a/b:c*.mp3");
    EXPECT_EQ(DropboxRestClient::headerSafeJSON(ns::Value::dict({{"path", "/Été \xF0\x9F\x8E\xB5"}})),
              "{\"path\":\"/\\u00c9t\\u00e9 \\ud83c\\udfb5\"}");
}

// What "%XX" escapes decode to in titles and remote names is UTF-8, or the
// text itself when they do not make UTF-8: never a byte that is not UTF-8.
TEST(DropboxUtilTexts, DecodedEscapesAreUTF8OrTheTextItself) {
    // Decoding is all or nothing: when one escape is malformed or the result is not UTF-8, the
    // valid escapes stay as well, as "%41" does in "%zz%41". A stray byte already in the input is
    // replaced by U+FFFD, three bytes in UTF-8.
    struct Case {
        std::string escaped, text;
    } cases[] = {
        {"Road%2FTrip", "Road/Trip"},
        {"%C3%89t%C3%A9", "\xC3\x89t\xC3\xA9"},                   // Été
        {"%F0%9F%8E%B5 song", "\xF0\x9F\x8E\xB5 song"},          // a note, four bytes
        {"plain name", "plain name"},
        {"100%25", "100%"},
        {"%FF%FE.mp3", "%FF%FE.mp3"},                          // bytes that are no UTF-8
        {"caf%E9", "caf%E9"},                                  // a Latin-1 escape
        {"%C3", "%C3"},                                        // a sequence cut short
        {"%ED%A0%80", "%ED%A0%80"},                            // a surrogate
        {"%C0%AF", "%C0%AF"},                                  // an overlong "/"
        {"50% off", "50% off"},                                // a "%" that escapes nothing
        {"%zz%41", "%zz%41"},
        {"%4", "%4"},
        {"caf\xE9 %41", "caf\xEF\xBF\xBD %41"},                 // the text itself holds a stray byte
    };
    for (const auto& c : cases) {
        std::string decoded = DropboxUtil::stringByRemovingPercentEscapes(c.escaped);
        EXPECT_EQ(decoded, c.text) << c.escaped;
        // Checked apart from the comparison, so the rule holds even if a row of the table expected
        // invalid text.
        EXPECT_TRUE(ns::strings::isValidUTF8(decoded)) << c.escaped;
    }
    // A remote name that does not decode lands under the name as it stands.
    EXPECT_EQ(DropboxUtil::localFilePath("/Files/Music/%FF%FE.mp3"), DropboxUtil::documentsPath() + "/Music/%FF%FE.mp3");
    EXPECT_EQ(DropboxUtil::localFilePath("/Files/Music/caf%C3%A9.mp3"),
              DropboxUtil::documentsPath() + "/Music/caf\xC3\xA9.mp3");
}

namespace {

// Every file under root whose name is one of names, outside skip.
std::vector<std::string> filesNamed(const std::string& root, const std::set<std::string>& names, const std::string& skip) {
    std::vector<std::string> found;
    // With an error code the walk ends quietly when a folder cannot be read, where the throwing
    // form would abort the case.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // skip is compared as a plain prefix, so the caller passes it with a trailing slash to
        // keep siblings of a similar name in the search. Entries below it are passed over but
        // still walked.
        if (it->path().string().rfind(skip, 0) == 0) continue;
        if (names.count(it->path().filename().string())) found.push_back(it->path().string());
    }
    return found;
}

} // namespace

TEST_F(DropboxUtilTest, NamesThatLeadOutOfDocumentsAreRefusedAndSaid) {
    support::TempDir outside("outside");
    // A folder inside Documents that really lies elsewhere. A path through it has no ".." at all,
    // so a check of the path's text alone would let it pass.
    fs::create_directory_symlink(outside.path(), docs("/link"));
    // Encoded on the service, so that decoding makes the steps.
    fake.put("/Files/..%2F..%2Fenc.mp3", "e");
    // Decodes to "../dots.mp3", with the dots escaped as well as the slash.
    fake.put("/Files/%2E%2E%2Fdots.mp3", "d");
    fake.makeFolder("/Files/%2E%2E");
    // The file's own name is harmless; it is the folder above it that decodes to "..".
    fake.put("/Files/%2E%2E/infolder.mp3", "f");
    // Plain steps, as no real tree could hold them.
    fake.addOddEntry("/Files", "../../plain.mp3", "p");
    fake.addOddEntry("/Files", "Sub/../../../deep.mp3", "q");
    // Through a link inside Documents that points elsewhere.
    fake.put("/Files/link/linked.mp3", "l");
    fake.put("/Files/link/Deeper/more.mp3", "m");
    // An ordinary file among the refused ones, to show that the rest of the download goes on.
    fake.put("/Files/ok.mp3", "ok");

    DropboxUtil::downloadFiles(listFolder("/Files"), delegate());
    ASSERT_TRUE(waitFor([&] { return recorder->transferDone; }));
    EXPECT_FALSE(recorder->error);
    EXPECT_EQ(readFile(docs("/ok.mp3")), "ok");
    // Bare file names, so that a file is found wherever it may have landed.
    const std::set<std::string> names{"enc.mp3", "dots.mp3", "infolder.mp3", "plain.mp3", "deep.mp3", "linked.mp3", "more.mp3"};
    // Nothing in the container outside Documents, nor up to three steps above it, nor behind the link.
    const std::string container = fs::path(DropboxUtil::documentsPath()).parent_path().string();
    // Searches in two ways: the whole container apart from Documents, and then the three folders
    // above Documents by exact path, since walking those in full could cover much of the disk.
    auto escaped = [&](const std::set<std::string>& which) {
        auto found = filesNamed(container, which, DropboxUtil::documentsPath() + "/");
        for (const char* up : {"/..", "/../..", "/../../.."})
            for (auto& n : which)
                if (fs::exists(DropboxUtil::documentsPath() + up + "/" + n)) found.push_back(up + ("/" + n));
        return found;
    };
    EXPECT_EQ(escaped(names), std::vector<std::string>{});
    // Needs its own check, because the target of the link lies outside the places searched by
    // escaped().
    EXPECT_TRUE(fs::is_empty(outside.path()));
    // Refused entries must not be announced in any event, neither as begun nor as created or
    // complete.
    for (auto& e : recorder->events) EXPECT_EQ(e.find(".."), std::string::npos) << e;
    // Said once, by name.
    std::string said = alertMessage();
    // The alert shows the decoded names, such as "/Files/../../enc.mp3" for "..%2F..%2Fenc.mp3". A
    // refused folder is named itself, as with "/Files/link/Deeper", and not by the files in it.
    for (const char* name : {"/Files/../../enc.mp3", "/Files/../dots.mp3", "/Files/..", "/Files/../../plain.mp3",
                             "/Files/Sub/../../../deep.mp3", "/Files/link/linked.mp3", "/Files/link/Deeper"})
        EXPECT_NE(said.find(name), std::string::npos) << name << " in " << said;

    // A playlist's name and the files it names are held to their folders the same way.
    while (!ui::AlertView::visibleAlerts().empty()) ui::testing::tap("OK");
    fake.addOddEntry("/Playlists", "../../../Evil.audioplist", "<plist/>");
    // Names one path that climbs out of Documents and one ordinary path, so a single playlist
    // holds both outcomes.
    fake.put("/Playlists/Mix.audioplist",
             R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>items</key><array>)"
             R"(<string>/Documents/../../named.mp3</string><string>/Documents/ok.mp3</string></array>)"
             R"(<key>contentType</key><string>audio</string></dict></plist>)");
    // Makes the climbing path exist on the service too, so that its refusal does not come merely
    // from the file not being found.
    fake.addOddEntry("/Files/../..", "named.mp3", "n");
    auto down = ns::make<Recorder>();
    DropboxUtil::downloadPlaylists(listFolder("/Playlists"), ns::Weak<DropboxProgressDelegate>(down));
    ASSERT_TRUE(waitFor([&] { return down->transferDone; }));
    EXPECT_FALSE(down->error);
    // A refused item does not stop its playlist: the exchange file still arrives and the transfer
    // ends without an error.
    EXPECT_TRUE(down->has("complete " + DropboxUtil::playlistFolder() + "/Mix.audioplist"));
    EXPECT_EQ(escaped({"Evil.audioplist", "named.mp3"}), std::vector<std::string>{});
    said = alertMessage();
    EXPECT_NE(said.find("/Playlists/../../../Evil.audioplist"), std::string::npos) << said;
    EXPECT_NE(said.find("/Files/../../named.mp3"), std::string::npos) << said;
}

TEST(DropboxUtilTexts, LocalPathsStayInsideTheirFolders) {
    const std::string docs = DropboxUtil::documentsPath();
    // An empty local path means refusal. The test applies to whole components after decoding: "."
    // and ".." are refused even when escaped, while "..x" and "y.." are ordinary names. "a%00b" is
    // refused since a zero byte would end the path early in system calls.
    struct Case {
        std::string remote, local;
    } cases[] = {
        {"/Files/a/b%3Ac.mp3", docs + "/a/b:c.mp3"},
        {"/Files/..%2Fx", ""},
        {"/Files/../x", ""},
        {"/Files/a/%2E%2E/%2E%2E/x", ""},
        {"/Files/./x", ""},
        {"/Files/a%00b", ""},
        {"/Files/..x/y..", docs + "/..x/y.."},
    };
    for (auto& c : cases) EXPECT_EQ(DropboxUtil::localFilePath(c.remote), c.local) << c.remote;
    // Unlike localFilePath, this keeps "%2F" escaped: the file name holds the playlist's title,
    // and decoding the slash would turn it into a folder.
    EXPECT_EQ(DropboxUtil::localPlaylistPath("/Playlists/Road%2FTrip.audioplist"),
              DropboxUtil::playlistFolder() + "/Road%2FTrip.audioplist");
    EXPECT_EQ(DropboxUtil::localPlaylistPath("/Playlists/../x.audioplist"), "");
}

TEST_F(DropboxUtilTest, PartFilesOfAnEarlierRunAreSweptAndRunningOnesKept) {
    // Names are appended directly below, so this path has to end with a slash.
    const std::string tmp = ns::Container::temporaryDirectory();
    for (const char* name : {"dropbox-0A1B.part", "dropbox-left.part"}) std::ofstream(tmp + name) << "half";
    // This file has the suffix without the prefix, and the next has the prefix without the suffix.
    // Both must stay, as a part file is known by the two together.
    std::ofstream(tmp + "other.part") << "not ours";
    std::ofstream(tmp + "dropbox-notes.txt") << "not ours";
    // A download held mid-way keeps its part file through a sweep.
    fake.put("/Files/slow.mp3", std::string(200000, 's'));
    fake.stallDownloads(1.0, 100000);
    auto parts = [&] {
        int n = 0;
        for (auto& e : fs::directory_iterator(tmp)) {
            std::string name = e.path().filename().string();
            // The comparison counts as 0 or 1. The length check comes first because size() is
            // unsigned, and subtracting 5 from a shorter name would wrap around.
            n += name.rfind("dropbox-", 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".part";
        }
        return n;
    };
    DropboxUtil::downloadFiles(listFolder("/Files"), delegate());
    // The two leftovers and the part file of the running download. Waiting for the third makes
    // sure the sweep happens while the download is in progress.
    ASSERT_TRUE(waitFor([&] { return parts() == 3; }));
    // Returns how many files were removed: the two leftovers, not the one in use.
    EXPECT_EQ(DropboxRestClient::removeLeftoverPartFiles(), 2);
    EXPECT_FALSE(fs::exists(tmp + "dropbox-0A1B.part"));
    EXPECT_FALSE(fs::exists(tmp + "dropbox-left.part"));
    EXPECT_TRUE(fs::exists(tmp + "other.part"));
    EXPECT_TRUE(fs::exists(tmp + "dropbox-notes.txt"));
    EXPECT_EQ(parts(), 1);
    ASSERT_TRUE(waitFor([&] { return recorder->transferDone; }));
    EXPECT_FALSE(recorder->error);
    // All 200000 bytes arrived, so the sweep did not disturb the running download; its part file
    // is gone once it has completed.
    EXPECT_EQ(readFile(docs("/slow.mp3")).size(), 200000u);
    EXPECT_EQ(parts(), 0);
}
