// The player screen as it is drawn: a 4:3 video keeps its aspect when the bars
// hide (a black band above and below, not stretched to the screen), and the
// controls of an audio item (seek and volume tracks, repeat, shuffle, route)
// compared with their references in the gallery.
#include "ScreenFixtures.h"
#include "foundation/Clock.h"
#include "support/MediaFixtures.h"
#include "support/ScreenGallery.h"
#include "uikit/Application.h"
#include "uikit/Bitmap.h"
#include "uikit/Image.h"
#include "uikit/Layer.h"
#include "uikit/Screen.h"

using namespace screentest;

namespace {

class PlayerGallery : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The status bar's clock would make every picture a new one.
        ui::Application::sharedApplication()->setStatusBarHidden(true);
    }
    // The colour of a screen point, from the screen's picture.
    ui::Bitmap::RGBA at(const ns::Ref<ui::Image>& shot, ui::Float x, ui::Float y) {
        ui::Float s = shot->scale();
        return shot->CGImage()->pixel(int(x * s), int(y * s));
    }
};

bool dark(const ui::Bitmap::RGBA& p) { return p.r < 24 && p.g < 24 && p.b < 24; }

// The view in the tree that shows the player's pictures (the video view itself, or the player's own view in it).
ns::Ref<ui::View> pictureView(const ns::Ref<ui::View>& v) {
    if (v->layer()->contents()) return v;
    for (auto& sub : v->subviews())
        if (auto found = pictureView(sub)) return found;
    return nullptr;
}

TEST_F(PlayerGallery, A43VideoKeepsItsAspectWhenTheBarsHide) {
    TROVANE_REQUIRE_FFMPEG();
    // One blue picture, so that every frame looks alike.
    support::media::VideoOptions o;
    o.seconds = 4;
    o.width = 160;
    o.height = 120;
    o.source = "color=c=0x2050c0";
    std::string path = support::media::makeMP4(fixtures::docs(), "blue.mp4", o);
    ASSERT_FALSE(path.empty());
    engine->addItemAtPath(path);
    auto clip = engine->itemForPath(path);
    ASSERT_TRUE(clip);
    if (!ZeltoMediaPlayerController::makeLowLevelPlayer(*clip, clip->pathURL()))
        GTEST_SKIP() << "no low-level player for video items in this build";
    ns::Clock::setVirtual(false);
    open({clip});
    auto main = screen()->frontView();
    auto video = main->videoView();
    ASSERT_TRUE(t::runUntil([&] { return pictureView(video) != nullptr; }, 10)) << "no picture arrived";
    auto picture = pictureView(video);
    controller->pause();
    // A tap on the video hides the bars.
    ASSERT_TRUE(t::tap(video->superview()->subviews().back()));
    ASSERT_TRUE(t::runUntil([&] { return container()->navigationBar()->alpha() < 0.01; }, 5));
    t::settle();
    EXPECT_EQ(video->frame().size, main->bounds().size);
    EXPECT_EQ(picture->contentMode(), ui::ViewContentMode::ScaleAspectFit);
    EXPECT_EQ(picture->convertRectToView(picture->bounds(), nullptr), main->convertRectToView(main->bounds(), nullptr));
    auto shot = support::screenPicture();
    ASSERT_TRUE(shot);
    // 320 wide at 4:3 is 240 high, centred: black above and below, the picture between.
    EXPECT_TRUE(dark(at(shot, 160, 40)));
    EXPECT_TRUE(dark(at(shot, 160, 440)));
    auto mid = at(shot, 160, 240);
    EXPECT_GT(mid.b, 150);
    EXPECT_LT(mid.r, 80);
    // The picture's own size: the decoder's padding rows are not shown.
    auto frame = ns::cast<ui::Image>(picture->layer()->contents());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), (ui::Size{160, 120}));
    EXPECT_TRUE(dark(at(shot, 160, 117)));
    EXPECT_FALSE(dark(at(shot, 160, 123)));
    EXPECT_FALSE(dark(at(shot, 160, 357)));
    EXPECT_TRUE(dark(at(shot, 160, 363)));
    EXPECT_TRUE(support::matchesGallery(shot, "player-video-hidden-flat@1x.png"));
    // Cropped, the picture covers the screen.
    controller->setVideoIsCropped(true);
    t::settle();
    EXPECT_EQ(picture->contentMode(), ui::ViewContentMode::ScaleAspectFill);
    EXPECT_FALSE(dark(at(support::screenPicture(), 160, 40)));
}

TEST_F(PlayerGallery, TheControlsOfAnAudioItem) {
    playertest::FakePlayers fakes;
    fakes.withVolume = true;
    fakes.withAirPlay = true;
    fakes.install();
    std::vector<ns::Ref<ZeltoMediaItem>> list;
    for (int i = 0; i < 2; ++i) list.push_back(playertest::item("song" + std::to_string(i) + ".mp3", ZeltoMediaItem::kAudio));
    open(list);
    t::wait(30);
    controller->setRepeatMode(2);
    controller->setUseShuffle(true);
    t::settle();
    // The route button shows for a player that can send its sound elsewhere, with its picture.
    auto route = ns::cast<ui::Button>(t::findViewWithLabel("Route"));
    ASSERT_TRUE(route);
    EXPECT_FALSE(route->isHidden());
    EXPECT_TRUE(route->imageForState(ui::ControlStateNormal));
    EXPECT_TRUE(support::matchesGallery(support::screenPicture(), "player-audio-flat@1x.png"));
}

} // namespace
