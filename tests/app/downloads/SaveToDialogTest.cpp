// The "Save to..." dialog and its folder screens driven as a person uses them:
// the proposed name and its extension, the library's folder tree with the mark,
// new folders, several files, and what ends up in the queue.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>

#include "DownloadTestSupport.h"
#include "core/BPUtils.h"
#include "downloads/logic/BPDownloadManager.h"
#include "downloads/ui/BPDownloadSaveToController.h"
#include "downloads/ui/BPDownloadSaveToFileNameCell.h"
#include "downloads/ui/BPDownloadSaveToManager.h"
#include "downloads/ui/BPDownloadSaveToNavigationController.h"
#include "downloads/ui/BPDownloadSaveToNewFolderViewController.h"
#include "downloads/ui/BPDownloadSaveToSelectFolderViewController.h"
#include "foundation/Container.h"
#include "foundation/FileManager.h"
#include "foundation/PathUtilities.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "support/ChildProcess.h"
#include "support/TestHTTPServer.h"
#include "uikit/AlertView.h"
#include "uikit/BarButtonItem.h"
#include "uikit/Device.h"
#include "uikit/NavigationItem.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace {

namespace t = ui::testing;
using Response = support::TestHTTPResponse;

class Opener : public ns::Object, public BPDownloadSaveToDelegate {
public:
    std::vector<std::string> calls;
    void saveToControllerWillDismiss() override { calls.push_back("willDismiss"); }
    void saveToControllerDidDismiss() override { calls.push_back("didDismiss"); }
    void saveToControllerWillCancel() override { calls.push_back("willCancel"); }
    void saveToControllerDidCancel() override { calls.push_back("didCancel"); }
};

std::string relative(const ns::Ref<ZeltoMediaFolder>& f) { return BPUtils::relativePathFromAbsolutePath(f->fullPath()); }

class SaveToDialogTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ui::Device::currentDevice()->setSystemVersion(GetParam());
        services = dltest::installServices();
        // Finished downloads stay listed, so that what was queued can be read back.
        BPDownloadManager::instance()->setClearFinishedDownloads(0);
        server.routePrefix("/", [](const support::TestHTTPRequest&) { return Response::text("media bytes"); });
        ZeltoMediaEngine::sharedEngine();
        root = ZeltoMediaFolder::rootFolder();
        cafe = root->createWithName("Café");
        music = root->createWithName("music");
        live = music->createWithName("Live");
        ASSERT_TRUE(cafe && music && live);
        window = t::showWindow(ns::make<ui::ViewController>());
    }

    void open(std::optional<std::string> name, std::optional<std::string> url,
              std::optional<std::vector<std::string>> urls = std::nullopt, bool autorename = false) {
        dialog = ns::make<BPDownloadSaveToController>();
        dialog->setFileName(std::move(name));
        dialog->setURL(std::move(url));
        dialog->setURLs(std::move(urls));
        dialog->setDelegate(opener);
        dialog->setAutorename(autorename);
        window->rootViewController()->presentViewController(ns::make<BPDownloadSaveToNavigationController>(dialog), true);
        t::settle();
    }
    ns::Ref<ui::TextField> nameField() {
        auto cell = std::dynamic_pointer_cast<BPDownloadSaveToFileNameCell>(
            dialog->tableView()->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(0, 0)));
        return cell ? cell->textFieldFileName() : nullptr;
    }
    void replaceName(const std::string& text) {
        auto field = nameField();
        ASSERT_TRUE(field);
        field->setText("");
        ASSERT_TRUE(t::type(field, text));
    }
    bool dialogShown() { return window->rootViewController()->presentedViewController() != nullptr; }
    std::vector<std::string> queued() {
        std::vector<std::string> out;
        for (auto& d : BPDownloadManager::instance()->downloads())
            out.push_back(d->fileName() + " in " + BPUtils::relativePathFromAbsolutePath(d->saveDirectory().value_or("")));
        return out;
    }
    std::string alertMessage() {
        auto a = ui::AlertView::topAlert();
        return a ? a->title() + "/" + a->message() : "";
    }
    std::vector<std::string> chooserRows() {
        auto chooser = ns::cast<BPDownloadSaveToSelectFolderViewController>(t::visibleViewController());
        std::vector<std::string> out;
        if (!chooser) return out;
        for (auto& e : chooser->plainFolders())
            out.push_back(std::string(e["level"].asInt(), '-') + e["name"].asString() + (e.contains("selected") ? " *" : ""));
        return out;
    }

    ns::Ref<dltest::RecordingServices> services;
    support::TestHTTPServer server;
    ns::Ref<ZeltoMediaFolder> root, cafe, music, live;
    ns::Ref<ui::Window> window;
    ns::Ref<BPDownloadSaveToController> dialog;
    ns::Ref<Opener> opener = ns::make<Opener>();
};

INSTANTIATE_TEST_SUITE_P(Systems, SaveToDialogTest, ::testing::Values("6.1", "7.0"),
                         [](const auto& info) { return std::string(info.param[0] == '6' ? "System6" : "System7"); });

TEST_P(SaveToDialogTest, SavedNamesKeepTheProposedExtension) {
    struct Case {
        std::optional<std::string> proposed;
        std::string typed;
        std::optional<std::string> saved;
    };
    const Case cases[] = {
        {"clip.mp4", "holiday", "holiday.mp4"},
        {"song.mp3", "song.mp4", "song.mp4.mp3"},
        {"song.mp3", "song.MP3", "song.MP3"},
        {"song.mp3", "  two words.mp3 \n", "two words.mp3"},
        {"notes", "plain", "plain"},
        {"clip.mp4", "   ", std::nullopt},
        {"clip.mp4", ".mp4", std::nullopt},
        {std::nullopt, "clip", "clip.mp4"},  // no name: "untitled.mp4" is proposed
        {"clip.mp4", "../../etc/passwd", ".._.._etc_passwd.mp4"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.typed);
        open(c.proposed, server.url("/f"));
        if (!c.proposed) {
            EXPECT_EQ(nameField()->text(), "untitled.mp4");
        }
        EXPECT_EQ(BPDownloadSaveToManager::instance()->savedName(c.typed, false), c.saved);
        ASSERT_TRUE(t::tap("Cancel"));
        t::settle();
    }
}

TEST_P(SaveToDialogTest, SaveQueuesTheTypedNameIntoTheStoredFolderAndCloses) {
    open("clip.mp4", server.url("/clip.mp4"));
    EXPECT_EQ(dialog->title(), "Save to...");
    EXPECT_TRUE(t::findViewWithText("Files")) << "Documents reads as Files";
    auto field = nameField();
    ASSERT_TRUE(field);
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_EQ(field->selectedLocation(), 4u) << "caret before the extension";
    replaceName("a/b:c;d?e\\f");
    EXPECT_EQ(field->text(), "abcdef") << "separators never enter the field";
    replaceName("holiday");
    ASSERT_TRUE(t::tap("Save"));
    t::settle();
    EXPECT_FALSE(dialogShown());
    EXPECT_EQ(opener->calls, (std::vector<std::string>{"willDismiss", "didDismiss"}));
    EXPECT_EQ(queued(), (std::vector<std::string>{"holiday.mp4 in Documents/"}));
}

TEST_P(SaveToDialogTest, AnEmptyNameIsRefusedAndTheDialogStays) {
    open("clip.mp4", server.url("/clip.mp4"));
    replaceName("   ");
    ASSERT_TRUE(t::tap("Save"));
    t::settle();
    EXPECT_EQ(alertMessage(), "Error/File name is empty");
    EXPECT_TRUE(dialogShown());
    EXPECT_TRUE(queued().empty());
}

TEST_P(SaveToDialogTest, AnAddressThatIsNotOnTheWebIsRefusedAndTheDialogStays) {
    struct Case {
        const char* name;
        std::optional<std::string> url;
        std::optional<std::vector<std::string>> urls;
    };
    const Case cases[] = {
        {"one local file", std::string("file:///etc/passwd"), std::nullopt},
        {"one page script", std::string("javascript:alert(1)"), std::nullopt},
        {"only local files", std::nullopt, std::vector<std::string>{"file:///a.mp4", "ftp://127.0.0.1/b.mp4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open(c.url ? std::optional<std::string>("clip.mp4") : std::nullopt, c.url, c.urls);
        ASSERT_TRUE(t::tap("Save"));
        t::settle();
        EXPECT_EQ(alertMessage(), "Error/Only http and https addresses can be downloaded.");
        EXPECT_TRUE(dialogShown());
        EXPECT_TRUE(opener->calls.empty());
        EXPECT_TRUE(queued().empty());
        ASSERT_TRUE(t::tap("OK"));
        ASSERT_TRUE(t::tap("Cancel"));
        t::settle();
        EXPECT_FALSE(dialogShown());
        opener->calls.clear();
    }
}

TEST_P(SaveToDialogTest, CancelQueuesNothing) {
    open("clip.mp4", server.url("/clip.mp4"));
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();
    EXPECT_FALSE(dialogShown());
    EXPECT_EQ(opener->calls, (std::vector<std::string>{"willCancel", "didCancel"}));
    EXPECT_TRUE(queued().empty());
}

TEST_P(SaveToDialogTest, TheChooserShowsTheTreeMovesTheMarkAndSavesIntoIt) {
    open("clip.mp4", server.url("/clip.mp4"));
    replaceName("typed");
    ASSERT_TRUE(t::tapRow("Files"));
    t::settle();
    EXPECT_EQ(chooserRows(), (std::vector<std::string>{"Files *", "-Café", "-music", "--Live"}));
    ASSERT_TRUE(t::tapRow("Café"));
    EXPECT_EQ(chooserRows(), (std::vector<std::string>{"Files", "-Café *", "-music", "--Live"}));
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults()->stringForKey(DOWNLOAD_SAVE_TO_FOLDER), relative(cafe));
    ASSERT_TRUE(t::tap("Save"));
    t::settle();
    EXPECT_FALSE(dialogShown());
    EXPECT_EQ(queued(), (std::vector<std::string>{"typed.mp4 in " + relative(cafe) + "/"}));

    // The next dialog opens on the stored folder.
    open("next.mp4", server.url("/next.mp4"));
    EXPECT_TRUE(t::findViewWithText("Café"));
}

TEST_P(SaveToDialogTest, ADestinationThatDiffersInAccentsIsMarkedAndAMissingOneFallsBack) {
    BPDownloadSaveToManager::instance()->setFolderToSave(relative(root) + "/Cafe");
    open("clip.mp4", server.url("/clip.mp4"));
    // The folder row falls back only when the directory is gone ("Cafe" is not on disk).
    EXPECT_TRUE(t::findViewWithText("Files"));
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults()->stringForKey(DOWNLOAD_SAVE_TO_FOLDER), "Documents");
    ASSERT_TRUE(t::tap("Cancel"));
    t::settle();

    BPDownloadSaveToManager::instance()->setFolderToSave(relative(live));
    open("clip.mp4", server.url("/clip.mp4"));
    ASSERT_TRUE(t::tapRow("Live"));
    t::settle();
    EXPECT_EQ(chooserRows(), (std::vector<std::string>{"Files", "-Café", "-music", "--Live *"}));

    // A stored "/Documents" reads as Documents.
    ns::UserDefaults::standardUserDefaults()->setObject(ns::Value("/Documents"), DOWNLOAD_SAVE_TO_FOLDER);
    BPDownloadSaveToManager::instance()->loadFolderFromDefaults();
    EXPECT_EQ(BPDownloadSaveToManager::instance()->folderToSave(), BPDownloadSaveToManager::documentsRelativePath());
}

TEST_P(SaveToDialogTest, ANewFolderIsMadeInTheChosenParentAndMarked) {
    int reloads = 0;
    auto token = ns::NotificationCenter::defaultCenter().addObserver(
        "FILEMANAGER_FORCE_RELOAD_ITEMS", ns::Value(), [&](const ns::Notification&) { ++reloads; });
    open("clip.mp4", server.url("/clip.mp4"));
    ASSERT_TRUE(t::tapRow("Files"));
    t::settle();
    ASSERT_TRUE(t::tap("New folder"));
    t::settle();
    auto screen = ns::cast<BPDownloadSaveToNewFolderViewController>(t::visibleViewController());
    ASSERT_TRUE(screen);
    auto done = screen->navigationItem()->rightBarButtonItem();
    EXPECT_FALSE(done->isEnabled());
    auto nameField = t::findView<ui::TextField>();
    ASSERT_TRUE(nameField && nameField->isFirstResponder());
    ASSERT_TRUE(t::type("  "));
    EXPECT_FALSE(done->isEnabled()) << "spaces only";
    ASSERT_TRUE(t::type("Cafe"));
    EXPECT_TRUE(done->isEnabled());
    ASSERT_TRUE(t::tap("Done"));
    t::settle();
    EXPECT_EQ(alertMessage(), "Error/A folder with this name already exists") << "accents do not make it new";
    ASSERT_TRUE(t::tap("OK"));
    t::settle();

    // Into "music", as "Été".
    ASSERT_TRUE(t::tapRow("Files"));
    t::settle();
    ASSERT_TRUE(t::tapRow("music"));
    ASSERT_TRUE(t::back());
    t::settle();
    EXPECT_TRUE(t::findViewWithText("music"));
    auto field = t::findView<ui::TextField>();
    ASSERT_TRUE(field);
    field->setText("");
    ASSERT_TRUE(t::type(field, "Été"));
    ASSERT_TRUE(t::tap("Done"));
    t::settle();
    EXPECT_EQ(reloads, 1);
    auto made = music->folderWithName("Été");
    ASSERT_TRUE(made);
    bool dir = false;
    EXPECT_TRUE(ns::FileManager::defaultManager().fileExistsAtPath(made->fullPath(), &dir) && dir);
    EXPECT_EQ(chooserRows(), (std::vector<std::string>{"Files", "-Café", "-music", "--Été *", "--Live"}));
    EXPECT_EQ(ns::UserDefaults::standardUserDefaults()->stringForKey(DOWNLOAD_SAVE_TO_FOLDER), "")
        << "a new folder is not stored as the default";
    ASSERT_TRUE(t::tap("Save"));
    t::settle();
    EXPECT_EQ(queued(), (std::vector<std::string>{"clip.mp4 in " + relative(made) + "/"}));
    ns::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST_P(SaveToDialogTest, SeveralFilesQueueOneDownloadPerLinkInOrder) {
    open(std::nullopt, std::nullopt,
         std::vector<std::string>{server.url("/a.mp4"), server.url("/b.mp4?x=1"), "file:///etc/passwd.mp4"});
    auto field = nameField();
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), "Several files");
    EXPECT_FALSE(field->isEnabled());
    ASSERT_TRUE(t::tap("Save"));
    t::settle();
    EXPECT_EQ(queued(), (std::vector<std::string>{"b.mp4 in Documents/", "a.mp4 in Documents/"}))
        << "newest first; local files are not queued";

    open(std::nullopt, std::nullopt, std::vector<std::string>{});
    ASSERT_TRUE(t::tap("Save"));
    t::settle();
    EXPECT_FALSE(dialogShown());
}

TEST_P(SaveToDialogTest, AutorenameShowsTheNoteAndKeepsTheProposedName) {
    open("song.mp3", server.url("/song.mp3"), std::nullopt, true);
    EXPECT_TRUE(t::findViewWithText("The download(s) will be automatically renamed. You can disable this option in Settings."));
    EXPECT_FALSE(nameField()->isEnabled());
    ASSERT_TRUE(t::tap("Save"));
    t::settle();
    EXPECT_EQ(queued(), (std::vector<std::string>{"song.mp3 in Documents/"}));
}

// --- a kill right after Save ---

// Runs only as the child of ADownloadSavedRightBeforeAKillIsThereAtTheNextLaunch:
// taps Save and is killed before anything else happens, the dialog still closing.
TEST(SaveToDialogKill, Child) {
    const char* base = std::getenv("TROVANE_SAVE_CHILD_CONTAINER");
    const char* url = std::getenv("TROVANE_SAVE_CHILD_URL");
    if (!base || !url) GTEST_SKIP() << "run by SaveToDialogKill.ADownloadSavedRightBeforeAKillIsThereAtTheNextLaunch";
    ASSERT_TRUE(ns::Container::setUp(base));
    dltest::installServices();
    ZeltoMediaEngine::sharedEngine();
    auto window = t::showWindow(ns::make<ui::ViewController>());
    auto dialog = ns::make<BPDownloadSaveToController>();
    dialog->setFileName(std::string("clip.mp4"));
    dialog->setURL(std::string(url));
    window->rootViewController()->presentViewController(ns::make<BPDownloadSaveToNavigationController>(dialog), true);
    t::settle();
    ASSERT_TRUE(t::tap("Save"));
    ::kill(::getpid(), SIGKILL);
    FAIL() << "not killed";
}

TEST(SaveToDialogKill, ADownloadSavedRightBeforeAKillIsThereAtTheNextLaunch) {
    dltest::installServices();
    support::TestHTTPServer server;
    server.route("/clip.mp4", [](const support::TestHTTPRequest&) {
        auto r = Response::text(std::string(200000, 'v'), "video/mp4");
        r.bytesPerSecond = 50000;
        return r;
    });
    pid_t pid = support::spawnTestChild("SaveToDialogKill.Child",
                                        {"TROVANE_SAVE_CHILD_CONTAINER=" + ns::Container::baseDirectory(),
                                         "TROVANE_SAVE_CHILD_URL=" + server.url("/clip.mp4")});
    ASSERT_GE(pid, 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended otherwise: " << status;

    auto manager = BPDownloadManager::instance();
    manager->restore();
    ASSERT_EQ(manager->count(), 1);
    auto d = manager->downloadAtIndex(0);
    EXPECT_EQ(d->fileName(), "clip.mp4");
    EXPECT_EQ(d->URL(), server.url("/clip.mp4"));
    EXPECT_EQ(BPUtils::relativePathFromAbsolutePath(d->saveDirectory().value_or("")), "Documents/");
    // And it goes on where it is.
    ASSERT_TRUE(dltest::runUntilSettled(d, 60));
    EXPECT_EQ(d->status(), BPDownloadStatusFinished);
    manager->clearAllDownloads();
}

} // namespace
