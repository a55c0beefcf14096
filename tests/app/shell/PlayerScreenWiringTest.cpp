// The player screen as the shell wires it: a video tapped in the Files tab plays
// on the player screen, whose Done closes it, and the tab bar's now-playing
// button opens it again with bars that move while it plays.
#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "core/BPUtils.h"
#include "foundation/Clock.h"
#include "libraryui/ZeltoMediaAddToPlaylistViewController.h"
#include "libraryui/ZeltoMediaCoverFlowMainView.h"
#include "media/VLCPlayer.h"
#include "medialibrary/ZeltoMediaEngine.h"
#include "player/controller/ZeltoMediaPlayerController.h"
#include "playerscreen/UIBarButtonItem+NowPlaying.h"
#include "playerscreen/UIViewController+ZeltoMediaPlayerController.h"
#include "playerscreen/ZeltoMediaPlayerInfoPanelView.h"
#include "playerscreen/ZeltoMediaPlayerMainView.h"
#include "playerscreen/ZeltoMediaPlayerScreen.h"
#include "shell/ZQAppEngine.h"
#include "shell/ZQTabBarController.h"
#include "support/MediaFixtures.h"
#include "uikit/Bitmap.h"
#include "uikit/Image.h"
#include "uikit/NavigationController.h"
#include "uikit/testing/Testing.h"

namespace t = ui::testing;

namespace {

// Whether any sampled pixel of the view's snapshot has colour.
bool showsPicture(const ns::Ref<ui::View>& view) {
    auto shot = view->snapshot(1);
    if (!shot) return false;
    ui::Size s = shot->size();
    for (int x = 0; x < int(s.width); x += 4)
        for (int y = 0; y < int(s.height); y += 4) {
            auto px = shot->pixelAt(x, y);
            if (px.r + px.g + px.b > 120) return true;
        }
    return false;
}

ns::Ref<UIBarButtonItem_PlayingView> nowPlayingBars(const ns::Ref<ui::ViewController>& vc) {
    auto nav = std::dynamic_pointer_cast<ui::NavigationController>(vc);
    auto top = nav ? nav->topViewController() : vc;
    if (!top) return nullptr;
    auto item = top->navigationItem()->rightBarButtonItem();
    return item ? std::dynamic_pointer_cast<UIBarButtonItem_PlayingView>(item->customView()) : nullptr;
}

} // namespace

TEST(PlayerScreenWiring, AVideoFromTheFilesTabPlaysOnThePlayerScreen) {
    TROVANE_REQUIRE_FFMPEG();
    av::VLCPlayer::setUseDummyOutputs(true);
    support::media::VideoOptions o;
    o.seconds = 30;
    o.width = 64;
    o.height = 48;
    o.fps = 5;
    // The first launch makes the container; the file goes into its Documents.
    shelltest::launch();
    std::string path = support::media::makeVideo(BPUtils::documentsFolder(), "clip.mkv", o);
    ASSERT_FALSE(path.empty());
    ZeltoMediaEngine::sharedEngine()->addItemAtPath(path);
    ns::NotificationCenter::defaultCenter().post("FILEMANAGER_FORCE_RELOAD_ITEMS");
    ns::Clock::setVirtual(false);
    // The browser's start page is on a server that is not there.
    t::runUntil([] { return t::findViewWithText("OK") != nullptr; }, 2);
    if (t::findViewWithText("OK")) t::tap("OK");
    ASSERT_TRUE(t::tapTab("Files")) << t::dumpScreen();
    ASSERT_TRUE(t::runUntil([] { return t::findRow("clip.mkv") != nullptr; }, 20)) << t::dumpScreen();
    ASSERT_TRUE(t::tapRow("clip.mkv")) << t::dumpScreen();
    auto player = ZeltoMediaPlayerController::sharedController();
    ASSERT_TRUE(t::runUntil([&] { return t::visibleViewController() == player; }, 10)) << t::dumpScreen();
    auto screen = ZeltoMediaPlayerScreen::of(*player);
    ASSERT_TRUE(screen);
    EXPECT_TRUE(screen->containerView()->isFrontView());
    EXPECT_EQ(screen->containerView()->infoPanel()->artistAndAlbumLabelText(), "clip");
    // The picture reaches the main view.
    auto video = screen->frontView()->videoView();
    EXPECT_TRUE(t::runUntil([&] { return showsPicture(video); }, 15)) << t::dumpScreen();
    ASSERT_TRUE(t::tap(screen->containerView()->doneButton()));
    ASSERT_TRUE(t::runUntil([&] { return t::visibleViewController() != player; }, 5));

    // The Files tab's now-playing button moves while the video plays and opens the screen.
    auto tabs = ZQAppEngine::instance()->tabBarController();
    auto bars = nowPlayingBars(tabs->selectedViewController());
    ASSERT_TRUE(bars) << t::dumpScreen();
    EXPECT_TRUE(bars->isAnimating());
    player->pause();
    t::settle();
    EXPECT_FALSE(bars->isAnimating());
    // A present right after a navigation animation is held off for a moment.
    t::wait(1);
    ASSERT_TRUE(t::tap(bars));
    ASSERT_TRUE(t::runUntil([&] { return t::visibleViewController() == player; }, 5)) << t::dumpScreen();
    player->stop();
}

// The library's pieces the shell hands the player screen: the add-to-playlist
// screen behind its action menu and the album cover flow.
TEST(PlayerScreenWiring, TheMenuOpensTheAddToPlaylistScreenAndTheCoverFlowIsTheLibrarys) {
    TROVANE_REQUIRE_FFMPEG();
    support::media::VideoOptions o;
    o.seconds = 2;
    o.width = 64;
    o.height = 48;
    o.fps = 5;
    shelltest::launch();
    std::string path = support::media::makeVideo(BPUtils::documentsFolder(), "clip.mkv", o);
    ASSERT_FALSE(path.empty());
    auto engine = ZeltoMediaEngine::sharedEngine();
    engine->addItemAtPath(path);
    ns::NotificationCenter::defaultCenter().post("FILEMANAGER_FORCE_RELOAD_ITEMS");
    ns::Clock::setVirtual(false);
    t::runUntil([] { return t::findViewWithText("OK") != nullptr; }, 2);
    if (t::findViewWithText("OK")) t::tap("OK");
    ASSERT_TRUE(t::tapTab("Files")) << t::dumpScreen();
    ASSERT_TRUE(t::runUntil([] { return t::findRow("clip.mkv") != nullptr; }, 20)) << t::dumpScreen();
    ASSERT_TRUE(t::tapRow("clip.mkv")) << t::dumpScreen();
    auto player = ZeltoMediaPlayerController::sharedController();
    ASSERT_TRUE(t::runUntil([&] { return t::visibleViewController() == player; }, 10)) << t::dumpScreen();
    auto screen = ZeltoMediaPlayerScreen::of(*player);
    ASSERT_TRUE(screen);
    ASSERT_TRUE(t::tap(screen->containerView()->actionButton()));
    ASSERT_TRUE(t::tap("Add To Playlist")) << t::dumpScreen();
    ASSERT_TRUE(t::runUntil(
        [] { return std::dynamic_pointer_cast<ZeltoMediaAddToPlaylistViewController>(t::visibleViewController()) != nullptr; }, 5))
        << t::dumpScreen();
    t::visibleViewController()->dismissViewControllerAnimated(false);
    t::settle();
    screen->showCoverflowWithAnimation(false, 0);
    EXPECT_TRUE(std::dynamic_pointer_cast<ZeltoMediaCoverFlowMainView>(screen->coverFlow()));
    screen->hideCoverFlowWithAnimation(false, 0);
    player->stop();
}
