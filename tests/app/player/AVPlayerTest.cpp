// The AV player over a real file, and the YUV view: its quad fitting, drawing
// and the skip switch.
#include "PlayerFixtures.h"
#include "foundation/Notification.h"
#include "media/Player.h"
#include "player/lowlevel/PlayerView.h"
#include "player/lowlevel/ZeltoMediaLowAVPlayer.h"
#include "support/MediaFixtures.h"
#include "uikit/Device.h"

using namespace playertest;

namespace {
struct Ends : ZeltoMediaLowPlayerDelegate {
    int ends = 0;
    bool success = false;
    void player(ZeltoMediaLowPlayer&, bool s) override { ++ends, success = s; }
};
} // namespace

class AVPlayer : public PlayerTest {
protected:
    void SetUp() override {
        PlayerTest::SetUp();
        ns::Clock::setVirtual(false);
        ui::Device::currentDevice()->setUserInterfaceIdiom(ui::UserInterfaceIdiom::Phone);
        ui::Device::currentDevice()->setOrientation(ui::DeviceOrientation::LandscapeLeft);
    }
    void TearDown() override {
        ui::Device::currentDevice()->setOrientation(ui::DeviceOrientation::Portrait);
        PlayerTest::TearDown();
    }
};

TEST_F(AVPlayer, PlaysAFileToItsEndAndIgnoresOtherItemsEnds) {
    TROVANE_REQUIRE_FFMPEG();
    support::media::VideoOptions o;
    o.seconds = 0.8;
    o.width = 64;
    o.height = 48;
    auto path = support::media::makeVideo(fixtures::docs(), "clip.mkv", o);
    ASSERT_FALSE(path.empty());
    auto p = ZeltoMediaLowAVPlayer::create(ns::URL::fileURLWithPath(path));
    ASSERT_TRUE(p);
    Ends ends;
    p->setDelegate(&ends);
    // The end of an item that is not the player's own changes nothing.
    auto other = av::PlayerItem::playerItemWithURL(ns::URL::fileURLWithPath(path));
    ns::NotificationCenter::defaultCenter().post(av::PlayerItemDidPlayToEndTimeNotification, ns::Value(other));
    EXPECT_EQ(ends.ends, 0);
    auto view = ns::make<ui::View>(ui::Rect(0, 0, 64, 48));
    p->setVideoView(view);
    EXPECT_EQ(p->view()->superview(), view);
    p->setVideoIsCropped(true);
    EXPECT_TRUE(p->view()->cropAndFit());
    EXPECT_TRUE(p->play());
    ASSERT_TRUE(support::runUntil([&] { return ends.ends > 0; }, 20));
    EXPECT_TRUE(ends.success);
    EXPECT_EQ(ends.ends, 1);
    EXPECT_FALSE(p->isPlaying());
    p->setDelegate(nullptr);
}

TEST_F(AVPlayer, TheYUVViewFitsItsQuadAndDrawsTheFrame) {
    auto view = ns::make<PlayerView>(ui::Rect(0, 0, 480, 320));
    EXPECT_EQ(view->backingWidth(), 480);
    // A 16:9 picture in landscape on a phone, fitted: bars above and below.
    EXPECT_NEAR(view->reloadVertex(160, 90, 1.7778f), 0.84375, 1e-4);
    EXPECT_NEAR(view->vertices()[1], 0.84375, 1e-4);
    EXPECT_NEAR(view->vertices()[6], -0.84375, 1e-4);
    EXPECT_FLOAT_EQ(view->vertices()[0], -1.0f);

    // A mid-grey frame (Y 128, U and V 128) lands inside the bars; the bars stay black.
    std::vector<std::uint8_t> y(160 * 90, 128), u(80 * 45, 128), v(80 * 45, 128);
    view->renderFrame(y.data(), u.data(), v.data(), 160, 90, 1.7778f);
    ASSERT_TRUE(view->presented());
    auto mid = view->presented()->pixel(240, 160);
    EXPECT_NEAR(mid.r, 128, 3);
    EXPECT_NEAR(mid.g, 128, 3);
    EXPECT_NEAR(mid.b, 128, 3);
    auto bar = view->presented()->pixel(240, 5);
    EXPECT_EQ(bar.r + bar.g + bar.b, 0);
    EXPECT_EQ(view->framesDrawn(), 1);
}

TEST_F(AVPlayer, TheYUVViewSkippingRenderDoesNothing) {
    auto view = ns::make<PlayerView>(ui::Rect(0, 0, 480, 320));
    int clears = view->clears();
    view->setSkipRender(true);
    std::vector<std::uint8_t> y(64 * 48, 200), u(32 * 24, 90), v(32 * 24, 160);
    view->renderFrame(y.data(), u.data(), v.data(), 64, 48, 4.0f / 3);
    view->clearScreen();
    EXPECT_EQ(view->reloadVertex(64, 48, 4.0f / 3), 0.0f);
    EXPECT_EQ(view->framesDrawn(), 0);
    EXPECT_EQ(view->clears(), clears);
    EXPECT_EQ(view->inited_vetex(), 0);
    EXPECT_FALSE(view->presented());
}
