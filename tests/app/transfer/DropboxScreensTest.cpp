// The Dropbox screens driven as a user would, against the fake service on
// 127.0.0.1 with real files in Documents and the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FakeDropbox.h"
#include "LibraryFixtures.h"
#include "core/DReachability.h"
#include "core/settings/MDSettings.h"
#include "foundation/Clock.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "medialibrary/ZeltoMediaEngine+Playlists.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "medialibrary/ZeltoMediaFolder.h"
#include "medialibrary/ZeltoMediaPlaylist.h"
#include "system/Keychain.h"
#include "transfer/dropbox/DropboxAuthViewController.h"
#include "transfer/dropbox/DropboxFolderViewController.h"
#include "transfer/dropbox/DropboxLinkViewController.h"
#include "transfer/dropbox/DropboxLocalFolderViewController.h"
#include "transfer/dropbox/DropboxLocalPlaylistsViewController.h"
#include "transfer/dropbox/DropboxPlaylistsViewController.h"
#include "transfer/dropbox/DropboxUtil.h"
#include "uikit/AlertView.h"
#include "uikit/ChromiumWebViewEngine.h"
#include "uikit/DevToolsBrowser.h"
#include "uikit/WebViewEngine.h"
#include "uikit/Device.h"
#include "uikit/NavigationController.h"
#include "uikit/TabBarController.h"
#include "uikit/Window.h"
#include "uikit/testing/Testing.h"

namespace fs = std::filesystem;
namespace t = ui::testing;
using fixtures::FakeDropbox;
using fixtures::waitFor;

namespace {

// Binary mode keeps the bytes as they are for comparing. A missing file reads as an empty string,
// so absence has to be checked with fs::exists.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class DropboxScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Device::currentDevice()->setSystemVersion("7.1");
        DReachability::instance()->reachabilityChanged(net::ReachableViaWiFi);
        // Unlike installUnlinked(), this leaves an account linked, so the screens can list files
        // without a sign-in.
        fake.install();
        auto engine = ZeltoMediaEngine::sharedEngine();
        // These lists decide what the screens offer: a file whose extension is in none of them,
        // such as notes.xyz below, gets no row.
        engine->setSupportedAudioExtensions({"mp3"});
        engine->setSupportedVideoExtensions({"mp4", "m3u8"});
        engine->setSupportedOtherExtensions({"txt"});
        // A plain screen at the bottom of the stack. Tests that leave the Dropbox screens, or have
        // them closed by a refused token, expect to land on it.
        root = ns::make<ui::ViewController>();
        root->setTitle("Settings");
        nav = ns::make<ui::NavigationController>(root);
        tabs = ns::make<ui::TabBarController>();
        tabs->setViewControllers({nav});
        window = t::showWindow(tabs);
        t::settle();
    }
    // The alerts belong to the whole process, so one left open would be seen by the next test.
    void TearDown() override {
        while (!ui::AlertView::visibleAlerts().empty()) t::tap("OK");
    }

    void push(const ns::Ref<ui::ViewController>& screen) {
        nav->pushViewController(screen, false);
        t::settle();
    }
    // The argument starts with a slash, as the paths are simply joined.
    std::string docs(const std::string& rel) { return DropboxUtil::documentsPath() + rel; }
    // Reads the titles in the first section of the top screen, the "Select All" row included. It
    // returns nothing when the top screen is not a Dropbox one, which lets the waiting loops poll
    // it while screens change.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        auto top = std::dynamic_pointer_cast<DropboxViewController>(nav->topViewController());
        if (!top) return out;
        auto table = top->tableView();
        for (int r = 0; r < table->numberOfRowsInSection(0); ++r)
            out.push_back(table->cellForRowAtIndexPath(ns::IndexPath::indexPathForRow(r, 0))->textLabel()->text());
        return out;
    }
    // The count includes the "Select All" row, so three entries make four. The extra half second
    // lets the progress display go before a test taps anything.
    bool loaded(std::size_t n) {
        if (!waitFor([&] { return rows().size() == n; })) return false;
        t::wait(0.5);
        return true;
    }
    // Looks through the open alerts, not just the front one, because a transfer can leave several.
    bool alertSays(const std::string& message) {
        for (auto& a : ui::AlertView::visibleAlerts())
            if (a->message() == message) return true;
        return false;
    }
    // A screen without a right button counts as disabled.
    bool rightButtonEnabled() {
        auto item = nav->topViewController()->navigationItem()->rightBarButtonItem();
        return item && item->isEnabled();
    }

    FakeDropbox fake;
    ns::Ref<ui::ViewController> root;
    ns::Ref<ui::NavigationController> nav;
    ns::Ref<ui::TabBarController> tabs;
    ns::Ref<ui::Window> window;
};

} // namespace

TEST_F(DropboxScreensTest, BrowsesFilesAndDownloadsTheSelectionIntoTheLibrary) {
    fake.put("/Files/Movies/clip.mp4", "clip");
    fake.put("/Files/song 2.mp3", "two");
    fake.put("/Files/song 10.mp3", "ten");
    fake.put("/Files/notes.xyz", "unsupported");
    push(ns::make<DropboxFolderViewController>());
    ASSERT_TRUE(loaded(4)) << ::testing::PrintToString(rows());
    // The folder comes before the files, and "song 2" before "song 10", so digits are compared as
    // numbers and not character by character. The unsupported notes.xyz is left out.
    EXPECT_EQ(rows(), (std::vector<std::string>{"Select All", "Movies", "song 2.mp3", "song 10.mp3"}));
    EXPECT_EQ(nav->topViewController()->title(), "Files");
    ASSERT_TRUE(DropboxViewController::tabBar());
    EXPECT_EQ(DropboxViewController::tabBar()->items().size(), 2u);
    EXPECT_FALSE(rightButtonEnabled());

    ASSERT_TRUE(t::tapRow("song 10.mp3"));
    t::settle();
    EXPECT_TRUE(rightButtonEnabled());
    // One selected row is enough to turn the first row into "Deselect All".
    EXPECT_EQ(rows()[0], "Deselect All");
    ASSERT_TRUE(t::tap("Download"));
    ASSERT_TRUE(waitFor([&] { return alertSays("Download complete"); }));
    t::tap("OK");
    // The display goes 0.1 s after the end.
    t::wait(0.5);
    EXPECT_EQ(readFile(docs("/song 10.mp3")), "ten");
    EXPECT_FALSE(fs::exists(docs("/song 2.mp3")));
    // The file must also be known to the library, not just lie on the disk.
    EXPECT_TRUE(ZeltoMediaEngine::sharedEngine()->itemForPath(docs("/song 10.mp3")));
    // The finished transfer clears the selection, and with it the reason for the button.
    EXPECT_FALSE(rightButtonEnabled());

    // A folder row opens the folder; Select All there downloads all of it.
    ASSERT_TRUE(t::tapRow("Movies"));
    t::settle();
    ASSERT_TRUE(loaded(2));
    EXPECT_EQ(nav->topViewController()->title(), "Movies");
    ASSERT_TRUE(t::tapRow("Select All"));
    ASSERT_TRUE(t::tap("Download"));
    ASSERT_TRUE(waitFor([&] { return alertSays("Download complete"); }));
    t::tap("OK");
    // The leading /Files is replaced by the Documents folder and the rest of the path is kept, so
    // /Files/Movies/clip.mp4 arrives as Movies/clip.mp4.
    EXPECT_EQ(readFile(docs("/Movies/clip.mp4")), "clip");
    EXPECT_TRUE(ZeltoMediaEngine::sharedEngine()->itemForPath(docs("/Movies/clip.mp4")));
}

TEST_F(DropboxScreensTest, AnM3U8VideoIsSelectedWithItsSegmentFolder) {
    fake.put("/Files/show.m3u8", "#EXTM3U");
    // The segment folder is matched by name: the file's name without its extension.
    fake.put("/Files/show/seg1.ts", "s");
    push(ns::make<DropboxFolderViewController>());
    ASSERT_TRUE(loaded(3));
    auto screen = ns::cast<DropboxFolderViewController>(nav->topViewController());
    ASSERT_TRUE(t::tapRow("show.m3u8"));
    t::settle();
    // One tap selects two entries, the .m3u8 file and the folder "show", and an alert tells the
    // user about it.
    EXPECT_EQ(screen->selectedList().size(), 2u);
    ASSERT_FALSE(ui::AlertView::visibleAlerts().empty());
    ASSERT_TRUE(t::tap("Don't show again"));
    t::settle();
    EXPECT_TRUE(ns::UserDefaults::standardUserDefaults()->boolForKey(DROPBOXDONTSHOWM3U8ALERT));
    ASSERT_TRUE(t::tapRow("show.m3u8"));
    t::settle();
    // The second tap takes back both entries, so the folder does not stay selected on its own.
    EXPECT_TRUE(screen->selectedList().empty());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
}

TEST_F(DropboxScreensTest, ThePlaylistsTabReplacesEveryFolderScreen) {
    fake.put("/Files/A/B/c.mp3", "c");
    push(ns::make<DropboxFolderViewController>());
    ASSERT_TRUE(loaded(2));
    ASSERT_TRUE(t::tapRow("A"));
    t::settle();
    // Both folder screens have two rows, so the count alone could still be the old screen's; the
    // row's text tells that the new one has loaded.
    ASSERT_TRUE(waitFor([&] { return rows().size() == 2 && rows()[1] == "B"; }));
    t::wait(0.5);
    ASSERT_TRUE(t::tapRow("B"));
    t::settle();
    ASSERT_TRUE(waitFor([&] { return rows().size() == 2 && rows()[1] == "c.mp3"; }));
    t::wait(0.5);
    // Four screens: the root, Files, A and B.
    EXPECT_EQ(nav->viewControllers().size(), 4u);
    auto bar = DropboxViewController::tabBar();
    ASSERT_TRUE(bar);
    // Calls the tab bar's delegate directly with the second item, the playlists tab.
    bar->delegate()->didSelectItem(*bar, *bar->items()[1]);
    t::settle();
    // The three folder screens give way to one playlists screen, which leaves the root and that
    // screen.
    ASSERT_EQ(nav->viewControllers().size(), 2u);
    EXPECT_TRUE(ns::cast<DropboxPlaylistsViewController>(nav->topViewController()));

    // Leaving the Dropbox screens takes the shared tab bar away.
    nav->popToRootViewControllerAnimated(false);
    t::settle();
    EXPECT_FALSE(DropboxViewController::tabBar());
}

TEST_F(DropboxScreensTest, UploadsALocalFolderSelectionWithAnEmptyFolder) {
    fixtures::makeItem({"Music/one.mp3"});
    fixtures::makeItem({"two.mp3"});
    fs::create_directories(docs("/Empty"));
    // No media item brings the empty folder into the library, so its entry is made by hand; the
    // screen would otherwise have no such row to show.
    ZeltoMediaFolder::folderForPath(docs("/Empty"), true);
    push(ns::make<DropboxLocalFolderViewController>());
    EXPECT_EQ(rows(), (std::vector<std::string>{"Select All", "Empty", "Music", "two.mp3"}));
    ASSERT_TRUE(t::tapRow("Select All"));
    t::settle();
    EXPECT_TRUE(rightButtonEnabled());
    ASSERT_TRUE(t::tap("Upload"));
    ASSERT_TRUE(waitFor([&] { return alertSays("Upload complete"); }));
    t::tap("OK");
    // No uploaded file creates this folder on the way, so the upload has to make it by itself.
    EXPECT_TRUE(fake.isFolder("/Files/Empty"));
    EXPECT_EQ(fake.content("/Files/Music/one.mp3"), readFile(docs("/Music/one.mp3")));
    EXPECT_EQ(fake.content("/Files/two.mp3"), readFile(docs("/two.mp3")));
    EXPECT_FALSE(rightButtonEnabled());
}

TEST_F(DropboxScreensTest, APlaylistGoesUpAndComesBackReplacingTheOneOfItsTitle) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto a = fixtures::makeItem({"Trip/a.mp3"});
    auto b = fixtures::makeItem({"b.mp3"});
    auto playlist = ZeltoMediaEnginePlaylists::emptyPlaylist(*engine);
    // The slash in the title cannot stand in a file name. It goes up as %2F and is turned back
    // into a slash in the list of remote playlists.
    playlist->setTitle("Road/Trip");
    playlist->setContentType(ZeltoMediaPlaylistContentAudio);
    playlist->addItems({a, b});
    engine->save();

    push(ns::make<DropboxLocalPlaylistsViewController>());
    EXPECT_EQ(rows(), (std::vector<std::string>{"Select All", "Road/Trip"}));
    ASSERT_TRUE(t::tapRow("Road/Trip"));
    ASSERT_TRUE(t::tap("Upload"));
    ASSERT_TRUE(waitFor([&] { return alertSays("Upload complete"); }));
    t::tap("OK");
    EXPECT_TRUE(fake.exists("/Playlists/Road%2FTrip.audioplist"));
    // Uploading a playlist takes its media files along, under the same relative paths.
    EXPECT_TRUE(fake.exists("/Files/Trip/a.mp3"));
    // The folder for playlist files on their way is removed after the upload, and again after the
    // download below.
    EXPECT_FALSE(fs::exists(DropboxUtil::playlistFolder()));

    // The playlist here loses an item; the download brings the uploaded one back.
    playlist->removeItem(b);
    engine->save();
    // With the file gone as well, the download has to fetch the song and not just the playlist.
    fs::remove(docs("/Trip/a.mp3"));
    push(ns::make<DropboxPlaylistsViewController>());
    ASSERT_TRUE(loaded(2));
    EXPECT_EQ(rows()[1], "Road/Trip");
    ASSERT_TRUE(t::tapRow("Road/Trip"));
    ASSERT_TRUE(t::tap("Download"));
    ASSERT_TRUE(waitFor([&] { return alertSays("Download complete"); }));
    t::tap("OK");
    EXPECT_TRUE(fs::exists(docs("/Trip/a.mp3")));
    auto playlists = ZeltoMediaEnginePlaylists::standardPlaylists(*engine);
    // Counts the playlists with this title: a download that added a new one beside the old would
    // give two.
    int titled = 0;
    for (auto& p : playlists)
        if (p->title() == "Road/Trip") {
            ++titled;
            // The removed song is back, so the content comes from the downloaded playlist and not
            // from the shortened local one.
            EXPECT_EQ(p->items().size(), 2u);
        }
    EXPECT_EQ(titled, 1);
    EXPECT_FALSE(fs::exists(DropboxUtil::playlistFolder()));
}

TEST_F(DropboxScreensTest, ARefusedTokenUnlinksAndClosesTheScreens) {
    // Replaces the working link by a token the fake does not accept, so the first listing is
    // refused.
    DropboxSession::sharedSession()->linkWithAccessToken("expired");
    push(ns::make<DropboxFolderViewController>());
    ASSERT_TRUE(waitFor([&] { return alertSays("Access token revoked or expired. Need re-authenticate."); }));
    t::tap("OK");
    t::settle();
    EXPECT_FALSE(DropboxSession::sharedSession()->isLinked());
    EXPECT_EQ(nav->topViewController(), root);
}

TEST_F(DropboxScreensTest, WithoutAnApplicationKeyLinkSaysWhatIsMissing) {
    fake.installUnlinked();
    // Removed after the fake was installed, since installing it sets the key.
    ns::UserDefaults::standardUserDefaults()->removeObjectForKey(DropboxAppKeyKey);
    auto screen = ns::make<DropboxLinkViewController>();
    push(screen);
    EXPECT_TRUE(t::findRow("Not linked") || t::findViewWithText("Not linked"));
    ASSERT_TRUE(t::tapRow("Link"));
    t::settle();
    EXPECT_TRUE(alertSays("Dropbox is not configured: the application key (DropboxAppKey) is not set."));
    // The missing key is found before a page is made, so no sign-in screen opens and no request
    // goes out.
    EXPECT_FALSE(screen->signIn());
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_TRUE(fake.requestsFor("/oauth2/authorize").empty());
}

// The whole road through the real page engine: signing in on the service's page,
// the silent renewal of a run-out token, and signing in again once it is refused.
TEST_F(DropboxScreensTest, TheAccountIsLinkedOnTheServicesPageRenewedSilentlyAndLinkedAgainWhenRefused) {
    if (ui::DevToolsBrowser::executablePath().empty()) GTEST_SKIP() << "no headless browser installed";
    ui::ChromiumWebViewEngine::installAsDefault();
    // Puts the page engine and the log sink back from a destructor, because a failed ASSERT leaves
    // the test early.
    struct Restore {
        ~Restore() {
            ui::WebViewEngine::setDefaultFactory(nullptr);
            ns::setLogSink(nullptr);
        }
    } restore;
    std::string logged;
    ns::setLogSink([&](const std::string& line) { logged += line + "\n"; });
    fake.installUnlinked();
    fake.setDisplayName("Ada Example");
    fake.put("/Files/a.mp3", "a");
    auto screen = ns::make<DropboxLinkViewController>();
    push(screen);
    EXPECT_TRUE(t::findRow("Not linked") || t::findViewWithText("Not linked"));

    // True once the sign-in page has finished loading and its visible text holds the words. The
    // script allows for a document that has no body yet, and the earlier checks for a page that is
    // not there.
    auto pageShows = [&](const std::string& text) {
        auto signIn = screen->signIn();
        return signIn && signIn->webView() && !signIn->webView()->isLoading() &&
               signIn->webView()->stringByEvaluatingJavaScriptFromString("document.body ? document.body.innerText : ''")
                       .find(text) != std::string::npos;
    };
    // Opens the page, waits until it is readable and taps a button; false names no step but stops
    // the test at the ASSERT around it. "Cancel" closes the screen, while "Deny" and "Allow" give
    // the service's answer.
    auto signInWith = [&](const std::string& button) {
        if (!t::tapRow("Link")) return false;
        if (!screen->signIn()) return false;
        if (!waitFor([&] { return pageShows("Sign in to Dropbox"); })) return false;
        return t::tap(button);
    };

    // Cancel closes the page and links nothing.
    ASSERT_TRUE(signInWith("Cancel"));
    ASSERT_TRUE(waitFor([&] { return !screen->signIn() && !screen->presentedViewController(); }));
    EXPECT_FALSE(DropboxSession::sharedSession()->isLinked());
    // Cancelling is the user's own choice and stays silent, unlike the denial below, which shows
    // the service's words.
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    // "Deny" on the page: the page's answer is said, nothing linked.
    ASSERT_TRUE(signInWith("Deny"));
    ASSERT_TRUE(waitFor([&] { return alertSays("The user chose not to give access"); }));
    t::tap("OK");
    ASSERT_TRUE(waitFor([&] { return !screen->presentedViewController(); }));
    EXPECT_FALSE(DropboxSession::sharedSession()->isLinked());

    // "Allow": linked, the name shown, the page gone.
    ASSERT_TRUE(signInWith("Allow"));
    // The name arrives after the link is made, through a request of its own, so waiting for it
    // also proves that the new token works.
    ASSERT_TRUE(waitFor([&] { return DropboxUtil::userName() == std::optional<std::string>("Ada Example"); }))
        << logged << DropboxSession::sharedSession()->isLinked() << " " << fake.requestsFor("/oauth2/token").size()
        << " " << fake.requestsFor("/oauth2/authorize/decide").size() << " " << ui::AlertView::visibleAlerts().size();
    ASSERT_TRUE(waitFor([&] { return !screen->presentedViewController(); }));
    t::settle();
    EXPECT_TRUE(t::findViewWithText("Ada Example"));
    EXPECT_TRUE(DropboxSession::sharedSession()->canRefresh());
    // Just the allowed sign-in was given a refresh token; the cancelled and the denied one left
    // nothing behind.
    ASSERT_EQ(fake.refreshTokensGiven().size(), 1u);
    EXPECT_EQ(sys::Keychain::defaultKeychain()->password(DropboxSession::kKeychainService,
                                                         DropboxSession::kKeychainRefreshAccount),
              std::optional<std::string>(fake.refreshTokensGiven()[0]));
    // The page's answer was read, never loaded.
    EXPECT_TRUE(fake.requestsFor("/dropbox-auth").empty());

    // A run-out access token: the files list all the same, with no question.
    fake.expireAccessTokens();
    push(ns::make<DropboxFolderViewController>());
    ASSERT_TRUE(loaded(2)) << ::testing::PrintToString(rows());
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    // The exchange of the code and one refresh.
    EXPECT_EQ(fake.requestsFor("/oauth2/token").size(), 2u);
    EXPECT_TRUE(DropboxSession::sharedSession()->isLinked());
    // Back to the link screen, so that the next push builds a fresh folder screen that has to ask
    // the service again.
    nav->popToViewController(screen, false);
    t::settle();

    // The grant withdrawn: the renewal is refused, the account unlinked and the screens closed.
    fake.revokeRefreshTokens();
    fake.expireAccessTokens();
    push(ns::make<DropboxFolderViewController>());
    ASSERT_TRUE(waitFor([&] { return alertSays("Access token revoked or expired. Need re-authenticate."); }));
    t::tap("OK");
    t::settle();
    EXPECT_FALSE(DropboxSession::sharedSession()->isLinked());
    // The refused screen closes down to the link screen and not to the root, so the user can sign
    // in again right there.
    EXPECT_EQ(nav->topViewController(), screen);

    // Linking again.
    t::settle();
    ASSERT_TRUE(signInWith("Allow"));
    ASSERT_TRUE(waitFor([&] { return DropboxSession::sharedSession()->canRefresh() && !screen->presentedViewController(); }));
    EXPECT_EQ(fake.refreshTokensGiven().size(), 2u);
    push(ns::make<DropboxFolderViewController>());
    ASSERT_TRUE(loaded(2));
    for (auto& token : fake.refreshTokensGiven()) EXPECT_EQ(logged.find(token), std::string::npos) << logged;
    for (auto& token : fake.accessTokensGiven()) EXPECT_EQ(logged.find(token), std::string::npos) << logged;
    nav->popToViewController(screen, false);
    t::settle();
    // Kept before unlinking, as the service is expected to report this very token as revoked.
    std::string lastToken = fake.accessTokensGiven().back();
    ASSERT_TRUE(t::tapRow("Unlink"));
    t::settle();
    EXPECT_FALSE(DropboxSession::sharedSession()->isLinked());
    EXPECT_FALSE(sys::Keychain::defaultKeychain()->password(DropboxSession::kKeychainService,
                                                             DropboxSession::kKeychainRefreshAccount));
    // The service is told too: the link is revoked there.
    EXPECT_TRUE(waitFor([&] {
        // The revocation follows after the local unlinking, so the list is asked again until the
        // token shows up in it.
        auto revoked = fake.revokedTokens();
        return std::find(revoked.begin(), revoked.end(), lastToken) != revoked.end();
    }));
}

TEST_F(DropboxScreensTest, TheDownloadSizeIsThePeakWhileLocalCopiesAreReplaced) {
    // Makes a remote file entry with just a path and a size, the two things the calculation is
    // tested with here.
    auto entry = [](const std::string& path, std::int64_t size) {
        auto m = ns::make<DropboxMetadata>(path, false);
        m->setTotalBytes(size);
        return m;
    };
    std::ofstream(docs("/same.mp3")) << std::string(300, 's');
    std::ofstream(docs("/replaced.mp3")) << std::string(6000, 'r');
    // The local copy has the same 300 bytes, so it counts as unchanged and needs no room.
    EXPECT_EQ(DropboxFolderViewController::downloadSize({entry("/Files/same.mp3", 300)}), 0);
    // The old copy still takes its room while the new one arrives, so nothing is subtracted: 10000
    // + 5000 = 15000. The net growth would be 9000, since the 6000 bytes of the old file go away
    // at the end.
    EXPECT_EQ(DropboxFolderViewController::downloadSize(
                  {entry("/Files/new.mp3", 10000), entry("/Files/replaced.mp3", 5000)}),
              15000);
    // Without overwriting, the files there stay and only the new ones take room.
    ns::UserDefaults::standardUserDefaults()->setBool(true, DROPBOXNOOVERWRITEEXISTINGFILES);
    EXPECT_EQ(DropboxFolderViewController::downloadSize({entry("/Files/new.mp3", 10000)}), 10000);
    // The existing file is skipped and adds 0; the one with an escape in its name has no local
    // copy and adds its 7 bytes: 10000 + 0 + 7 = 10007.
    EXPECT_EQ(DropboxFolderViewController::downloadSize(
                  {entry("/Files/new.mp3", 10000), entry("/Files/replaced.mp3", 5000), entry("/Files/b%3Ac.mp3", 7)}),
              10007);
    EXPECT_EQ(DropboxFolderViewController::downloadSize({entry("/Files/same.mp3", 300)}), 0);
    // The playlist screen counts changed files whatever the setting says.
    EXPECT_EQ(DropboxPlaylistsViewController::downloadSize({entry("/Files/new.mp3", 10000)}), 10000);
}

TEST_F(DropboxScreensTest, TooLittleSpaceOnTheAccountAsksAndCancelsWithoutAnErrorAlert) {
    fixtures::makeItem({"big.mp3"});
    // Leaves less room on the account than the file needs.
    fake.setQuota(20, 10);
    push(ns::make<DropboxLocalFolderViewController>());
    ASSERT_TRUE(t::tapRow("big.mp3"));
    ASSERT_TRUE(t::tap("Upload"));
    // The question is recognized by its title, so alertSays(), which compares messages, is of no
    // use here.
    ASSERT_TRUE(waitFor([&] {
        auto alerts = ui::AlertView::visibleAlerts();
        return !alerts.empty() && alerts.back()->title() == "Not enough free space";
    }));
    ASSERT_TRUE(t::tap("Cancel"));
    // Gives a late error alert the time to appear, since the check below is that none comes.
    t::wait(0.5);
    EXPECT_TRUE(ui::AlertView::visibleAlerts().empty());
    // The dimmed progress view must go as well, or the screen would stay covered after the
    // cancelled upload.
    EXPECT_FALSE(ns::cast<DropboxViewController>(nav->topViewController())->darkView());
    EXPECT_FALSE(fake.exists("/Files/big.mp3"));
}

TEST_F(DropboxScreensTest, OverACellularNetworkTheTransferWaitsForTheUsersConsent) {
    fake.put("/Files/a.mp3", "a");
    // Set before the screen is pushed, replacing the Wi-Fi state from SetUp.
    DReachability::instance()->reachabilityChanged(net::ReachableViaWWAN);
    MDSettings::instance()->setEnable3GDownload(0);
    push(ns::make<DropboxFolderViewController>());
    // Listing a folder needs no consent; the question comes with the transfer.
    ASSERT_TRUE(loaded(2));
    ASSERT_TRUE(t::tapRow("a.mp3"));
    ASSERT_TRUE(t::tap("Download"));
    t::settle();
    ASSERT_FALSE(ui::AlertView::visibleAlerts().empty());
    EXPECT_EQ(ui::AlertView::visibleAlerts().back()->title(), "3G downloading is turned off");
    ASSERT_TRUE(t::tap("Turn On"));
    ASSERT_TRUE(waitFor([&] { return alertSays("Download complete"); }));
    // "Turn On" stores the setting, and the waiting download goes on without a second tap on the
    // button.
    EXPECT_EQ(MDSettings::instance()->enable3GDownload(), 1);
    EXPECT_EQ(readFile(docs("/a.mp3")), "a");
}

TEST_F(DropboxScreensTest, ADamagedPlaylistFileKeepsTheLocalPlaylistAndSaysSo) {
    auto engine = ZeltoMediaEngine::sharedEngine();
    auto a = fixtures::makeItem({"a.mp3"});
    auto playlist = ZeltoMediaEnginePlaylists::emptyPlaylist(*engine);
    playlist->setTitle("Mix");
    playlist->setContentType(ZeltoMediaPlaylistContentAudio);
    playlist->addItems({a});
    engine->save();
    // The text breaks off in the middle of a string, so it cannot be read as a property list.
    fake.put("/Playlists/Mix.audioplist", "<plist><dict><key>items</key><array><string>/Docu");
    push(ns::make<DropboxPlaylistsViewController>());
    ASSERT_TRUE(loaded(2));
    ASSERT_TRUE(t::tapRow("Mix"));
    ASSERT_TRUE(t::tap("Download"));
    // The transfer itself succeeded, so its usual message appears beside the one about the damaged
    // file.
    ASSERT_TRUE(waitFor([&] { return alertSays("Download complete"); }));
    EXPECT_TRUE(alertSays("The playlist file \"Mix\" cannot be read; the playlist was left as it was."));
    int said = 0;
    // Adds 1 for each alert that holds the words, to catch the same complaint being shown twice.
    for (auto& alert : ui::AlertView::visibleAlerts()) said += alert->message().find("cannot be read") != std::string::npos;
    EXPECT_EQ(said, 1);
    int titled = 0;
    for (auto& p : ZeltoMediaEnginePlaylists::standardPlaylists(*engine))
        if (p->title() == "Mix") {
            ++titled;
            // The same object as before, so the playlist was neither replaced nor rebuilt with
            // equal content.
            EXPECT_EQ(p, playlist);
            EXPECT_EQ(p->items().size(), 1u);
        }
    EXPECT_EQ(titled, 1);
}
